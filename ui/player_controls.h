// What the media-player interface (ui/mpris.h) asks of the dialog: where
// playback stands, the tune it has open, and its commands as its own
// buttons and window menu carry them out.
#pragma once

#include <string>

#include "output/front_end.h"
#include "ui/tune_texts.h"

class QWidget;

namespace zirpel::ui {

class PlayerControls {
  public:
    virtual TransportState state() const = 0;
    // The tune opened last (empty path before any), and a count of its
    // loads: every open, and every reload after a switch of a setting.
    virtual const TuneTexts& tune() const = 0;
    virtual int tune_serial() const = 0;
    // The dialog's window, null before it is created.
    virtual QWidget* widget() const = 0;
    // A control's command (IDC_PLAY, ...), as a click on it gives it.
    virtual void command(int id) = 0;
    // Opens a tune as Open does after its file dialog.
    virtual void open_file(const std::string& path) = 0;
    // Ends the program as its close box does.
    virtual void end_from_outside() = 0;

  protected:
    ~PlayerControls() = default;
};

}  // namespace zirpel::ui

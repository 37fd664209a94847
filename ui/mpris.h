// The dialog as a media player on the session bus (MPRIS): desktop media
// controls and media keys reach it under org.mpris.MediaPlayer2.zirpel at
// /org/mpris/MediaPlayer2. Every command goes through the dialog's own
// handlers, as a click on its button would, so the dialog and the bus
// never disagree.
#pragma once

#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zirpel::ui {

class PlayerControls;
class MprisObject;

inline constexpr const char* kMprisBusName = "org.mpris.MediaPlayer2.zirpel";
inline constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";

class MprisService {
  public:
    // Registers on the session bus when there is one; a second player
    // takes org.mpris.MediaPlayer2.zirpel.instance<pid>.
    explicit MprisService(PlayerControls& dialog);
    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;
    ~MprisService();

    // The name taken on the bus, empty when not registered.
    const QString& bus_name() const { return bus_name_; }
    // The dialog's state may have changed: tells the bus what did.
    void state_changed();

  private:
    std::unique_ptr<MprisObject> object_;
    QString bus_name_;
};

// What the length worker does with each track it is asked for, told on the
// worker's thread as it happens. The interface runs without anyone
// listening; this is for watching it from outside, as the tests do.
struct MprisLengthReport {
    enum class Stage { Started, Finished };
    Stage stage = Stage::Started;
    std::string path;
    int song = 0;  // counting from 0
    // Finished: a newer track or the end of the interface stopped it, and
    // the play calls its scan ran (0 when it ran none).
    bool cancelled = false;
    std::int64_t calls_scanned = 0;
};
// Replaces the one who is told (empty: no one). The observer is called
// under a lock this function takes too, so it must not call it.
void set_mpris_length_observer(std::function<void(const MprisLengthReport&)> observer);

}  // namespace zirpel::ui

// The dialog as a media player on the session bus (MPRIS): desktop media
// controls and media keys reach it under org.mpris.MediaPlayer2.zirpel at
// /org/mpris/MediaPlayer2. Every command goes through the dialog's own
// handlers, as a click on its button would, so the dialog and the bus
// never disagree.
#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>

namespace zirpel::ui {

class CPlayerDlg;
class MprisObject;

inline constexpr const char* kMprisBusName = "org.mpris.MediaPlayer2.zirpel";
inline constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";

class MprisService {
  public:
    // Registers on the session bus when there is one; a second player
    // takes org.mpris.MediaPlayer2.zirpel.instance<pid>.
    explicit MprisService(CPlayerDlg& dialog);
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

}  // namespace zirpel::ui

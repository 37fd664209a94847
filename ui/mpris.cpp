#include "ui/mpris.h"

#include <unistd.h>

#include <QApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "engine/clock.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/seek.h"
#include "length/resolve.h"
#include "output/engine_lock.h"
#include "ui/player_dlg.h"
#include "ui/resource.h"

namespace zirpel::ui {

namespace {

constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

QString status_text(PlayerState state) {
    switch (state) {
        case PlayerState::Playing: return QStringLiteral("Playing");
        case PlayerState::Paused: return QStringLiteral("Paused");
        case PlayerState::Stopped: break;
    }
    return QStringLiteral("Stopped");
}

// A subsong's length in microseconds: the song-length database's when a
// database above the tune lists it, otherwise the scan's loop or ending;
// none when neither knows it. Runs on an engine of its own.
std::optional<qlonglong> find_length(const std::string& path, int song,
                                     const EngineSettings& settings) {
    auto engine = std::make_unique<Engine>();
    if (!open_tune_file(*engine, path) || song > engine->tune.last_song_index) {
        return std::nullopt;
    }
    engine->tune.current_song_index = static_cast<std::uint8_t>(song);
    apply_settings(*engine, settings);
    LengthQuery query;
    query.tune_path = path;
    const SubsongLength length = resolve_length(*engine, query);
    // A length of 0 (silent from the start) tells a media player nothing.
    if (!length.samples || *length.samples == 0) return std::nullopt;
    return micros_from_samples(*length.samples);
}

}  // namespace

// The object at /org/mpris/MediaPlayer2 that both interfaces hang on; it
// keeps what the bus was last told, to announce changes.
class MprisObject : public QObject {
  public:
    explicit MprisObject(CPlayerDlg& dialog) : dialog_(dialog) {
        length_poll_.setInterval(50);
        QObject::connect(&length_poll_, &QTimer::timeout, this, [this] { length_arrived(); });
    }
    ~MprisObject() override {
        if (length_thread_.joinable()) length_thread_.join();
    }
    MprisObject(const MprisObject&) = delete;
    MprisObject& operator=(const MprisObject&) = delete;
    CPlayerDlg& dialog() const { return dialog_; }

    // Commands from the bus are not taken while the dialog shows a box of
    // its own: the box is answered first, as with the mouse.
    bool free_for_commands() const {
        QWidget* modal = QApplication::activeModalWidget();
        return dialog_.window() != nullptr && (modal == nullptr || modal == dialog_.window());
    }
    void command(int id) {
        if (!free_for_commands()) return;
        dialog_.SendMessage(afx::WM_COMMAND, static_cast<afx::WPARAM>(id), 0);
    }

    QString playback_status() const { return status_text(dialog_.state()); }
    QVariantMap metadata() const {
        QVariantMap m;
        const TuneTexts& t = dialog_.m_tune;
        if (t.path.empty()) {
            m.insert(
                "mpris:trackid",
                QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack")));
            return m;
        }
        const int subsong = player_engine().tune.current_song_index + 1;
        m.insert("mpris:trackid", QVariant::fromValue(QDBusObjectPath(track_path())));
        m.insert("xesam:url", QUrl::fromLocalFile(QString::fromStdString(t.path)).toString());
        m.insert("xesam:trackNumber", subsong);
        m.insert("zirpel:subsongs", player_engine().tune.last_song_index + 1);
        if (t.has_texts) {
            m.insert("xesam:title", QString::fromStdString(t.title));
            m.insert("xesam:artist", QStringList{QString::fromStdString(t.author)});
            m.insert("zirpel:released", QString::fromStdString(t.released));
            // The released field starts with the year as a rule.
            const QString released = QString::fromStdString(t.released);
            if (released.size() >= 4 && released.left(4).toInt() >= 1000 &&
                (released.size() == 4 || !released[4].isDigit()))
                m.insert("xesam:contentCreated", released.left(4));
        } else {
            m.insert("xesam:title", QString::fromStdString(file_name_of(t.path)));
        }
        if (const auto us = length()) m.insert("mpris:length", *us);
        return m;
    }
    QString track_path() const {
        return QStringLiteral("/org/zirpel/tune%1/subsong%2")
            .arg(dialog_.m_tuneSerial)
            .arg(player_engine().tune.current_song_index + 1);
    }

    // Seeking, for a tune opened and played through the synthesiser (the
    // card's chip cannot be set to a state).
    bool can_seek() const { return !dialog_.m_tune.path.empty() && !card_output(player_engine()); }
    // The samples the engine has rendered, in microseconds; 0 while stopped.
    qlonglong position() const {
        if (dialog_.state() == PlayerState::Stopped) return 0;
        EngineLock lock(engine_mutex());
        return engine_position(player_engine()) * 1'000'000 / 44100;
    }
    // Moves playback to `microseconds` into the subsong: an engine of its
    // own plays the tune from its start and keeps copies (made on the first
    // seek after an open).
    bool seek_to(qlonglong microseconds) {
        if (!can_seek() || dialog_.state() == PlayerState::Stopped || !free_for_commands()) {
            return false;
        }
        if (!seeker_ || seeker_serial_ != dialog_.m_tuneSerial) {
            auto loaded = std::make_unique<Engine>();
            if (!open_tune_file(*loaded, dialog_.m_tune.path)) return false;
            {
                // The seeker's copies replace the playing engine: they run
                // on its processor, paced as it is.
                EngineLock lock(engine_mutex());
                EngineSettings settings = player_engine().settings();
                settings.card = nullptr;
                apply_settings(*loaded, settings);
            }
            seeker_ = std::make_unique<EngineSeeker>(*loaded);
            seeker_serial_ = dialog_.m_tuneSerial;
        }
        EngineLock lock(engine_mutex());
        seeker_->seek_to(player_engine(), std::max<qlonglong>(microseconds, 0) * 44100 / 1'000'000);
        return true;
    }

    bool can_go_next() const {
        const TuneInfo& t = player_engine().tune;
        return t.current_song_index < t.last_song_index;
    }
    bool can_go_previous() const { return player_engine().tune.current_song_index > 0; }

    void announce() {
        QVariantMap changed;
        const QString status = playback_status();
        if (status != last_status_) changed.insert("PlaybackStatus", status);
        const QVariantMap meta = metadata();
        if (meta != last_metadata_) changed.insert("Metadata", meta);
        if (can_go_next() != last_next_) changed.insert("CanGoNext", can_go_next());
        if (can_go_previous() != last_previous_) changed.insert("CanGoPrevious", can_go_previous());
        if (can_seek() != last_seek_) changed.insert("CanSeek", can_seek());
        last_status_ = status;
        last_metadata_ = meta;
        last_next_ = can_go_next();
        last_previous_ = can_go_previous();
        last_seek_ = can_seek();
        if (changed.isEmpty() || !connected_) return;
        QDBusMessage signal = QDBusMessage::createSignal(
            kMprisPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
        signal << QString(kPlayerInterface) << changed << QStringList();
        QDBusConnection::sessionBus().send(signal);
    }
    void set_connected(bool connected) { connected_ = connected; }

  private:
    // The track whose length is asked for: the open tune and its subsong.
    struct Track {
        int serial = -1;
        int song = -1;
        bool operator==(const Track&) const = default;
    };
    Track track() const { return {dialog_.m_tuneSerial, player_engine().tune.current_song_index}; }
    // The current subsong's length once known. Finding it may take a scan
    // of the tune, which runs on a thread of its own (one at a time) while
    // the dialog goes on; when it is done the new metadata is announced.
    std::optional<qlonglong> length() const {
        const Track now = track();
        if (known_track_ == now) return known_length_;
        if (!length_thread_.joinable()) {
            length_track_ = now;
            length_done_.store(false);
            EngineSettings settings = player_engine().settings();
            settings.card = nullptr;
            length_thread_ =
                std::thread([this, path = dialog_.m_tune.path, song = now.song, settings] {
                    found_length_ = find_length(path, song, settings);
                    length_done_.store(true);
                });
            length_poll_.start();
        }
        return std::nullopt;
    }
    void length_arrived() {
        if (!length_done_.load()) return;
        length_thread_.join();
        length_poll_.stop();
        known_track_ = length_track_;
        known_length_ = found_length_;
        announce();  // starts the next scan if the track has changed since
    }

    CPlayerDlg& dialog_;
    mutable Track known_track_;
    mutable std::optional<qlonglong> known_length_;
    mutable Track length_track_;
    mutable std::thread length_thread_;
    mutable std::atomic<bool> length_done_{false};
    mutable std::optional<qlonglong> found_length_;
    mutable QTimer length_poll_;
    bool connected_ = false;
    QString last_status_;
    QVariantMap last_metadata_;
    bool last_next_ = false;
    bool last_previous_ = false;
    bool last_seek_ = false;
    std::unique_ptr<EngineSeeker> seeker_;
    int seeker_serial_ = -1;
};

// org.mpris.MediaPlayer2: the application.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ yes)
    Q_PROPERTY(bool CanRaise READ yes)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktop_entry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ uri_schemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ mime_types)

  public:
    explicit MprisRootAdaptor(MprisObject* object) : QDBusAbstractAdaptor(object), o_(*object) {}
    bool yes() const { return true; }
    bool no() const { return false; }
    QString identity() const { return QStringLiteral("Zirpel"); }
    QString desktop_entry() const { return QStringLiteral("zirpel"); }
    QStringList uri_schemes() const { return {QStringLiteral("file")}; }
    QStringList mime_types() const { return {QStringLiteral("audio/prs.sid")}; }

  public slots:
    void Raise() {
        if (QWidget* w = o_.dialog().window()) {
            w->showNormal();
            w->raise();
            w->activateWindow();
        }
    }
    // After the reply has gone: the dialog ends as on a signal.
    void Quit() {
        QTimer::singleShot(0, &o_, [this] { o_.dialog().EndFromOutside(); });
    }

  private:
    MprisObject& o_;
};

// org.mpris.MediaPlayer2.Player: the transport.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playback_status)
    Q_PROPERTY(double Rate READ one WRITE set_rate)
    Q_PROPERTY(double MinimumRate READ one)
    Q_PROPERTY(double MaximumRate READ one)
    Q_PROPERTY(double Volume READ one WRITE set_volume)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ can_go_next)
    Q_PROPERTY(bool CanGoPrevious READ can_go_previous)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ can_seek)
    Q_PROPERTY(bool CanControl READ yes)

  public:
    explicit MprisPlayerAdaptor(MprisObject* object) : QDBusAbstractAdaptor(object), o_(*object) {}
    QString playback_status() const { return o_.playback_status(); }
    double one() const { return 1.0; }
    // The player has one rate and one volume.
    void set_rate(double) {}
    void set_volume(double) {}
    QVariantMap metadata() const { return o_.metadata(); }
    qlonglong position() const { return o_.position(); }
    bool can_seek() const { return o_.can_seek(); }
    bool can_go_next() const { return o_.can_go_next(); }
    bool can_go_previous() const { return o_.can_go_previous(); }
    bool yes() const { return true; }
    bool no() const { return false; }

  public slots:
    void Play() {
        if (o_.dialog().state() != PlayerState::Playing) o_.command(IDC_PLAY);
    }
    void Pause() {
        if (o_.dialog().state() == PlayerState::Playing) o_.command(IDC_PLAY);
    }
    void PlayPause() { o_.command(IDC_PLAY); }
    void Stop() { o_.command(IDC_STOP); }
    void Next() { o_.command(IDC_NEXT); }
    void Previous() { o_.command(IDC_PREVIOUS); }
    // Offset in microseconds from where it plays; before the start is the
    // start. Past the end a tune plays on, as it does anyway.
    void Seek(qlonglong offset) {
        if (o_.seek_to(o_.position() + offset)) emit Seeked(o_.position());
    }
    // Only for the track playing, and not before its start.
    void SetPosition(const QDBusObjectPath& track, qlonglong at) {
        if (at < 0 || track.path() != o_.track_path()) return;
        if (o_.seek_to(at)) emit Seeked(o_.position());
    }
    void OpenUri(const QString& uri) {
        const QUrl url(uri);
        if (!url.isLocalFile() || !o_.free_for_commands()) return;
        o_.dialog().OpenFile(url.toLocalFile().toStdString());
    }

  signals:
    void Seeked(qlonglong position);

  private:
    MprisObject& o_;
};

MprisService::MprisService(CPlayerDlg& dialog) : object_(std::make_unique<MprisObject>(dialog)) {
    new MprisRootAdaptor(object_.get());
    new MprisPlayerAdaptor(object_.get());
    object_->announce();  // the starting point for later changes
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    if (!bus.registerObject(kMprisPath, object_.get(), QDBusConnection::ExportAdaptors)) return;
    QString name = kMprisBusName;
    if (!bus.registerService(name)) {
        name += QStringLiteral(".instance%1").arg(::getpid());
        if (!bus.registerService(name)) {
            bus.unregisterObject(kMprisPath);
            return;
        }
    }
    bus_name_ = name;
    object_->set_connected(true);
}

MprisService::~MprisService() {
    if (bus_name_.isEmpty()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(bus_name_);
    bus.unregisterObject(kMprisPath);
}

void MprisService::state_changed() {
    object_->announce();
}

}  // namespace zirpel::ui

#include "mpris.moc"

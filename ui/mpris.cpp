#include "ui/mpris.h"

#include <unistd.h>

#include <QApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/clock.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/seek.h"
#include "engine/tune.h"
#include "length/resolve.h"
#include "output/engine_lock.h"
#include "output/transport.h"
#include "ui/player_controls.h"
#include "ui/resource.h"

namespace zirpel::ui {

namespace {

constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

QString status_text(TransportState state) {
    switch (state) {
        case TransportState::Playing: return QStringLiteral("Playing");
        case TransportState::Paused: return QStringLiteral("Paused");
        case TransportState::Stopped: break;
    }
    return QStringLiteral("Stopped");
}

std::mutex& observer_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const MprisLengthReport&)>& length_observer() {
    static std::function<void(const MprisLengthReport&)> observer;
    return observer;
}

void tell_observer(const MprisLengthReport& report) {
    std::lock_guard lock(observer_mutex());
    if (length_observer()) length_observer()(report);
}

// A track as its length is asked for: the tune as the dialog loaded it (its
// count of loads, which a switch of the processor or the pacing moves on
// too) and the subsong.
struct LengthTrack {
    int serial = -1;
    int song = -1;
    bool operator==(const LengthTrack&) const = default;
};

struct LengthRequest {
    LengthTrack track;
    std::string path;
    EngineSettings settings;  // the playing engine's, without its card
    // Set once a newer track is asked for, or the worker is to stop.
    std::shared_ptr<const std::atomic<bool>> cancel;
};

struct LengthAnswer {
    LengthTrack track;
    std::optional<qlonglong> microseconds;  // none: not known
    bool cancelled = false;                 // stopped before it knew
};

// Finds the length of the track asked for last, on the thread it is moved
// to. Requests and answers pass under a lock of the worker's own; the queued
// calls between the threads only wake the other side, so the hand-over is
// one that ThreadSanitizer sees as well (Qt's own locks are hidden from it).
class LengthWorker : public QObject {
    Q_OBJECT

  public:
    LengthWorker() {
        connect(this, &LengthWorker::posted, this, &LengthWorker::work, Qt::QueuedConnection);
    }
    LengthWorker(const LengthWorker&) = delete;
    LengthWorker& operator=(const LengthWorker&) = delete;

    // From any thread: the track to find the length of, in place of one
    // posted before and not yet taken.
    void post(LengthRequest request) {
        {
            std::lock_guard lock(mutex_);
            pending_ = std::move(request);
        }
        emit posted();
    }
    // From any thread: the answers given since the last call, in turn.
    std::vector<LengthAnswer> take_answers() {
        std::lock_guard lock(mutex_);
        return std::exchange(answers_, {});
    }

  signals:
    void posted();
    void answered();

  private slots:
    // On the worker's thread: the request posted last, unless an earlier
    // call took it.
    void work() {
        std::optional<LengthRequest> request;
        {
            std::lock_guard lock(mutex_);
            request = std::exchange(pending_, std::nullopt);
        }
        if (!request) return;
        MprisLengthReport report;
        report.path = request->path;
        report.song = request->track.song;
        tell_observer(report);
        LengthAnswer answer =
            request->cancel->load() ? cancelled(*request) : resolve(*request, report);
        report.stage = MprisLengthReport::Stage::Finished;
        report.cancelled = answer.cancelled;
        tell_observer(report);
        {
            std::lock_guard lock(mutex_);
            answers_.push_back(answer);
        }
        emit answered();
    }

  private:
    static LengthAnswer cancelled(const LengthRequest& request) {
        LengthAnswer answer;
        answer.track = request.track;
        answer.cancelled = true;
        return answer;
    }
    // The subsong's length in microseconds: the song-length database's when
    // a database above the tune lists it, otherwise the scan's loop or
    // ending; none when neither knows it. Runs on an engine of its own.
    static LengthAnswer resolve(const LengthRequest& request, MprisLengthReport& report) {
        LengthAnswer answer;
        answer.track = request.track;
        auto engine = std::make_unique<Engine>();
        if (!open_tune_file(*engine, request.path) ||
            request.track.song > engine->tune.last_song_index) {
            return answer;
        }
        engine->tune.current_song_index = static_cast<std::uint8_t>(request.track.song);
        apply_settings(*engine, request.settings);
        LengthQuery query;
        query.tune_path = request.path;
        query.scan.cancel = request.cancel.get();
        const SubsongLength length = resolve_length(*engine, query);
        report.calls_scanned = length.computed.calls_scanned;
        answer.cancelled = length.computed.cancelled;
        // A length of 0 (silent from the start) tells a media player nothing.
        if (length.samples && *length.samples > 0) {
            answer.microseconds = micros_from_samples(*length.samples);
        }
        return answer;
    }

    std::mutex mutex_;
    std::optional<LengthRequest> pending_;
    std::vector<LengthAnswer> answers_;
};

// The worker's thread. Its end is also handed over under a lock of our own
// after its event loop: so the deletion of the worker that follows is
// ordered after everything the loop did with it, in a way
// ThreadSanitizer sees too.
class LengthThread : public QThread {
  public:
    // Waits for the thread to end.
    void join() {
        wait();
        std::lock_guard lock(ended_);
    }

  protected:
    void run() override {
        exec();
        std::lock_guard lock(ended_);
    }

  private:
    std::mutex ended_;
};

// The length worker on a thread of its own, and the request under way. A
// new request cancels the one before, which then stops within a play call
// of its scan; so does the end, which waits only for that.
class LengthFinder : public QObject {
  public:
    // on_answer is called on this object's thread, for every answer in turn.
    explicit LengthFinder(std::function<void(const LengthAnswer&)> on_answer)
        : on_answer_(std::move(on_answer)), worker_(new LengthWorker) {
        thread_.setObjectName(QStringLiteral("mpris-length"));
        worker_->moveToThread(&thread_);
        connect(worker_, &LengthWorker::answered, this, [this] {
            for (const LengthAnswer& answer : worker_->take_answers()) on_answer_(answer);
        });
        thread_.start();
    }
    ~LengthFinder() override {
        cancel_current();
        thread_.quit();
        thread_.join();
        // Its thread has ended: the worker, and its connections, go here.
        delete worker_;
    }
    LengthFinder(const LengthFinder&) = delete;
    LengthFinder& operator=(const LengthFinder&) = delete;

    void ask(LengthRequest request) {
        cancel_current();
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        request.cancel = cancel;
        cancel_ = std::move(cancel);
        worker_->post(std::move(request));
    }

  private:
    void cancel_current() {
        if (cancel_) cancel_->store(true);
    }

    std::function<void(const LengthAnswer&)> on_answer_;
    LengthThread thread_;
    LengthWorker* worker_;  // lives on thread_
    std::shared_ptr<std::atomic<bool>> cancel_;
};

}  // namespace

void set_mpris_length_observer(std::function<void(const MprisLengthReport&)> observer) {
    std::lock_guard lock(observer_mutex());
    length_observer() = std::move(observer);
}

// The object at /org/mpris/MediaPlayer2 that both interfaces hang on; it
// keeps what the bus was last told, to announce changes.
class MprisObject : public QObject {
  public:
    explicit MprisObject(PlayerControls& dialog) : dialog_(dialog) {}
    MprisObject(const MprisObject&) = delete;
    MprisObject& operator=(const MprisObject&) = delete;
    PlayerControls& dialog() const { return dialog_; }

    // Commands from the bus are not taken while the dialog shows a box of
    // its own: the box is answered first, as with the mouse.
    bool free_for_commands() const {
        QWidget* modal = QApplication::activeModalWidget();
        return dialog_.widget() != nullptr && (modal == nullptr || modal == dialog_.widget());
    }
    void command(int id) {
        if (!free_for_commands()) return;
        dialog_.command(id);
    }

    QString playback_status() const { return status_text(dialog_.state()); }
    QVariantMap metadata() const {
        QVariantMap m;
        const TuneTexts& t = dialog_.tune();
        if (t.path.empty()) {
            m.insert(
                "mpris:trackid",
                QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack")));
            return m;
        }
        const int subsong = player_engine().tune.current_song_index + 1;
        m.insert("mpris:trackid", QVariant::fromValue(QDBusObjectPath(track_path())));
        // An absolute URL, every byte outside the plain ones percent-encoded:
        // "file:///home/user/Air%20wolf%20%C3%A4.sid".
        const QString absolute =
            QDir::cleanPath(QFileInfo(QFile::decodeName(t.path.c_str())).absoluteFilePath());
        m.insert("xesam:url", QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded));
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
        if (length_track_ == track() && length_) m.insert("mpris:length", *length_);
        return m;
    }
    QString track_path() const {
        return QStringLiteral("/org/zirpel/tune%1/subsong%2")
            .arg(dialog_.tune_serial())
            .arg(player_engine().tune.current_song_index + 1);
    }

    // Seeking, for a tune that plays or is paused through the synthesiser
    // (the card's chip cannot be set to a state).
    bool can_seek() const {
        return !dialog_.tune().path.empty() && !card_output(player_engine()) &&
               dialog_.state() != TransportState::Stopped;
    }
    // Where the sound is, in microseconds: the sample the device takes next,
    // not the engine's rendered ahead of it; 0 while stopped.
    qlonglong position() const { return micros_from_samples(player_transport().heard_position()); }
    // The track's length once known.
    std::optional<qlonglong> known_length() const {
        return length_track_ == track() ? length_ : std::nullopt;
    }
    // Moves playback to `microseconds` into the subsong: an engine of its
    // own plays the tune from its start and keeps copies (made on the first
    // seek after an open).
    bool seek_to(qlonglong microseconds) {
        if (!can_seek() || dialog_.state() == TransportState::Stopped || !free_for_commands()) {
            return false;
        }
        if (!seeker_ || seeker_serial_ != dialog_.tune_serial()) {
            auto loaded = std::make_unique<Engine>();
            if (!open_tune_file(*loaded, dialog_.tune().path)) return false;
            {
                // The seeker's copies replace the playing engine: they run
                // on its processor, paced as it is.
                EngineLock lock(engine_mutex());
                EngineSettings settings = player_engine().settings();
                settings.card = nullptr;
                apply_settings(*loaded, settings);
            }
            seeker_ = std::make_unique<EngineSeeker>(*loaded);
            seeker_serial_ = dialog_.tune_serial();
        }
        const std::int64_t to = samples_from_micros(std::max<qlonglong>(microseconds, 0));
        player_transport().reposition([this, to](Engine& engine) { seeker_->seek_to(engine, to); });
        return true;
    }

    // Play and Pause do something once a tune is open.
    bool can_play() const { return !dialog_.tune().path.empty(); }

    bool can_go_next() const {
        const TuneInfo& t = player_engine().tune;
        return t.current_song_index < t.last_song_index;
    }
    bool can_go_previous() const { return player_engine().tune.current_song_index > 0; }

    void announce() {
        follow_track();
        QVariantMap changed;
        const QString status = playback_status();
        if (status != last_status_) changed.insert("PlaybackStatus", status);
        const QVariantMap meta = metadata();
        if (meta != last_metadata_) changed.insert("Metadata", meta);
        if (can_go_next() != last_next_) changed.insert("CanGoNext", can_go_next());
        if (can_go_previous() != last_previous_) changed.insert("CanGoPrevious", can_go_previous());
        if (can_seek() != last_seek_) changed.insert("CanSeek", can_seek());
        const double volume = player_transport().stream().volume();
        if (volume != last_volume_) changed.insert("Volume", volume);
        last_volume_ = volume;
        if (can_play() != last_play_) {
            changed.insert("CanPlay", can_play());
            changed.insert("CanPause", can_play());
        }
        last_status_ = status;
        last_metadata_ = meta;
        last_next_ = can_go_next();
        last_previous_ = can_go_previous();
        last_seek_ = can_seek();
        last_play_ = can_play();
        if (changed.isEmpty() || !connected_) return;
        QDBusMessage signal = QDBusMessage::createSignal(
            kMprisPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
        signal << QString(kPlayerInterface) << changed << QStringList();
        QDBusConnection::sessionBus().send(signal);
    }
    void set_connected(bool connected) { connected_ = connected; }

  private:
    // The open tune and its subsong.
    LengthTrack track() const {
        return {dialog_.tune_serial(), player_engine().tune.current_song_index};
    }
    // A track the length has not been asked for: asks the worker, which
    // finds it (perhaps by a scan of the tune) while the dialog goes on.
    // Only the newest track's length matters; the one asked for before is
    // cancelled. With no one on the bus to tell, nothing is asked.
    void follow_track() {
        if (!connected_ || dialog_.tune().path.empty()) return;
        const LengthTrack now = track();
        if (now == length_track_) return;
        length_track_ = now;
        length_.reset();
        LengthRequest request;
        request.track = now;
        request.path = dialog_.tune().path;
        {
            EngineLock lock(engine_mutex());
            request.settings = player_engine().settings();
        }
        request.settings.card = nullptr;  // the scan writes to no card
        if (!lengths_) {
            lengths_ = std::make_unique<LengthFinder>(
                [this](const LengthAnswer& answer) { length_found(answer); });
        }
        lengths_->ask(std::move(request));
    }
    // An answer for the track asked for last is its length, announced with
    // the metadata; one for a track no longer current is dropped.
    void length_found(const LengthAnswer& answer) {
        if (answer.cancelled || answer.track != length_track_) return;
        length_ = answer.microseconds;
        announce();
    }

    PlayerControls& dialog_;
    LengthTrack length_track_;         // the track whose length was asked for last
    std::optional<qlonglong> length_;  // its length, once known
    bool connected_ = false;
    QString last_status_;
    QVariantMap last_metadata_;
    bool last_next_ = false;
    bool last_previous_ = false;
    bool last_seek_ = false;
    bool last_play_ = false;
    double last_volume_ = 1.0;
    std::unique_ptr<EngineSeeker> seeker_;
    int seeker_serial_ = -1;
    // Last: the worker stops before the rest goes.
    std::unique_ptr<LengthFinder> lengths_;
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
        if (QWidget* w = o_.dialog().widget()) {
            w->showNormal();
            w->raise();
            w->activateWindow();
        }
    }
    // After the reply has gone: the dialog ends as on a signal.
    void Quit() {
        QTimer::singleShot(0, &o_, [this] { o_.dialog().end_from_outside(); });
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
    Q_PROPERTY(double Volume READ volume WRITE set_volume)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ can_go_next)
    Q_PROPERTY(bool CanGoPrevious READ can_go_previous)
    Q_PROPERTY(bool CanPlay READ can_play)
    Q_PROPERTY(bool CanPause READ can_play)
    Q_PROPERTY(bool CanSeek READ can_seek)
    Q_PROPERTY(bool CanControl READ yes)

  public:
    explicit MprisPlayerAdaptor(MprisObject* object) : QDBusAbstractAdaptor(object), o_(*object) {}
    QString playback_status() const { return o_.playback_status(); }
    double one() const { return 1.0; }
    // The player has one rate.
    void set_rate(double) {}
    // The volume scales the software output's samples on their way to the
    // device (output/software_stream.h), from 0 to 1: a negative value is 0,
    // as the MPRIS interface asks, and one above 1 is 1, since louder would
    // clip. The card's chip has its own volume and is not touched.
    double volume() const { return player_transport().stream().volume(); }
    void set_volume(double volume) {
        player_transport().stream().set_volume(volume);
        o_.announce();
    }
    QVariantMap metadata() const { return o_.metadata(); }
    qlonglong position() const { return o_.position(); }
    bool can_seek() const { return o_.can_seek(); }
    bool can_play() const { return o_.can_play(); }
    bool can_go_next() const { return o_.can_go_next(); }
    bool can_go_previous() const { return o_.can_go_previous(); }
    bool yes() const { return true; }
    bool no() const { return false; }

  public slots:
    void Play() {
        if (o_.dialog().state() != TransportState::Playing) o_.command(IDC_PLAY);
    }
    void Pause() {
        if (o_.dialog().state() == TransportState::Playing) o_.command(IDC_PLAY);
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
    // Only for the track playing, not before its start and, once its length
    // is known, not past its end: such a call does nothing, as the MPRIS
    // interface asks.
    void SetPosition(const QDBusObjectPath& track, qlonglong at) {
        if (at < 0 || track.path() != o_.track_path()) return;
        if (const std::optional<qlonglong> length = o_.known_length(); length && at > *length)
            return;
        if (o_.seek_to(at)) emit Seeked(o_.position());
    }
    // A file that cannot be a tune is answered with an error at once, with
    // the file check's reason, and shows no box: the caller is not at the
    // dialog to close one. The call's message comes last, for the error.
    void OpenUri(const QString& uri, const QDBusMessage& call) {
        auto refuse = [&call](const QString& name, const QString& text) {
            call.setDelayedReply(true);
            QDBusConnection::sessionBus().send(call.createErrorReply(name, text));
        };
        // D-Bus's own names for a missing file and a bad argument.
        const QString invalid = QDBusError::errorString(QDBusError::InvalidArgs);
        const QUrl url(uri);
        if (!url.isLocalFile()) {
            refuse(invalid, QStringLiteral("not a file URI: ") + uri);
            return;
        }
        if (!o_.free_for_commands()) return;
        const std::string path = QFile::encodeName(url.toLocalFile()).toStdString();
        if (const Result<void> checked = tune_file_check(path); !checked) {
            std::error_code ec;
            const bool missing = !std::filesystem::exists(path, ec);
            refuse(missing ? QStringLiteral("org.freedesktop.DBus.Error.FileNotFound") : invalid,
                   QString::fromStdString(path + ": " + checked.error()));
            return;
        }
        o_.dialog().open_file(path);
    }

  signals:
    void Seeked(qlonglong position);

  private:
    MprisObject& o_;
};

MprisService::MprisService(PlayerControls& dialog)
    : object_(std::make_unique<MprisObject>(dialog)) {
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

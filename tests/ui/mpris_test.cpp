// The dialog as a media player on a real private session bus: a
// dbus-daemon started here, the dialog registered on it, and a second
// connection that calls it as a desktop's media controls do.
#include "ui/mpris.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cpu/cpu.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/pacing.h"
#include "engine/psid_fixture.h"
#include "engine/seek.h"
#include "engine/tune.h"
#include "length/length_scan.h"
#include "length/length_tunes.h"
#include "length/md5.h"
#include "length/short_subsongs.h"
#include "output/engine_lock.h"
#include "output/transport.h"
#include "run_process.h"
#include "test_files.h"
#include "ui/framework/cwinapp.h"
#include "ui/player_app.h"
#include "ui/private_bus.h"
#include "ui/resource.h"
#include "ui/resources.h"
#include "ui/settle.h"

extern char** environ;

// Failures show the text, not its code units.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace zirpel::test {
namespace {

using namespace zirpel::ui;

// The bus of the whole run, started in main(); its address is empty when no
// bus could be started.
PrivateBus* bus = nullptr;
std::string bus_address;

const QString kRoot = "org.mpris.MediaPlayer2";
const QString kPlayer = "org.mpris.MediaPlayer2.Player";

QDBusConnection client() {
    static QDBusConnection c =
        QDBusConnection::connectToBus(QString::fromStdString(bus_address), "zirpel-test-client");
    return c;
}

// A call over the bus; the dialog answers from this thread's event loop,
// which runs while the reply is awaited.
QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {},
                  const QString& service = kMprisBusName) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, kMprisPath, interface, method);
    m.setArguments(args);
    QDBusPendingCall pending = client().asyncCall(m, 60000);  // a hang guard
    while (!pending.isFinished()) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pending.reply();
}

QVariant property(const QString& interface, const QString& name) {
    const QDBusMessage reply = call("org.freedesktop.DBus.Properties", "Get", {interface, name});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

QString status() {
    return property(kPlayer, "PlaybackStatus").toString();
}

QVariantMap metadata() {
    return qdbus_cast<QVariantMap>(property(kPlayer, "Metadata").value<QDBusArgument>());
}

void player(const QString& method) {
    const QDBusMessage reply = call(kPlayer, method);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
        << method.toStdString() << ": " << reply.errorMessage().toStdString();
}

// Keeps the PropertiesChanged signals of the player's interface.
class ChangeRecorder : public QObject {
    Q_OBJECT
  public:
    std::vector<QVariantMap> changes;
    std::vector<qlonglong> positions;  // Seeked's
  public slots:
    void record(qlonglong position) { positions.push_back(position); }
    void changed(const QString& interface, const QVariantMap& values, const QStringList&) {
        if (interface == kPlayer) changes.push_back(values);
    }
};

// The length worker's reports, kept as they come from its thread.
class LengthReports {
  public:
    using Stage = MprisLengthReport::Stage;
    LengthReports() {
        set_mpris_length_observer([this](const MprisLengthReport& report) {
            std::lock_guard lock(mutex_);
            reports_.push_back(report);
            arrived_.notify_all();
        });
    }
    ~LengthReports() { set_mpris_length_observer({}); }
    LengthReports(const LengthReports&) = delete;
    LengthReports& operator=(const LengthReports&) = delete;

    // The report of that stage for the tune at path, if it has come.
    std::optional<MprisLengthReport> now(const std::string& path, Stage stage) const {
        std::lock_guard lock(mutex_);
        return find(path, stage);
    }
    // The same once it comes, without running this thread's event loop (the
    // worker needs none of it); none only if it never comes.
    std::optional<MprisLengthReport> wait_for(const std::string& path, Stage stage) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::minutes(5),
                          [&] { return find(path, stage).has_value(); });
        return find(path, stage);
    }

  private:
    std::optional<MprisLengthReport> find(const std::string& path, Stage stage) const {
        for (const MprisLengthReport& r : reports_) {
            if (r.path == path && r.stage == stage) return r;
        }
        return std::nullopt;
    }
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<MprisLengthReport> reports_;
};

class MprisTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (bus_address.empty()) GTEST_SKIP() << "dbus-daemon is not installed or did not start";
        ASSERT_TRUE(client().isConnected()) << client().lastError().message().toStdString();
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
        player_engine().tune = TuneInfo{};
        transport_set_output_mode(0);
        ASSERT_TRUE(theDlg.Create());
        PsidBuilder b;  // "Golden Tune", "Zirpel Tests", "2026 Zirpel"; 3 subsongs, start 2
        b.load_address = 0x1000;
        b.init = 0x1000;
        b.play = 0x1003;
        // Init: INC $0500, RTS; play: RTS.
        b.data = {0xEE, 0x00, 0x05, 0x60, 0x60};
        tune_ = dir_.write("Golden Tune.sid", b.bytes());
    }
    void TearDown() override {
        transport_stop();
        QApplication::processEvents();
        theDlg.DestroyWindow();
        transport_set_front_end({});
    }
    static QString text(int id) {
        QWidget* w = theDlg.GetDlgItem(id);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
        return qobject_cast<QLabel*>(w)->text();
    }
    static int inits() {
        EngineLock lock(engine_mutex());
        return player_engine().machine.ram.bytes[0x0500];
    }

    TempDir dir_;
    std::string tune_;
};

TEST_F(MprisTest, TheDialogIsOnTheBusWithBothInterfaces) {
    EXPECT_EQ(theDlg.mpris()->bus_name(), kMprisBusName);
    EXPECT_TRUE(client().interface()->isServiceRegistered(kMprisBusName).value());
    EXPECT_EQ(property(kRoot, "Identity").toString(), "Zirpel");
    EXPECT_EQ(property(kRoot, "DesktopEntry").toString(), "zirpel");
    EXPECT_TRUE(property(kRoot, "CanQuit").toBool());
    EXPECT_TRUE(property(kRoot, "CanRaise").toBool());
    EXPECT_FALSE(property(kRoot, "HasTrackList").toBool());
    EXPECT_EQ(property(kRoot, "SupportedMimeTypes").toStringList(), QStringList{"audio/prs.sid"});
    EXPECT_EQ(property(kRoot, "SupportedUriSchemes").toStringList(), QStringList{"file"});
    EXPECT_TRUE(property(kPlayer, "CanControl").toBool());
    // Nothing to play before a tune is open.
    EXPECT_FALSE(property(kPlayer, "CanPlay").toBool());
    EXPECT_FALSE(property(kPlayer, "CanPause").toBool());
    EXPECT_FALSE(property(kPlayer, "CanSeek").toBool());
    EXPECT_EQ(property(kPlayer, "Rate").toDouble(), 1.0);
    EXPECT_EQ(property(kPlayer, "Position").toLongLong(), 0);

    // Before any Open: stopped, no track.
    EXPECT_EQ(status(), "Stopped");
    const QVariantMap m = metadata();
    EXPECT_EQ(m.value("mpris:trackid").value<QDBusObjectPath>().path(),
              "/org/mpris/MediaPlayer2/TrackList/NoTrack");
    EXPECT_FALSE(m.contains("xesam:title"));

    // The introspection data lists the methods a desktop calls, seeking too.
    const QString xml =
        call("org.freedesktop.DBus.Introspectable", "Introspect").arguments().value(0).toString();
    for (const char* name :
         {"interface name=\"org.mpris.MediaPlayer2\"",
          "interface name=\"org.mpris.MediaPlayer2.Player\"", "method name=\"PlayPause\"",
          "method name=\"Next\"", "method name=\"Previous\"", "method name=\"Seek\"",
          "method name=\"SetPosition\"", "method name=\"OpenUri\"", "signal name=\"Seeked\"",
          "property name=\"Metadata\" type=\"a{sv}\""})
        EXPECT_TRUE(xml.contains(name)) << name;
}

// Play, Pause, PlayPause, Stop, Next and Previous over the bus move the
// dialog as its buttons do, and PlaybackStatus follows.
TEST_F(MprisTest, TheTransportOverTheBusMovesTheDialog) {
    theDlg.OpenFile(tune_);
    EXPECT_EQ(status(), "Playing");
    EXPECT_EQ(text(IDC_PLAY), "&Pause");
    const int started = inits();

    player("Pause");
    EXPECT_EQ(status(), "Paused");
    EXPECT_EQ(text(IDC_PLAY), "&Play");
    EXPECT_EQ(transport_state(), TransportState::Paused);
    player("Pause");  // paused already: stays
    EXPECT_EQ(status(), "Paused");
    player("Play");
    EXPECT_EQ(status(), "Playing");
    EXPECT_EQ(text(IDC_PLAY), "&Pause");
    player("Play");  // playing already: stays
    EXPECT_EQ(status(), "Playing");
    player("PlayPause");
    EXPECT_EQ(status(), "Paused");
    player("PlayPause");
    EXPECT_EQ(status(), "Playing");
    EXPECT_EQ(inits(), started);  // resuming runs no init

    player("Stop");
    EXPECT_EQ(status(), "Stopped");
    EXPECT_EQ(text(IDC_PLAY), "&Play");
    EXPECT_EQ(transport_state(), TransportState::Stopped);
    player("Play");  // the subsong afresh
    EXPECT_EQ(status(), "Playing");
    EXPECT_EQ(inits(), started + 1);

    // The subsongs: 2 of 3 to start with.
    EXPECT_TRUE(property(kPlayer, "CanGoNext").toBool());
    EXPECT_TRUE(property(kPlayer, "CanGoPrevious").toBool());
    player("Next");
    EXPECT_EQ(text(IDC_SUBSONG), "3 / 3");
    EXPECT_EQ(metadata().value("xesam:trackNumber").toInt(), 3);
    EXPECT_FALSE(property(kPlayer, "CanGoNext").toBool());
    player("Next");  // at the last: nothing
    EXPECT_EQ(text(IDC_SUBSONG), "3 / 3");
    player("Previous");
    player("Previous");
    EXPECT_EQ(text(IDC_SUBSONG), "1 / 3");
    EXPECT_FALSE(property(kPlayer, "CanGoPrevious").toBool());
    EXPECT_EQ(metadata().value("xesam:trackNumber").toInt(), 1);
    EXPECT_EQ(status(), "Playing");  // and it plays on
}

// Before any tune is open, Play and PlayPause play nothing, over the bus as
// on the button; CanPlay and CanPause come with the first tune, announced.
TEST_F(MprisTest, NothingToPlayIsNothingPlayed) {
    ChangeRecorder recorder;
    ASSERT_TRUE(client().connect(kMprisBusName, kMprisPath, "org.freedesktop.DBus.Properties",
                                 "PropertiesChanged", &recorder,
                                 SLOT(changed(QString, QVariantMap, QStringList))));
    const int before = inits();
    for (const char* method : {"Play", "PlayPause"}) {
        SCOPED_TRACE(method);
        player(method);
        EXPECT_EQ(status(), "Stopped");
        EXPECT_EQ(text(IDC_PLAY), "&Play");
        EXPECT_EQ(transport_state(), TransportState::Stopped);
        EXPECT_FALSE(playback_threads_running());
    }
    qobject_cast<QAbstractButton*>(theDlg.GetDlgItem(IDC_PLAY))->click();
    EXPECT_EQ(text(IDC_PLAY), "&Play");
    EXPECT_EQ(transport_state(), TransportState::Stopped);
    EXPECT_EQ(inits(), before);  // no init routine ran
    EXPECT_FALSE(property(kPlayer, "CanPlay").toBool());

    theDlg.OpenFile(tune_);
    EXPECT_TRUE(property(kPlayer, "CanPlay").toBool());
    EXPECT_TRUE(property(kPlayer, "CanPause").toBool());
    EXPECT_TRUE(settle_until([&] {
        for (const QVariantMap& c : recorder.changes) {
            if (c.value("CanPlay").toBool() && c.value("CanPause").toBool()) return true;
        }
        return false;
    }));
    client().disconnect(kMprisBusName, kMprisPath, "org.freedesktop.DBus.Properties",
                        "PropertiesChanged", &recorder,
                        SLOT(changed(QString, QVariantMap, QStringList)));
}

// Position: how far the engine has rendered, in microseconds; it stands
// while paused and is 0 once stopped.
TEST_F(MprisTest, PositionFollowsPlayback) {
    theDlg.OpenFile(tune_);
    ASSERT_EQ(status(), "Playing");
    auto position = [] { return property(kPlayer, "Position").toLongLong(); };
    const qlonglong first = position();
    EXPECT_TRUE(settle_until([&] { return position() > first; }));
    const qlonglong later = position();
    EXPECT_LT(later, 10'000'000);  // rendered ahead by a buffer, not by seconds
    player("Pause");
    const qlonglong paused = position();
    settle(std::chrono::milliseconds(200));
    EXPECT_EQ(position(), paused);
    player("Stop");
    EXPECT_EQ(position(), 0);
}

// Position is per subsong, from 0 at its start: after Next and Previous it
// starts again, and a seek is from there, not from the clock of the subsong
// before (which had played 18 s here).
TEST_F(MprisTest, PositionStartsFromZeroAtEverySubsong) {
    theDlg.OpenFile(tune_);
    ASSERT_EQ(status(), "Playing");
    auto position = [] { return property(kPlayer, "Position").toLongLong(); };
    auto track = [] { return metadata().value("mpris:trackid").value<QDBusObjectPath>().path(); };
    for (const char* change : {"Next", "Previous"}) {
        SCOPED_TRACE(change);
        const QDBusMessage r = call(kPlayer, "SetPosition",
                                    {QVariant::fromValue(QDBusObjectPath(track())),
                                     QVariant::fromValue(qlonglong{18'000'000})});
        ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        ASSERT_GE(position(), 18'000'000 - 20'000);
        player(change);
        // The device has taken at most what the two halves hold since.
        EXPECT_LT(position(), 1'000'000);
        ChangeRecorder seeked;
        ASSERT_TRUE(client().connect(QString(), kMprisPath, kPlayer, "Seeked", &seeked,
                                     SLOT(record(qlonglong))));
        const QDBusMessage s = call(kPlayer, "Seek", {QVariant::fromValue(qlonglong{5'000'000})});
        ASSERT_EQ(s.type(), QDBusMessage::ReplyMessage) << s.errorMessage().toStdString();
        EXPECT_GE(position(), 5'000'000 - 20'000);
        EXPECT_LT(position(), 7'000'000);
        ASSERT_TRUE(settle_until([&] { return !seeked.positions.empty(); }));
        EXPECT_GE(seeked.positions.front(), 5'000'000 - 20'000);
        EXPECT_LT(seeked.positions.front(), 7'000'000);
    }
}

// With "Alle Subsongs spielen" ticked the bus follows the dialog from
// subsong to subsong: the Metadata of each in turn, the Position from 0 in
// each, and PlaybackStatus Stopped after the last.
TEST_F(MprisTest, AllSubsongsIsFollowedOnTheBus) {
    const std::string tune = three_short_subsongs(dir_);
    ChangeRecorder recorder;
    ASSERT_TRUE(client().connect(kMprisBusName, kMprisPath, "org.freedesktop.DBus.Properties",
                                 "PropertiesChanged", &recorder,
                                 SLOT(changed(QString, QVariantMap, QStringList))));
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_ALL_SONGS, 0);
    theDlg.OpenFile(tune);
    std::vector<int> tracks;
    qlonglong most = 0;  // the largest Position read
    EXPECT_TRUE(settle_until([&] {
        const int track = metadata().value("xesam:trackNumber").toInt();
        const qlonglong at = property(kPlayer, "Position").toLongLong();
        if (status() == "Stopped") return true;
        if (tracks.empty() || tracks.back() != track) tracks.push_back(track);
        most = std::max(most, at);
        return false;
    }));
    EXPECT_EQ(tracks, (std::vector<int>{1, 2, 3}));
    // Each subsong's position from 0, held at its end (0.5 s) until the next
    // starts: never the 1 s and more that two subsongs before the third add
    // up to (a length found late may let a subsong run a little past it).
    EXPECT_LT(most, 1'000'000);
    EXPECT_EQ(property(kPlayer, "Position").toLongLong(), 0);
    bool stopped_told = false;
    for (const QVariantMap& c : recorder.changes) {
        stopped_told = stopped_told || c.value("PlaybackStatus").toString() == "Stopped";
    }
    EXPECT_TRUE(stopped_told);
    client().disconnect(kMprisBusName, kMprisPath, "org.freedesktop.DBus.Properties",
                        "PropertiesChanged", &recorder,
                        SLOT(changed(QString, QVariantMap, QStringList)));
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_ALL_SONGS, 0);
}

// Seek moves by an offset (not before the start), SetPosition to a place in
// the track that plays and in no other; CanSeek once a tune is open.
TEST_F(MprisTest, SeekAndSetPosition) {
    theDlg.OpenFile(tune_);
    ASSERT_EQ(status(), "Playing");
    EXPECT_TRUE(property(kPlayer, "CanSeek").toBool());
    auto position = [] { return property(kPlayer, "Position").toLongLong(); };
    auto seek = [](qlonglong offset) {
        const QDBusMessage r = call(kPlayer, "Seek", {QVariant::fromValue(offset)});
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    };
    auto set_position = [](const QString& track, qlonglong at) {
        const QDBusMessage r =
            call(kPlayer, "SetPosition",
                 {QVariant::fromValue(QDBusObjectPath(track)), QVariant::fromValue(at)});
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    };
    // Within what the render thread has rendered ahead since.
    constexpr qlonglong kAhead = 1'000'000;
    const qlonglong before = position();
    seek(10'000'000);
    qlonglong now = position();
    EXPECT_GE(now, before + 10'000'000 - 20'000);
    EXPECT_LT(now, before + 10'000'000 + kAhead);
    seek(-100'000'000);
    EXPECT_LT(position(), kAhead);

    const QString track = metadata().value("mpris:trackid").value<QDBusObjectPath>().path();
    set_position(track, 20'000'000);
    now = position();
    EXPECT_GE(now, 20'000'000 - 20'000);
    EXPECT_LT(now, 20'000'000 + kAhead);
    set_position("/org/zirpel/tune0/subsong9", 5'000'000);  // another track: nothing
    set_position(track, -1);                                // before the start: nothing
    EXPECT_GE(position(), now);
    EXPECT_EQ(status(), "Playing");

    player("Stop");
    seek(10'000'000);  // stopped: nothing
    EXPECT_EQ(position(), 0);
}

TEST_F(MprisTest, MetadataCarriesTheTunesTexts) {
    theDlg.OpenFile(tune_);
    const QVariantMap m = metadata();
    EXPECT_EQ(m.value("xesam:title").toString(), "Golden Tune");
    EXPECT_EQ(m.value("xesam:artist").toStringList(), QStringList{"Zirpel Tests"});
    EXPECT_EQ(m.value("zirpel:released").toString(), "2026 Zirpel");
    EXPECT_EQ(m.value("xesam:contentCreated").toString(), "2026");
    EXPECT_EQ(m.value("xesam:trackNumber").toInt(), 2);
    EXPECT_EQ(m.value("zirpel:subsongs").toInt(), 3);
    // The space percent-encoded (the folder's name is letters and digits).
    EXPECT_EQ(m.value("xesam:url").toString().toStdString(),
              "file://" + dir_.path().string() + "/Golden%20Tune.sid");
    const QString track = m.value("mpris:trackid").value<QDBusObjectPath>().path();
    EXPECT_TRUE(track.startsWith("/org/zirpel/")) << track.toStdString();

    // Each subsong is a track of its own.
    player("Next");
    EXPECT_NE(metadata().value("mpris:trackid").value<QDBusObjectPath>().path(), track);

    // A file without texts: its file name as the title.
    PsidBuilder bare;
    bare.version = 1;
    bare.data_offset = 0x16;
    theDlg.OpenFile(dir_.write("Bare.sid", bare.bytes()));
    const QVariantMap b = metadata();
    EXPECT_EQ(b.value("xesam:title").toString(), "Bare.sid");
    EXPECT_FALSE(b.contains("xesam:artist"));
}

// xesam:url is an absolute URL with every byte but the plain ones
// percent-encoded, however the file was named to the dialog.
TEST_F(MprisTest, TheUrlIsAbsoluteAndPercentEncoded) {
    const std::string name = "Air wolf \xC3\xA4.sid";  // UTF-8, as the file system has it
    dir_.write(name, read_file(tune_));
    std::filesystem::create_directories(dir_.path() / "sub");
    const std::string url = "file://" + dir_.path().string() + "/Air%20wolf%20%C3%A4.sid";
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    for (const std::string& path :
         {dir_.file(name), name, "./" + name, "sub/../" + name, dir_.file("sub/../" + name)}) {
        SCOPED_TRACE(path);
        theDlg.OpenFile(path);
        EXPECT_EQ(metadata().value("xesam:url").toString().toStdString(), url);
    }
    std::filesystem::current_path(before);
}

// OpenUri on what cannot be a tune answers at once with a D-Bus error that
// names the file and the reason, and opens no box; the tune that plays
// plays on. A tune opens as Open opens it.
TEST_F(MprisTest, OpenUriRefusesWhatIsNoTuneWithAnError) {
    theDlg.OpenFile(tune_);
    std::vector<QString> boxes;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&boxes] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes.push_back(box->text());
            box->button(QMessageBox::Ok)->click();
        }
    });
    watch.start(5);
    auto uri = [](const std::string& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded);
    };
    struct Case {
        const char* name;
        QString uri;
        std::string path;  // empty: not a file
        const char* error;
    };
    const std::string missing = dir_.file("Missing Tune.sid");
    const std::string folder = dir_.path().string();
    const std::string short_file = dir_.write("Short.sid", std::vector<std::uint8_t>(21, 0x50));
    const Case cases[] = {
        {"missing", uri(missing), missing, "org.freedesktop.DBus.Error.FileNotFound"},
        {"folder", uri(folder), folder, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"short", uri(short_file), short_file, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"not a file", "https://example.org/Tune.sid", "",
         "org.freedesktop.DBus.Error.InvalidArgs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDBusMessage r = call(kPlayer, "OpenUri", {c.uri});
        EXPECT_EQ(r.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(r.errorName().toStdString(), c.error);
        if (!c.path.empty()) {
            EXPECT_EQ(r.errorMessage().toStdString(),
                      c.path + ": " + tune_file_check(c.path).error());
        }
        EXPECT_EQ(status(), "Playing");
        EXPECT_EQ(metadata().value("xesam:title").toString(), "Golden Tune");
    }
    EXPECT_TRUE(boxes.empty()) << boxes.front().toStdString();

    PsidBuilder other;
    other.data = {0x60, 0x60};  // init and play: RTS
    const std::string good = dir_.write("Other Tune.sid", other.bytes());
    const QDBusMessage r = call(kPlayer, "OpenUri", {uri(good)});
    EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(theDlg.window()->windowTitle(), "Other Tune.sid - Zirpel v0.91");
    EXPECT_EQ(status(), "Playing");
    EXPECT_TRUE(boxes.empty());
}

// CanSeek while a tune plays or is paused on the synthesiser; not before a
// tune is open, not once it is stopped.
TEST_F(MprisTest, CanSeekOnlyWhileSomethingPlays) {
    auto can_seek = [] { return property(kPlayer, "CanSeek").toBool(); };
    EXPECT_FALSE(can_seek());
    theDlg.OpenFile(tune_);
    EXPECT_TRUE(can_seek());
    player("Pause");
    EXPECT_TRUE(can_seek());
    player("Stop");
    EXPECT_FALSE(can_seek());
    player("Play");
    EXPECT_TRUE(can_seek());
}

// SetPosition past the end of a track whose length is known does nothing,
// as the MPRIS interface asks; to the end itself and before it, it seeks.
TEST_F(MprisTest, SetPositionPastTheKnownEndIsIgnored) {
    // Loop from call 50 for 100 calls: 2.98 s.
    theDlg.OpenFile(dir_.write("loop.sid", looping_tune(50, 100)));
    ASSERT_TRUE(settle_until([] { return metadata().contains("mpris:length"); }));
    ASSERT_EQ(metadata().value("mpris:length").toLongLong(), 2'980'000);
    const QString track = metadata().value("mpris:trackid").value<QDBusObjectPath>().path();
    auto set_position = [&track](qlonglong at) {
        const QDBusMessage r =
            call(kPlayer, "SetPosition",
                 {QVariant::fromValue(QDBusObjectPath(track)), QVariant::fromValue(at)});
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    };
    auto position = [] { return property(kPlayer, "Position").toLongLong(); };
    set_position(2'000'000);
    EXPECT_GE(position(), 2'000'000 - 20'000);
    EXPECT_LT(position(), 2'980'000);
    set_position(2'980'001);  // past the end: stays where it plays
    EXPECT_LT(position(), 2'980'000);
    set_position(10'000'000);
    EXPECT_LT(position(), 2'980'000);
    set_position(2'980'000);  // the end itself
    EXPECT_GE(position(), 2'980'000 - 20'000);
}

// The device's samples as SDL's disk driver wrote them, 16-bit.
std::vector<std::int16_t> device_samples(const std::string& path) {
    const std::vector<std::uint8_t> bytes = read_file(path);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// A sawtooth on voice 1 at full volume from the init call on; play: RTS.
std::vector<std::uint8_t> saw_tune() {
    PsidBuilder b;
    b.load_address = 0x1000;
    b.init = 0x1000;
    b.play = 0x1018;
    b.data = {0xA9, 0x0F, 0x8D, 0x18, 0xD4, 0xA9, 0x20, 0x8D, 0x01, 0xD4, 0xA9,
              0xF0, 0x8D, 0x06, 0xD4, 0xA9, 0x21, 0x8D, 0x04, 0xD4, 0x60};
    b.data.resize(0x20, 0xEA);
    b.data[0x18] = 0x60;
    return b.bytes();
}

// Plays the tune through SDL's disk driver until the device has taken
// `samples` of it after its leading silence; the device's samples from the
// first that is not silent.
std::vector<std::int16_t> play_to_device(const std::string& tune, const std::string& raw,
                                         std::size_t samples) {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    theDlg.OpenFile(tune);
    std::vector<std::int16_t> heard;
    settle_until([&] {
        heard = device_samples(raw);
        const auto first =
            std::find_if(heard.begin(), heard.end(), [](std::int16_t s) { return s != 0; });
        return heard.end() - first >= static_cast<std::ptrdiff_t>(samples);
    });
    player("Stop");
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    heard = device_samples(raw);
    heard.erase(heard.begin(),
                std::find_if(heard.begin(), heard.end(), [](std::int16_t s) { return s != 0; }));
    return heard;
}

// Volume scales what the device plays: at 1 as loud as zirpel-cli renders
// the tune, at 0.5 half as loud, at 0 silence. Out of range, it is the
// nearest end.
TEST_F(MprisTest, VolumeScalesTheSoundOnItsWayToTheDevice) {
    const std::string tune = dir_.write("saw.sid", saw_tune());
    const std::string wav = dir_.file("saw.wav");
    const ProcessResult rendered =
        run_process(ZIRPEL_CLI, {"render", tune, "-o", wav, "--seconds", "2", "--no-config"});
    ASSERT_EQ(rendered.exit_code, 0) << rendered.err;
    std::vector<std::int16_t> engine = device_samples(wav);
    engine.erase(engine.begin(), engine.begin() + 22);  // the 44-byte header
    engine.erase(engine.begin(),
                 std::find_if(engine.begin(), engine.end(), [](std::int16_t s) { return s != 0; }));
    ASSERT_GT(engine.size(), 44100u);
    auto peak = [](const std::vector<std::int16_t>& s, std::size_t n) {
        int p = 0;
        for (std::size_t i = 0; i < std::min(n, s.size()); ++i) p = std::max(p, std::abs(s[i]));
        return p;
    };
    const int loudest = peak(engine, 22050);
    ASSERT_GT(loudest, 1000);

    auto set_volume = [](double v) {
        const QDBusMessage r =
            call("org.freedesktop.DBus.Properties", "Set",
                 {kPlayer, "Volume", QVariant::fromValue(QDBusVariant(QVariant(v)))});
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        return property(kPlayer, "Volume").toDouble();
    };
    EXPECT_EQ(property(kPlayer, "Volume").toDouble(), 1.0);

    // At 1 as loud as the engine renders it. (Not sample for sample: the
    // synthesiser's output stage carries a level over from the tunes played
    // before in this process, which a fresh render does not have.)
    std::vector<std::int16_t> heard = play_to_device(tune, dir_.file("full.raw"), 22050);
    ASSERT_GE(heard.size(), 22050u);
    EXPECT_GE(peak(heard, 22050), loudest * 98 / 100);
    EXPECT_LE(peak(heard, 22050), loudest * 102 / 100);

    EXPECT_EQ(set_volume(0.5), 0.5);
    heard = play_to_device(tune, dir_.file("half.raw"), 22050);
    EXPECT_GE(peak(heard, 22050), loudest * 45 / 100);
    EXPECT_LE(peak(heard, 22050), loudest * 55 / 100);

    EXPECT_EQ(set_volume(0.0), 0.0);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    const std::string silent = dir_.file("silent.raw");
    ::setenv("SDL_DISKAUDIOFILE", silent.c_str(), 1);
    theDlg.OpenFile(tune);
    ASSERT_TRUE(settle_until([&] { return device_samples(silent).size() >= 44100; }));
    player("Stop");
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EQ(peak(device_samples(silent), 44100), 0);

    EXPECT_EQ(set_volume(-0.5), 0.0);
    EXPECT_EQ(set_volume(3.0), 1.0);
}

// Position is where the sound is: never ahead of the samples the device
// has taken (SDL's disk driver writes each of its buffers, 1024 samples,
// just after taking it), though the render thread keeps up to a whole
// buffer of 14112 samples rendered ahead.
TEST_F(MprisTest, PositionDoesNotRunAheadOfTheSound) {
    const std::string tune = dir_.write("saw.sid", saw_tune());
    const std::string raw = dir_.file("device.raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    theDlg.OpenFile(tune);
    int checked = 0;
    for (int i = 0; i < 40; ++i) {
        settle(std::chrono::milliseconds(25));
        const qlonglong position = property(kPlayer, "Position").toLongLong();
        std::vector<std::int16_t> taken = device_samples(raw);
        const auto first =
            std::find_if(taken.begin(), taken.end(), [](std::int16_t s) { return s != 0; });
        const std::int64_t played = taken.end() - first;  // of the tune
        if (played == 0) continue;
        ++checked;
        EXPECT_LE(samples_from_micros(position), played + 4096)
            << "position " << position << " us, the device took " << played << " samples";
    }
    EXPECT_GT(checked, 10);
    player("Stop");
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// Desktops learn of changes from PropertiesChanged, not by asking.
TEST_F(MprisTest, ChangesAreAnnounced) {
    ChangeRecorder recorder;
    ASSERT_TRUE(client().connect(kMprisBusName, kMprisPath, "org.freedesktop.DBus.Properties",
                                 "PropertiesChanged", &recorder,
                                 SLOT(changed(QString, QVariantMap, QStringList))));
    auto wait_for = [&recorder](const char* key) {
        QVariantMap found;
        settle_until([&] {
            for (const QVariantMap& c : recorder.changes) {
                if (c.contains(key)) {
                    found = c;
                    return true;
                }
            }
            return false;
        });
        return found;
    };
    theDlg.OpenFile(tune_);
    EXPECT_EQ(wait_for("PlaybackStatus").value("PlaybackStatus").toString(), "Playing");
    const QVariantMap opened = wait_for("Metadata");
    ASSERT_TRUE(opened.contains("Metadata"));
    EXPECT_EQ(qdbus_cast<QVariantMap>(opened.value("Metadata").value<QDBusArgument>())
                  .value("xesam:title")
                  .toString(),
              "Golden Tune");

    recorder.changes.clear();
    qobject_cast<QAbstractButton*>(theDlg.GetDlgItem(IDC_PLAY))->click();  // the mouse, not the bus
    EXPECT_EQ(wait_for("PlaybackStatus").value("PlaybackStatus").toString(), "Paused");

    recorder.changes.clear();
    player("Next");
    const QVariantMap next = wait_for("Metadata");
    EXPECT_EQ(qdbus_cast<QVariantMap>(next.value("Metadata").value<QDBusArgument>())
                  .value("xesam:trackNumber")
                  .toInt(),
              3);
    EXPECT_FALSE(wait_for("CanGoNext").value("CanGoNext").toBool());
    client().disconnect(kMprisBusName, kMprisPath, "org.freedesktop.DBus.Properties",
                        "PropertiesChanged", &recorder,
                        SLOT(changed(QString, QVariantMap, QStringList)));
}

// The subsong's length reaches the bus as mpris:length once it is known:
// from a scan of the tune, on a thread of its own, or from the song-length
// database in the collection's layout above the tune; not at all when the
// tune makes no sound.
TEST_F(MprisTest, LengthOnceKnownIsAnnounced) {
    ChangeRecorder recorder;
    ASSERT_TRUE(client().connect(kMprisBusName, kMprisPath, "org.freedesktop.DBus.Properties",
                                 "PropertiesChanged", &recorder,
                                 SLOT(changed(QString, QVariantMap, QStringList))));
    auto announced_length = [&recorder]() -> qlonglong {
        qlonglong length = -1;
        settle_until([&] {
            for (const QVariantMap& c : recorder.changes) {
                const QVariantMap m =
                    qdbus_cast<QVariantMap>(c.value("Metadata").value<QDBusArgument>());
                if (m.contains("mpris:length")) {
                    length = m.value("mpris:length").toLongLong();
                    return true;
                }
            }
            return false;
        });
        return length;
    };
    // Loop from call 50 for 100 calls: the second pass at 2.98 s.
    const std::string looping = dir_.write("loop.sid", looping_tune(50, 100));
    theDlg.OpenFile(looping);
    EXPECT_EQ(announced_length(), 2'980'000);
    EXPECT_EQ(metadata().value("mpris:length").toLongLong(), 2'980'000);

    // The same tune under a collection's database: its length wins.
    TempDir collection;
    std::filesystem::create_directories(collection.path() / "MUSICIANS");
    std::filesystem::create_directories(collection.path() / "DOCUMENTS");
    const std::string listed = collection.write("MUSICIANS/loop.sid", read_file(looping));
    const std::string md5 = md5_file_hex(listed);
    const std::string db = "[Database]\n; /MUSICIANS/loop.sid\n" + md5 + "=1:23.5\n";
    collection.write("DOCUMENTS/Songlengths.md5", std::vector<std::uint8_t>(db.begin(), db.end()));
    recorder.changes.clear();
    theDlg.OpenFile(listed);
    EXPECT_EQ(announced_length(), 83'500'000);

    // Silent from the start: no length.
    theDlg.OpenFile(tune_);
    settle(std::chrono::milliseconds(300));
    EXPECT_FALSE(metadata().contains("mpris:length"));
    client().disconnect(kMprisBusName, kMprisPath, "org.freedesktop.DBus.Properties",
                        "PropertiesChanged", &recorder,
                        SLOT(changed(QString, QVariantMap, QStringList)));
}

// A track the dialog has left before its length came: the scan under way
// for it is cancelled, and what comes for it is not announced; the length
// of the track that plays now is.
TEST_F(MprisTest, ALengthComesForTheTrackThatPlaysNotForOneLeft) {
    LengthReports reports;
    ChangeRecorder recorder;
    ASSERT_TRUE(client().connect(kMprisBusName, kMprisPath, "org.freedesktop.DBus.Properties",
                                 "PropertiesChanged", &recorder,
                                 SLOT(changed(QString, QVariantMap, QStringList))));
    auto announced = [&recorder] {
        std::vector<QVariantMap> metadata;
        for (const QVariantMap& c : recorder.changes) {
            if (c.contains("Metadata")) {
                metadata.push_back(
                    qdbus_cast<QVariantMap>(c.value("Metadata").value<QDBusArgument>()));
            }
        }
        return metadata;
    };
    auto track_of = [](const QVariantMap& m) {
        return m.value("mpris:trackid").value<QDBusObjectPath>().path();
    };
    // Its length announced for the track, once it comes (-1 if it never does).
    auto length_announced_for = [&](const QString& track) -> qlonglong {
        for (int i = 0; i < 20000; ++i) {
            for (const QVariantMap& m : announced()) {
                if (track_of(m) == track && m.contains("mpris:length"))
                    return m.value("mpris:length").toLongLong();
            }
            settle(std::chrono::milliseconds(5));
        }
        return -1;
    };
    // Loop from call 50 for 100 calls: the second pass at 2.98 s.
    const std::string looping = dir_.write("loop.sid", looping_tune(50, 100));

    struct Case {
        const char* name;
        // The track left: a scan that runs long, or a length that comes at
        // once from the database (after the dialog has moved on).
        bool scanned;
    };
    for (const Case& c : {Case{"a long scan", true}, Case{"the database", false}}) {
        SCOPED_TRACE(c.name);
        TempDir collection;
        std::string left;
        if (c.scanned) {
            left = collection.write("slow.sid", slow_tune());
        } else {
            std::filesystem::create_directories(collection.path() / "MUSICIANS");
            std::filesystem::create_directories(collection.path() / "DOCUMENTS");
            left = collection.write("MUSICIANS/loop.sid", looping_tune(50, 120));
            const std::string db =
                "[Database]\n; /MUSICIANS/loop.sid\n" + md5_file_hex(left) + "=1:23.5\n";
            collection.write("DOCUMENTS/Songlengths.md5",
                             std::vector<std::uint8_t>(db.begin(), db.end()));
        }
        recorder.changes.clear();
        theDlg.OpenFile(left);
        // The scan under way, or the database's answer found but not yet
        // delivered: this thread's event loop has not run since.
        const auto stage =
            c.scanned ? LengthReports::Stage::Started : LengthReports::Stage::Finished;
        ASSERT_TRUE(reports.wait_for(left, stage));
        theDlg.OpenFile(looping);
        const QString track = track_of(metadata());
        EXPECT_EQ(length_announced_for(track), 2'980'000);
        EXPECT_EQ(metadata().value("mpris:length").toLongLong(), 2'980'000);

        const auto done = reports.wait_for(left, LengthReports::Stage::Finished);
        ASSERT_TRUE(done);
        // The scan stopped long before its 10 minutes; the database's
        // length was found, and had to be dropped.
        EXPECT_EQ(done->cancelled, c.scanned);
        if (c.scanned) {
            EXPECT_LT(done->calls_scanned, kSlowTuneCalls / 2);
        }
        // The worker answers in turn: what came for the track left came
        // before the length of the one that plays.
        for (const QVariantMap& m : announced()) {
            if (!m.contains("mpris:length")) continue;
            EXPECT_EQ(track_of(m), track);
            EXPECT_EQ(m.value("mpris:length").toLongLong(), 2'980'000);
        }
    }
    client().disconnect(kMprisBusName, kMprisPath, "org.freedesktop.DBus.Properties",
                        "PropertiesChanged", &recorder,
                        SLOT(changed(QString, QVariantMap, QStringList)));
}

// Closing the dialog while a long scan runs stops the scan: the end waits
// for the worker, which has stopped, cancelled, well short of the scan. So
// for a tune whose every play call runs to its bound: well short of the
// calls its budget of work would let it run.
TEST_F(MprisTest, ClosingTheDialogCancelsTheScanUnderWay) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int64_t calls;  // what the scan would run
    } tunes[] = {
        {"slow.sid", slow_tune(), kSlowTuneCalls},
        {"hostile.sid", hostile_tune(), kScanCycleBudget / kPlayCycleBound},
    };
    for (const auto& t : tunes) {
        SCOPED_TRACE(t.name);
        if (theDlg.window() == nullptr) {
            ASSERT_TRUE(theDlg.Create());
        }
        LengthReports reports;
        const std::string path = dir_.write(t.name, t.bytes);
        theDlg.OpenFile(path);
        ASSERT_TRUE(reports.wait_for(path, LengthReports::Stage::Started));
        theDlg.DestroyWindow();
        // No waiting: the dialog's end has waited for the worker's.
        const auto done = reports.now(path, LengthReports::Stage::Finished);
        ASSERT_TRUE(done);
        EXPECT_TRUE(done->cancelled);
        EXPECT_LT(done->calls_scanned, t.calls / 2);
    }
}

// The length and the seeks follow the dialog's settings: a tune of speed
// byte 1 lasts as the PSID format paces it once that entry is ticked, and a
// seek leaves the playing engine on the chosen processor and pacing.
TEST_F(MprisTest, LengthAndSeeksFollowTheProcessorAndPacingChosen) {
    std::vector<std::uint8_t> bytes = looping_tune(50, 100);  // 149 calls
    bytes[0x15] = 1;                                          // speed field 1
    const std::string tune = dir_.write("speed1.sid", bytes);
    auto length_when_known = [] {
        qlonglong length = -1;
        settle_until([&] {
            const QVariantMap m = metadata();
            if (m.contains("mpris:length")) length = m.value("mpris:length").toLongLong();
            return length >= 0;
        });
        return length;
    };
    theDlg.OpenFile(tune);
    EXPECT_EQ(length_when_known(), 1'490'000);  // 100 calls a second

    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_NMOS_CPU, 0);
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_PSID_PACING, 0);
    player("Play");
    ASSERT_EQ(status(), "Playing");
    // One call per 0x4025 + 1 = 16422 cycles of the 985248 Hz clock:
    // 149 x 16422 / 985248 s = 2.483515 s.
    EXPECT_NEAR(length_when_known(), 2'483'515, 100);

    const QString track = metadata().value("mpris:trackid").value<QDBusObjectPath>().path();
    const QDBusMessage r = call(
        kPlayer, "SetPosition",
        {QVariant::fromValue(QDBusObjectPath(track)), QVariant::fromValue(qlonglong{2'000'000})});
    EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    {
        EngineLock lock(engine_mutex());
        EXPECT_GE(engine_position(player_engine()), 2 * 44100 - 882);
        EXPECT_EQ(player_engine().settings().cpu, CpuKind::Nmos);
        EXPECT_EQ(player_engine().settings().pacing, Pacing::Psid);
        EXPECT_EQ(player_engine().pacer.period, 48'172'480);  // 16422 cycles, in 1/65536 samples
    }
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_NMOS_CPU, 0);
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_PSID_PACING, 0);
}

// Quit ends the dialog as the close box does: playback stops first.
TEST_F(MprisTest, QuitEndsTheDialog) {
    theDlg.OpenFile(tune_);
    const int started = inits();
    EXPECT_EQ(call(kRoot, "Quit").type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(settle_until([] { return !theDlg.window()->isVisible(); }));
    EXPECT_EQ(transport_state(), TransportState::Stopped);
    EXPECT_FALSE(playback_threads_running());
    EXPECT_EQ(inits(), started + 1);  // the close path's init call
}

// While the dialog shows a box, the bus does not move the player behind it.
TEST_F(MprisTest, CommandsWaitForAnOpenBox) {
    theDlg.OpenFile(tune_);
    QString seen_status;
    bool box = false;
    QTimer::singleShot(20, [&] {
        box = QApplication::activeModalWidget() != nullptr;
        player("Stop");
        seen_status = status();
        qobject_cast<QMessageBox*>(QApplication::activeModalWidget())
            ->button(QMessageBox::Ok)
            ->click();
    });
    theDlg.OpenFile(dir_.write("Short.sid", std::vector<std::uint8_t>(21, 0x50)));  // the box
    EXPECT_TRUE(box);
    EXPECT_EQ(seen_status, "Playing");
    player("Stop");
    EXPECT_EQ(status(), "Stopped");
}

// A second player on the same bus takes an instance name.
TEST_F(MprisTest, ASecondPlayerTakesAnInstanceName) {
    theDlg.DestroyWindow();
    EXPECT_FALSE(client().interface()->isServiceRegistered(kMprisBusName).value());
    ASSERT_TRUE(client().registerService(kMprisBusName));
    ASSERT_TRUE(theDlg.Create());
    const QString instance = QString(kMprisBusName) + ".instance" + QString::number(::getpid());
    EXPECT_EQ(theDlg.mpris()->bus_name(), instance);
    EXPECT_TRUE(client().interface()->isServiceRegistered(instance).value());
    EXPECT_EQ(call("org.freedesktop.DBus.Properties", "Get", {kPlayer, "PlaybackStatus"}, instance)
                  .arguments()
                  .value(0)
                  .value<QDBusVariant>()
                  .variant()
                  .toString(),
              "Stopped");
    client().unregisterService(kMprisBusName);
    theDlg.DestroyWindow();
    EXPECT_FALSE(client().interface()->isServiceRegistered(instance).value());
}

}  // namespace
}  // namespace zirpel::test

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no bus.
    const bool listing = ::testing::GTEST_FLAG(list_tests);
    if (!listing) {
        zirpel::test::bus = new zirpel::test::PrivateBus;
        zirpel::test::bus_address = zirpel::test::bus->address();
    }
    if (!zirpel::test::bus_address.empty())
        ::setenv("DBUS_SESSION_BUS_ADDRESS", zirpel::test::bus_address.c_str(), 1);
    int result = 0;
    {
        QApplication app(argc, argv);
        afx::register_dialog_font();
        zirpel::ui::register_resources();
        result = RUN_ALL_TESTS();
    }
    delete zirpel::test::bus;
    return result;
}

#include "mpris_test.moc"

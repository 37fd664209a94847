// The main dialog and the About box driven as a user drives them: clicks,
// keys, the file dialog and the message boxes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "cli/multi_sid_fixture.h"
#include "cpu/cpu.h"
#include "engine/engine.h"
#include "engine/pacing.h"
#include "engine/psid_fixture.h"
#include "engine/tune.h"
#include "length/length_tunes.h"
#include "length/md5.h"
#include "length/short_subsongs.h"
#include "output/engine_lock.h"
#include "output/port_access_fakes.h"
#include "output/transport.h"
#include "platform/port_output.h"
#include "run_process.h"
#include "sid/tone_periods.h"
#include "test_files.h"
#include "ui/player_app.h"
#include "ui/resource.h"
#include "ui/resources.h"
#include "ui/settle.h"

// Failures show the text, not its code units.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace zirpel::test {
namespace {

using namespace zirpel::ui;

// Init counts its calls at $0500; play counts at $0502.
std::vector<std::uint8_t> tune_bytes(std::uint16_t load, std::uint16_t init, std::uint16_t play,
                                     std::uint16_t songs, std::uint16_t start) {
    PsidBuilder b;
    b.load_address = load;
    b.init = init;
    b.play = play;
    b.songs = songs;
    b.start = start;
    b.data.assign(0x40, 0xEA);
    const std::uint8_t init_code[] = {0xEE, 0x00, 0x05, 0x60};  // INC $0500, RTS
    const std::uint8_t play_code[] = {0xEE, 0x02, 0x05, 0x60};  // INC $0502, RTS
    std::copy(std::begin(init_code), std::end(init_code), b.data.begin() + (init - load));
    if (play != 0)
        std::copy(std::begin(play_code), std::end(play_code), b.data.begin() + (play - load));
    return b.bytes();
}

// Acts on the next modal window of type T that opens, from inside its modal
// loop.
template <typename T = QWidget>
void when_modal(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget* w = QApplication::activeModalWidget();
        if (w == nullptr || w == theDlg.window() || qobject_cast<T*>(w) == nullptr) return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start(5);
}

// Picks the file in the next file dialog as a user typing its whole path
// would. The dialog's list fills from a thread of its own: a row it shows
// selected may still be the file picked last time, and a selected row wins
// over what is typed, so the rows' selection is cleared first.
void choose_file(const std::string& path) {
    when_modal<QFileDialog>([path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
            view->clearSelection();
        }
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(path));
        static_cast<QDialog*>(dialog)->accept();
    });
}

// Closes the next message box and keeps what it said.
struct SeenBox {
    QString caption, text;
    int buttons = 0;
};
void answer_box(SeenBox& seen) {
    when_modal<QMessageBox>([&seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr) << w->metaObject()->className();
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.buttons = static_cast<int>(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    });
}

// The box for a file that cannot be a tune: the text, then the file and the
// reason the file check gives (zirpel-cli's words) on a second line.
std::string refusal(const std::string& path) {
    const Result<void> checked = tune_file_check(path);
    EXPECT_FALSE(checked) << path;
    EXPECT_FALSE(checked.error().empty());
    return "Die Datei kann nicht als SID-Datei gelesen werden.\n" + path + ": " + checked.error();
}

class PlayerDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        player_transport().set_card_ports(&ports_);
        transport_set_port_access(&grant);
        transport_set_output_mode(0);
        player_engine().tune = TuneInfo{};
        player_transport().state().store(TransportState::Stopped);
        // Each case keeps its settings in a folder of its own.
        ::setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
        ASSERT_TRUE(theDlg.Create());
        tune_ = dir_.write("Tune.sid", tune_bytes(0x0801, 0x0810, 0x0820, 3, 2));
    }
    void TearDown() override {
        transport_stop();
        QApplication::processEvents();
        theDlg.DestroyWindow();
        transport_set_front_end({});
        transport_set_port_access(nullptr);
        player_transport().set_card_ports(nullptr);
        transport_set_output_mode(0);
        set_player_cpu(CpuKind::Zirpel);
        set_player_pacing(Pacing::Zirpel);
        set_player_sid(SidChoice::Zirpel);
        set_player_mode(PlayMode::Zirpel);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    // Chooses an unticked check entry of the window menu from the context
    // menu, as a user does.
    static void choose_from_window_menu(int index, const char* text) {
        QTimer::singleShot(50, [index, text] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            QAction* entry = menu->actions().at(index);
            EXPECT_EQ(entry->text(), text);
            EXPECT_TRUE(entry->isCheckable());
            EXPECT_FALSE(entry->isChecked());
            entry->trigger();
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                theDlg.window()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(theDlg.window(), &event);
    }
    static QAbstractButton* button(int id) {
        return qobject_cast<QAbstractButton*>(theDlg.GetDlgItem(id));
    }
    static QString text(int id) {
        QWidget* w = theDlg.GetDlgItem(id);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
        return qobject_cast<QLabel*>(w)->text();
    }
    static int bar() {
        return qobject_cast<QProgressBar*>(theDlg.GetDlgItem(IDC_CPU_LOAD))->value();
    }
    static void click(int id) { button(id)->click(); }
    static QString caption() { return theDlg.window()->windowTitle(); }
    static int ram(std::uint16_t a) {
        EngineLock lock(engine_mutex());
        return player_engine().machine.ram.bytes[a];
    }
    static std::int64_t rendered_samples() {
        EngineLock lock(engine_mutex());
        return player_engine().pacer.samples;
    }
    void open_tune(const std::string& path) {
        choose_file(path);
        click(IDC_OPEN);
    }
    // Runs the events for a while, at least once however late this thread
    // comes back to it.
    TempDir dir_;
    std::string tune_;
    platform::RecordingPortOutput ports_;
};

TEST_F(PlayerDialogTest, StartsWithTheTemplatesTexts) {
    EXPECT_EQ(text(IDC_LOAD_ADDR), "$0000");
    EXPECT_EQ(text(IDC_INIT_ADDR), "$0000");
    EXPECT_EQ(text(IDC_PLAY_ADDR), "$0000");
    EXPECT_EQ(text(IDC_SUBSONG), "1 of 1");
    EXPECT_EQ(text(IDC_PLAY), "&Play");
    EXPECT_FALSE(qobject_cast<QCheckBox*>(button(IDC_HARDSID))->isChecked());
    EXPECT_EQ(caption().toStdString(), kPlayerDialog.caption);
    EXPECT_EQ(theDlg.window()->focusWidget(), button(IDC_OPEN));  // the first tab stop
    EXPECT_FALSE(theDlg.window()->windowIcon().isNull());
}

TEST_F(PlayerDialogTest, OpeningATuneShowsItAndPlaysIt) {
    open_tune(tune_);
    EXPECT_EQ(caption(), "Tune.sid - Zirpel v0.91");
    EXPECT_EQ(text(IDC_LOAD_ADDR), "$0801");
    EXPECT_EQ(text(IDC_INIT_ADDR), "$0810");
    EXPECT_EQ(text(IDC_PLAY_ADDR), "$0820");
    EXPECT_EQ(text(IDC_SUBSONG), "2 / 3");
    EXPECT_EQ(text(IDC_PLAY), "&Pause");
    EXPECT_NE(transport_state(), TransportState::Stopped);
    EXPECT_EQ(ram(0x0500), 1);

    // The CPU-load reports of the render thread reach the bar (the first
    // after the first half has played; the minute only guards against a hang).
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (bar() < 1 && std::chrono::steady_clock::now() < guard)
        settle(std::chrono::milliseconds(10));
    EXPECT_GE(bar(), 1);

    // Addresses with letters and zeros: $d400 and $0000.
    open_tune(dir_.write("Odd.sid", tune_bytes(0xD3F0, 0xD400, 0x0000, 1, 1)));
    EXPECT_EQ(caption(), "Odd.sid - Zirpel v0.91");
    EXPECT_EQ(text(IDC_INIT_ADDR), "$d400");
    EXPECT_EQ(text(IDC_PLAY_ADDR), "$0000");
    EXPECT_EQ(text(IDC_SUBSONG), "1 / 1");
}

TEST_F(PlayerDialogTest, PlayPausePlayAndStopWhilePaused) {
    open_tune(tune_);
    settle(std::chrono::milliseconds(300));
    click(IDC_PLAY);
    EXPECT_EQ(text(IDC_PLAY), "&Play");
    EXPECT_EQ(bar(), 0);
    EXPECT_EQ(transport_state(), TransportState::Paused);
    click(IDC_PLAY);
    EXPECT_EQ(text(IDC_PLAY), "&Pause");
    EXPECT_NE(transport_state(), TransportState::Paused);

    click(IDC_PLAY);  // paused again, then stopped
    click(IDC_STOP);
    EXPECT_EQ(text(IDC_PLAY), "&Play");
    EXPECT_EQ(bar(), 0);
    EXPECT_EQ(transport_state(), TransportState::Stopped);
    const int inits = ram(0x0500);
    click(IDC_PLAY);  // starts again from the init routine
    EXPECT_EQ(text(IDC_PLAY), "&Pause");
    EXPECT_EQ(ram(0x0500), inits + 1);
    click(IDC_STOP);
    click(IDC_STOP);  // stop while stopped: nothing
    EXPECT_EQ(text(IDC_PLAY), "&Play");
}

TEST_F(PlayerDialogTest, NextAtTheLastAndPreviousAtTheFirstChangeNothing) {
    open_tune(tune_);
    click(IDC_NEXT);
    EXPECT_EQ(text(IDC_SUBSONG), "3 / 3");
    const int inits = ram(0x0500);
    click(IDC_NEXT);
    EXPECT_EQ(text(IDC_SUBSONG), "3 / 3");
    EXPECT_EQ(ram(0x0500), inits);
    click(IDC_PREVIOUS);
    click(IDC_PREVIOUS);
    EXPECT_EQ(text(IDC_SUBSONG), "1 / 3");
    theDlg.m_lblSubsong.SetWindowText("marker");
    click(IDC_PREVIOUS);
    EXPECT_EQ(text(IDC_SUBSONG), "marker");  // not even the text is touched
    EXPECT_EQ(text(IDC_PLAY), "&Pause");     // and playback goes on
}

// Next and Previous start the subsong from its start: the position counts
// from 0 again, and what was rendered ahead of the one before is dropped.
TEST_F(PlayerDialogTest, NextAndPreviousStartThePositionAgain) {
    open_tune(tune_);
    for (const int id : {IDC_NEXT, IDC_PREVIOUS}) {
        SCOPED_TRACE(id);
        // Six halves rendered: the device has taken four of them; the minute
        // only guards against a hang.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (rendered_samples() < 6 * kHalfSamples && std::chrono::steady_clock::now() < guard)
            settle(std::chrono::milliseconds(5));
        ASSERT_GE(rendered_samples(), 6 * kHalfSamples);
        ASSERT_GE(player_transport().heard_position(), 2 * kHalfSamples);
        click(id);
        // The two halves of the new subsong, and what the device took since.
        EXPECT_LT(player_transport().heard_position(), 2 * kHalfSamples);
        EXPECT_LT(rendered_samples(), 4 * kHalfSamples);
    }
}

// "Alle Subsongs spielen", after the C64 entry, unticked at first: the
// tune plays on past its length until it is ticked; then each subsong goes
// on to the next at the end of its length (here the song-length database's
// in the collection's layout above the tune: 0.5 s each), and playback
// stops after the last. The setting is kept in the file.
TEST_F(PlayerDialogTest, AllSubsongsGoesOnAtEachEndAndStopsAfterTheLast) {
    const auto& items = theDlg.GetSystemMenu(afx::FALSE)->items();
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[7].text, "&Alle Subsongs spielen");
    EXPECT_TRUE(items[7].checkable);
    EXPECT_EQ(items[7].flags & afx::MF_CHECKED, 0u);

    const std::string tune = three_short_subsongs(dir_);
    theDlg.OpenFile(tune);
    ASSERT_EQ(text(IDC_SUBSONG), "1 / 3");
    // Unticked: past its 0.5 s, subsong 1 plays on (the minute guards a hang).
    auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (player_transport().heard_position() < 44100 && std::chrono::steady_clock::now() < guard)
        settle(std::chrono::milliseconds(5));
    ASSERT_GE(player_transport().heard_position(), 44100);
    EXPECT_EQ(text(IDC_SUBSONG), "1 / 3");
    EXPECT_EQ(transport_state(), TransportState::Playing);

    // Ticked: past its end already, subsong 1 gives way at once, and so on.
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_ALL_SONGS, 0);
    EXPECT_NE(items[7].flags & afx::MF_CHECKED, 0u);
    std::vector<std::string> seen;
    guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (transport_state() != TransportState::Stopped &&
           std::chrono::steady_clock::now() < guard) {
        settle(std::chrono::milliseconds(5));
        const std::string shown = text(IDC_SUBSONG).toStdString();
        if (seen.empty() || seen.back() != shown) seen.push_back(shown);
    }
    EXPECT_EQ(transport_state(), TransportState::Stopped);
    EXPECT_EQ(seen, (std::vector<std::string>{"1 / 3", "2 / 3", "3 / 3"}));
    EXPECT_EQ(text(IDC_PLAY), "&Play");
    const std::vector<std::uint8_t> conf = read_file(dir_.file("config/zirpel/zirpel.conf"));
    EXPECT_NE(std::string(conf.begin(), conf.end()).find("all-songs=yes\n"), std::string::npos);
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_ALL_SONGS, 0);  // as it was
    EXPECT_EQ(items[7].flags & afx::MF_CHECKED, 0u);
}

// Where the tune loops (a computed loop: no database lists it), "Alle
// Subsongs spielen" cuts it after one pass with a fade over the last 1.5 s:
// the device hears what render --seconds length --fade 1.5 writes, sample
// for sample, then silence; the playback stops after the last subsong.
TEST_F(PlayerDialogTest, AllSubsongsFadesOutWhereTheTuneLoops) {
    const std::string tune = dir_.write("loop.sid", looping_tune(50, 100));  // 2.98 s
    const std::string wav = dir_.file("faded.wav");
    const ProcessResult rendered = run_process(
        ZIRPEL_CLI,
        {"render", tune, "-o", wav, "--seconds", "length", "--fade", "1.5", "--no-config"});
    ASSERT_EQ(rendered.exit_code, 0) << rendered.err;
    const std::vector<std::uint8_t> wav_bytes = read_file(wav);
    std::vector<std::int16_t> faded((wav_bytes.size() - 44) / 2);
    std::memcpy(faded.data(), wav_bytes.data() + 44, faded.size() * 2);
    ASSERT_EQ(faded.size(), 131418u);

    const std::string raw = dir_.file("device.raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_ALL_SONGS, 0);
    theDlg.OpenFile(tune);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (transport_state() != TransportState::Stopped && std::chrono::steady_clock::now() < guard)
        settle(std::chrono::milliseconds(5));
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_ALL_SONGS, 0);  // as it was
    ASSERT_EQ(transport_state(), TransportState::Stopped);
    const std::vector<std::uint8_t> bytes = read_file(raw);
    std::vector<std::int16_t> device(bytes.size() / 2);
    if (!device.empty()) std::memcpy(device.data(), bytes.data(), device.size() * 2);
    std::size_t at = 0;
    while (at + faded.size() <= device.size() &&
           !std::equal(faded.begin(), faded.end(), device.begin() + static_cast<long>(at)))
        ++at;
    ASSERT_LE(at + faded.size(), device.size()) << "the faded render never reached the device";
    EXPECT_TRUE(std::all_of(device.begin() + static_cast<long>(at + faded.size()), device.end(),
                            [](std::int16_t v) { return v == 0; }));
    // The fade is what makes it: without it the render's last 1.5 s differ.
    const std::string plain = dir_.file("plain.wav");
    ASSERT_EQ(
        run_process(ZIRPEL_CLI, {"render", tune, "-o", plain, "--seconds", "length", "--no-config"})
            .exit_code,
        0);
    const std::vector<std::uint8_t> plain_bytes = read_file(plain);
    ASSERT_EQ(plain_bytes.size(), wav_bytes.size());
    EXPECT_TRUE(std::equal(plain_bytes.begin(), plain_bytes.end() - 2 * 66150, wav_bytes.begin()));
    EXPECT_FALSE(
        std::equal(plain_bytes.end() - 2 * 66150, plain_bytes.end(), wav_bytes.end() - 2 * 66150));
}

TEST_F(PlayerDialogTest, BeforeAnyOpenNextCountsTo21) {
    for (int i = 0; i < 25; ++i) click(IDC_NEXT);
    EXPECT_EQ(text(IDC_SUBSONG), "21 / 21");
    EXPECT_EQ(text(IDC_LOAD_ADDR), "$0000");  // the template's texts stay
    EXPECT_EQ(caption().toStdString(), kPlayerDialog.caption);
}

TEST_F(PlayerDialogTest, TickingTheCheckBoxStopsPlayback) {
    open_tune(tune_);
    click(IDC_HARDSID);
    EXPECT_EQ(text(IDC_PLAY), "&Play");
    EXPECT_EQ(transport_state(), TransportState::Stopped);
    EXPECT_TRUE(card_output(player_engine()));
    click(IDC_PLAY);  // the card path now
    EXPECT_EQ(text(IDC_PLAY), "&Pause");
    EXPECT_TRUE(playback_threads_running());
    click(IDC_HARDSID);
    EXPECT_EQ(text(IDC_PLAY), "&Play");
    EXPECT_FALSE(card_output(player_engine()));
}

TEST_F(PlayerDialogTest, RefusedCardPortsShowABoxAndUntickTheBox) {
    transport_set_port_access(&refuse);
    SeenBox seen;
    answer_box(seen);
    click(IDC_HARDSID);
    EXPECT_EQ(seen.caption, "Fehler");
    // The box's text, then the system's reason on a line of its own.
    EXPECT_EQ(seen.text, "Kein Zugriff auf die HardSID-Ports\nOperation not permitted");
    EXPECT_FALSE(qobject_cast<QCheckBox*>(button(IDC_HARDSID))->isChecked());
    EXPECT_FALSE(card_output(player_engine()));
}

// The file dialog offers the SID files as the template's filter names them,
// lower-case names too, and then every file.
TEST_F(PlayerDialogTest, TheFileDialogAsksForSidFiles) {
    TempDir folder;
    for (const char* name : {"lower.sid", "UPPER.SID", "Mixed.Sid", "notes.txt"})
        folder.write(name, tune_bytes(0x0801, 0x0810, 0x0820, 1, 1));
    QString title;
    QStringList filters;
    std::map<QString, QStringList> listed;  // per filter, the files shown
    when_modal<QFileDialog>([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        dialog->setDirectory(QString::fromStdString(folder.path().string()));
        auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
        ASSERT_NE(view, nullptr);
        // The dialog lists the folder from a thread of its own: until the
        // files are there (the minute guards against a hang).
        auto shown = [view] {
            QStringList names;
            const QModelIndex root = view->rootIndex();
            for (int r = 0; r < view->model()->rowCount(root); ++r)
                names << view->model()->index(r, 0, root).data().toString();
            names.sort();
            return names;
        };
        for (const QString& filter : filters) {
            dialog->selectNameFilter(filter);
            const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            const std::size_t want = filter.startsWith("Alle") ? 4 : 3;
            while (static_cast<std::size_t>(shown().size()) < want &&
                   std::chrono::steady_clock::now() < guard) {
                QApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            listed[filter] = shown();
        }
        dialog->reject();
    });
    click(IDC_OPEN);
    EXPECT_EQ(title, "Load SID-File");
    EXPECT_EQ(filters, (QStringList{"SID-Files (*.SID)", "Alle Dateien (*)"}));
    EXPECT_EQ(listed["SID-Files (*.SID)"], (QStringList{"Mixed.Sid", "UPPER.SID", "lower.sid"}));
    EXPECT_EQ(listed["Alle Dateien (*)"],
              (QStringList{"Mixed.Sid", "UPPER.SID", "lower.sid", "notes.txt"}));
}

// The program's file argument opens once the dialog runs, as Open does.
TEST_F(PlayerDialogTest, TheStartFileOpensAndPlaysOnceTheDialogRuns) {
    theDlg.DestroyWindow();
    theDlg.m_strStartFile = tune_;
    ASSERT_TRUE(theDlg.Create());
    theDlg.m_strStartFile.clear();
    EXPECT_EQ(caption().toStdString(), kPlayerDialog.caption);  // not before the loop runs
    settle(std::chrono::milliseconds(20));
    EXPECT_EQ(caption(), "Tune.sid - Zirpel v0.91");
    EXPECT_EQ(text(IDC_LOAD_ADDR), "$0801");
    EXPECT_EQ(text(IDC_SUBSONG), "2 / 3");
    EXPECT_EQ(text(IDC_PLAY), "&Pause");
    EXPECT_NE(transport_state(), TransportState::Stopped);
}

TEST_F(PlayerDialogTest, ARefusedStartFileGetsTheBox) {
    theDlg.DestroyWindow();
    const std::string readme =
        "# Zirpel\n\nZirpel plays Commodore 64 music on Linux. A PSID tune (`.sid`) carries\n"
        "the tune's own 6510 machine code; Zirpel loads it into an emulated 64 KiB\n"
        "machine, runs the tune's init routine once and its play routine 50 or 100\n"
        "times a second on an emulated 6510.\n";
    for (const std::string& bad :
         {dir_.write("Short.sid", std::vector<std::uint8_t>(21, 0x50)), dir_.file("Missing.sid"),
          dir_.path().string(),
          dir_.write("README.md", std::vector<std::uint8_t>(readme.begin(), readme.end()))}) {
        SCOPED_TRACE(bad);
        theDlg.m_strStartFile = bad;
        SeenBox seen;
        answer_box(seen);
        ASSERT_TRUE(theDlg.Create());
        theDlg.m_strStartFile.clear();
        settle(std::chrono::milliseconds(50));
        EXPECT_EQ(seen.caption, "Fehler");
        EXPECT_EQ(seen.text.toStdString(), refusal(bad));
        EXPECT_EQ(caption().toStdString(), kPlayerDialog.caption);
        EXPECT_EQ(text(IDC_PLAY), "&Play");
        EXPECT_EQ(transport_state(), TransportState::Stopped);
        theDlg.DestroyWindow();
    }
}

// Each kind of file the check refuses names itself and its reason in the
// box, as zirpel-cli does on its one line.
TEST_F(PlayerDialogTest, TheRefusalBoxNamesTheFileAndTheReason) {
    open_tune(tune_);
    const std::string text = "Dies ist keine SID-Datei, nur ein paar Worte.\n";
    struct Case {
        const char* name;
        std::string path;
        std::string cli_reason;  // what zirpel-cli info says after the name
    };
    const Case cases[] = {
        {"missing", dir_.file("Missing.sid"), std::strerror(ENOENT)},
        {"folder", dir_.path().string(), ""},
        {"short", dir_.write("Short.sid", std::vector<std::uint8_t>(21, 0x50)), ""},
        {"text", dir_.write("notes.txt", std::vector<std::uint8_t>(text.begin(), text.end())), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeenBox seen;
        answer_box(seen);
        theDlg.OpenFile(c.path);
        EXPECT_EQ(seen.text.toStdString(), refusal(c.path));
        // zirpel-cli's line: "zirpel-cli: PATH: REASON", the same reason.
        const ProcessResult cli = run_process(ZIRPEL_CLI, {"info", c.path});
        const std::string second = seen.text.toStdString().substr(seen.text.indexOf('\n') + 1);
        EXPECT_EQ(cli.err, "zirpel-cli: " + second + "\n");
        if (!c.cli_reason.empty()) {
            EXPECT_EQ(second, c.path + ": " + c.cli_reason);
        }
        EXPECT_EQ(caption(), "Tune.sid - Zirpel v0.91");  // the tune plays on
        EXPECT_NE(transport_state(), TransportState::Stopped);
    }
}

// A file manager's drop: local files open as Open does; other URLs are
// not taken.
TEST_F(PlayerDialogTest, ADroppedFileOpensAsOpenDoes) {
    auto drop = [](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(theDlg.window(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(theDlg.window(), &dropped);
        return dropped.isAccepted();
    };
    EXPECT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(tune_))}));
    EXPECT_EQ(caption(), "Tune.sid - Zirpel v0.91");
    EXPECT_EQ(text(IDC_INIT_ADDR), "$0810");
    EXPECT_EQ(text(IDC_PLAY), "&Pause");
    EXPECT_NE(transport_state(), TransportState::Stopped);

    EXPECT_FALSE(drop({QUrl("https://example.org/Other.sid")}));
    EXPECT_FALSE(drop({}));

    // A refused file: the box, and the tune plays on.
    SeenBox seen;
    answer_box(seen);
    const std::string bad = dir_.write("Broken.sid", std::vector<std::uint8_t>(21, 0x50));
    EXPECT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(bad))}));
    EXPECT_EQ(seen.text.toStdString(), refusal(bad));
    EXPECT_EQ(caption(), "Tune.sid - Zirpel v0.91");
    EXPECT_NE(transport_state(), TransportState::Stopped);

    // Several files: the first one.
    const std::string other = dir_.write("Other.sid", tune_bytes(0x0801, 0x0830, 0x0820, 1, 1));
    EXPECT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(other)),
                      QUrl::fromLocalFile(QString::fromStdString(tune_))}));
    EXPECT_EQ(caption(), "Other.sid - Zirpel v0.91");
    EXPECT_EQ(text(IDC_INIT_ADDR), "$0830");
}

// The tooltip a user sees when the mouse rests at a point of the dialog.
QString tooltip_at(const QPoint& at) {
    QWidget* window = theDlg.window();
    QWidget* w = window->childAt(at);
    if (w == nullptr) w = window;
    const QPoint local = w->mapFrom(window, at);
    QHelpEvent help(QEvent::ToolTip, local, w->mapToGlobal(local));
    QApplication::sendEvent(w, &help);
    // Without a tip on the widget or on a parent the event comes back ignored.
    const QString shown = help.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return shown;
}

// Title, author and released show as the tooltip of the Info group, of
// everything it frames and of the dialog around it; a file without the
// texts has none, and the next tune brings its own.
TEST_F(PlayerDialogTest, TheTunesTextsShowAsTooltips) {
    QWidget* group = nullptr;
    for (QWidget* w : theDlg.controls()) {
        if (auto* g = qobject_cast<QGroupBox*>(w); g != nullptr && g->title() == "Info") group = g;
    }
    ASSERT_NE(group, nullptr);
    const QRect r = group->geometry();
    const QPoint points[] = {r.center(), r.topLeft() + QPoint(4, 12),
                             r.bottomRight() - QPoint(4, 4),
                             theDlg.GetDlgItem(IDC_LOAD_ADDR)->geometry().center(),
                             theDlg.GetDlgItem(IDC_PLAY_ADDR)->geometry().center()};
    for (const QPoint& p : points) EXPECT_EQ(tooltip_at(p), "") << "before any Open";

    PsidBuilder b;    // "Golden Tune" by "Zirpel Tests", "2026 Zirpel"
    b.play = 0x1005;  // RTS: no opcode the player's own 6510 skips, so no hint
    const std::string golden = dir_.write("Golden.sid", b.bytes());
    theDlg.OpenFile(golden);
    EXPECT_EQ(caption(), "Golden.sid - Zirpel v0.91");  // the caption stays the file's name
    // The texts, then how the tune is played.
    const QString tip =
        "Title: Golden Tune\nAuthor: Zirpel Tests\nReleased: 2026 Zirpel\n"
        "CPU: zirpel, pacing: zirpel, chip: 6581 (software)";
    for (const QPoint& p : points) EXPECT_EQ(tooltip_at(p), tip) << p.x() << "," << p.y();
    EXPECT_EQ(group->toolTip(), tip);
    EXPECT_EQ(theDlg.window()->toolTip(), tip);

    // Latin-1 in the file, UTF-8 on the screen.
    std::vector<std::uint8_t> bytes = b.bytes();
    const char title[] = "Sch\xF6ne T\xF6ne";
    std::fill(bytes.begin() + 0x16, bytes.begin() + 0x36, 0);
    std::copy(title, title + sizeof title - 1, bytes.begin() + 0x16);
    theDlg.OpenFile(dir_.write("Latin.sid", bytes));
    EXPECT_TRUE(tooltip_at(points[0]).startsWith(QString::fromUtf8("Title: Schöne Töne\n")));

    // A version 1 file cut before its texts: none left from before, only
    // how it is played.
    PsidBuilder short_one;
    short_one.version = 1;
    short_one.data_offset = 0x16;
    short_one.play = 0x1005;
    theDlg.OpenFile(dir_.write("Bare.sid", short_one.bytes()));
    EXPECT_EQ(caption(), "Bare.sid - Zirpel v0.91");
    for (const QPoint& p : points)
        EXPECT_EQ(tooltip_at(p), "CPU: zirpel, pacing: zirpel, chip: 6581 (software)");
}

// A tune that the player's own 6510 plays differently from a real one, or
// that the PSID format paces otherwise, gets a hint in the caption and the
// tooltip, no box; it goes once the setting is on. The dialog and
// zirpel-cli info decide it the same way.
TEST_F(PlayerDialogTest, AHintNamesTheSettingThatPlaysTheTuneAsItAsks) {
    auto undocumented = [](std::vector<std::uint8_t> bytes) {
        // Init: SAX $0400, an undocumented store, before INC $0500, RTS.
        const std::uint8_t init[] = {0x8F, 0x00, 0x04, 0xEE, 0x00, 0x05, 0x60};
        std::copy(std::begin(init), std::end(init), bytes.end() - 0x40 + 0x0F);
        return bytes;
    };
    auto speed1 = [](std::vector<std::uint8_t> bytes) {
        bytes[0x15] = 1;
        return bytes;
    };
    const std::vector<std::uint8_t> plain = tune_bytes(0x0801, 0x0810, 0x0820, 2, 1);
    const QString cpu_tip = QString::fromUtf8(
        "Tipp: Das Stück nutzt undokumentierte Befehle, die die eigene 6510 überspringt; "
        "\"Echte 6510-Emulation\" im Fenstermenü spielt es wie ein echter 6510.");
    const QString pacing_tip = QString::fromUtf8(
        "Tipp: Das PSID-Format liest das Tempo dieses Stücks anders; \"Tempo nach PSID-Format\" "
        "im Fenstermenü spielt es so.");
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool cpu, pacing;
        const char* caption_hint;
    };
    const Case cases[] = {
        {"plain", plain, false, false, ""},
        {"undocumented", undocumented(plain), true, false, " - Tipp: echte 6510"},
        {"speed1", speed1(plain), false, true, " - Tipp: PSID-Tempo"},
        {"both", speed1(undocumented(plain)), true, true, " - Tipp: echte 6510, PSID-Tempo"},
    };
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir_.file("config")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir_.write(std::string(c.name) + ".sid", c.bytes);
        theDlg.OpenFile(file);
        const std::string name = std::string(c.name) + ".sid - Zirpel v0.91";
        EXPECT_EQ(caption().toStdString(), name + c.caption_hint);
        const QString tip = theDlg.window()->toolTip();
        EXPECT_EQ(tip.contains(cpu_tip), c.cpu) << tip.toStdString();
        EXPECT_EQ(tip.contains(pacing_tip), c.pacing) << tip.toStdString();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // no box
        const std::string info = run_process(ZIRPEL_CLI, {"info", file}, env).out;
        EXPECT_EQ(info.find("try --cpu nmos.") != std::string::npos, c.cpu) << info;
        EXPECT_EQ(info.find("--pacing psid plays it so.") != std::string::npos, c.pacing) << info;

        // With the settings the hints name, none is left, here or in info.
        if (c.cpu) theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_NMOS_CPU, 0);
        if (c.pacing) theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_PSID_PACING, 0);
        EXPECT_EQ(caption().toStdString(), name);
        EXPECT_FALSE(theDlg.window()->toolTip().contains("Tipp"));
        EXPECT_TRUE(
            theDlg.window()->toolTip().contains(QString("CPU: ") + (c.cpu ? "nmos" : "zirpel") +
                                                ", pacing: " + (c.pacing ? "psid" : "zirpel")));
        const std::string after = run_process(ZIRPEL_CLI, {"info", file}, env).out;
        EXPECT_EQ(after.find("try --cpu nmos."), std::string::npos) << after;
        EXPECT_EQ(after.find("--pacing psid plays it so."), std::string::npos) << after;
        if (c.cpu) theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_NMOS_CPU, 0);
        if (c.pacing) theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_PSID_PACING, 0);
    }
}

// The tooltip's line says the chip in use: the card once its box is ticked.
TEST_F(PlayerDialogTest, TheTooltipNamesTheChipInUse) {
    theDlg.OpenFile(tune_);
    EXPECT_TRUE(theDlg.window()->toolTip().endsWith("chip: 6581 (software)"));
    click(IDC_HARDSID);
    EXPECT_TRUE(theDlg.window()->toolTip().endsWith("chip: HardSID card"))
        << theDlg.window()->toolTip().toStdString();
    click(IDC_HARDSID);
    EXPECT_TRUE(theDlg.window()->toolTip().endsWith("chip: 6581 (software)"));
}

// A tune of two SIDs: the tooltip says which play; the card, which has one
// chip, gets the first SID's writes alone and the tooltip says so.
TEST_F(PlayerDialogTest, TheTooltipSaysWhichSidsPlayAndTheCardTakesTheFirst) {
    const std::string tune =
        dir_.write("Two.sid", multi_sid_tune({{0xD400, kFreqOne}, {0xD420, kFreqTwo}}, 0x42, 0));
    theDlg.OpenFile(tune);
    click(IDC_STOP);
    auto tip = [] { return theDlg.window()->toolTip().toStdString(); };
    EXPECT_NE(tip().find("chip: 6581 (software), SIDs: the first of 2"), std::string::npos)
        << tip();
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_C64_MODE, 0);
    EXPECT_NE(tip().find(", SIDs: 2 in stereo"), std::string::npos) << tip();
    click(IDC_HARDSID);
    EXPECT_NE(tip().find("chip: HardSID card (the first SID only)"), std::string::npos) << tip();
    ports_.clear();
    // Each write: the value to 0x300, then the register to 0x301.
    auto freq_hi_writes = [this] {
        std::vector<int> freq_hi;
        const auto writes = ports_.writes();
        for (std::size_t i = 1; i < writes.size(); ++i) {
            if (writes[i].port == 0x301 && writes[i].value == 1 && writes[i - 1].port == 0x300)
                freq_hi.push_back(writes[i - 1].value);
        }
        return freq_hi;
    };
    click(IDC_PLAY);
    EXPECT_TRUE(settle_until([&] { return !freq_hi_writes().empty(); }));
    click(IDC_STOP);
    const std::vector<int> freq_hi = freq_hi_writes();
    EXPECT_EQ(freq_hi, std::vector<int>{kFreqOne >> 8});
    click(IDC_HARDSID);
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_C64_MODE, 0);
}

TEST_F(PlayerDialogTest, ACancelledFileDialogChangesNothing) {
    open_tune(tune_);
    when_modal<QFileDialog>([](QWidget* w) { qobject_cast<QFileDialog*>(w)->reject(); });
    const int inits = ram(0x0500);
    click(IDC_OPEN);
    EXPECT_EQ(caption(), "Tune.sid - Zirpel v0.91");
    EXPECT_EQ(text(IDC_PLAY), "&Pause");
    EXPECT_NE(transport_state(), TransportState::Stopped);
    EXPECT_EQ(ram(0x0500), inits);
}

TEST_F(PlayerDialogTest, ARefusedFileShowsItsBoxAndChangesNothing) {
    open_tune(tune_);
    const std::string bad = dir_.write("Broken.sid", std::vector<std::uint8_t>(21, 0x50));
    SeenBox seen;
    choose_file(bad);
    answer_box(seen);
    click(IDC_OPEN);
    EXPECT_EQ(seen.caption, "Fehler");
    EXPECT_EQ(seen.text.toStdString(), refusal(bad));
    EXPECT_EQ(caption(), "Tune.sid - Zirpel v0.91");
    EXPECT_EQ(text(IDC_LOAD_ADDR), "$0801");
    EXPECT_EQ(text(IDC_PLAY), "&Pause");
    EXPECT_NE(transport_state(), TransportState::Stopped);
    EXPECT_EQ(player_engine().tune.init_address, 0x0810);
}

TEST_F(PlayerDialogTest, AStreamThatCannotOpenShowsTheBoxAndLeavesPlay) {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    SeenBox seen;
    answer_box(seen);
    open_tune(tune_);
    EXPECT_EQ(seen.caption, "Fehler");
    // The box's text, then SDL's reason on a line of its own.
    EXPECT_EQ(seen.text, "Fehler bei DirectSound\nAudio target 'no-such-driver' not available");
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_EQ(text(IDC_PLAY), "&Play");
    EXPECT_EQ(transport_state(), TransportState::Stopped);
    EXPECT_EQ(ram(0x0500), 0);  // no init routine ran
}

TEST(BoxText, TheReasonGoesOnASecondLineWhenThereIsOne) {
    EXPECT_EQ(with_reason("Fehler bei DirectSound", "No such device"),
              "Fehler bei DirectSound\nNo such device");
    EXPECT_EQ(with_reason("Fehler bei DirectSound", ""), "Fehler bei DirectSound");
}

// A play routine that never returns: the dialog keeps answering, and Stop
// waits for the call under way, not for the rest of the render thread's
// pass (8 calls of 20 ms each). The render thread reports the CPU load at
// the start of a pass and waits until this thread has shown it: while a
// report waits here, the render thread stands before the pass's first
// call. Another thread then holds the engine lock, so that call waits for
// it, until Stop has cleared `playing`.
TEST_F(PlayerDialogTest, StaysResponsiveWithAPlayRoutineThatNeverReturns) {
    // The dialog's reports, counted as they are posted and as they are shown.
    const FrontEnd dialogs = player_transport().front_end();
    auto posted = std::make_shared<std::atomic<int>>(0);
    auto shown = std::make_shared<int>(0);  // on this thread only
    FrontEnd counted = dialogs;
    counted.post = [posted, shown, post = dialogs.post](std::function<void()> fn) {
        posted->fetch_add(1);
        post([shown, fn = std::move(fn)] {
            ++*shown;
            fn();
        });
    };
    transport_set_front_end(counted);

    std::vector<std::uint8_t> bytes = tune_bytes(0x0801, 0x0810, 0x0820, 3, 1);
    const std::size_t play = bytes.size() - 0x40 + 0x1F;  // $0820 in the data
    bytes[play] = 0x4C;                                   // JMP $0820
    bytes[play + 1] = 0x20;
    bytes[play + 2] = 0x08;
    open_tune(dir_.write("Stuck.sid", bytes));
    EXPECT_EQ(text(IDC_PLAY), "&Pause");
    const int inits = ram(0x0500);
    click(IDC_NEXT);
    EXPECT_EQ(text(IDC_SUBSONG), "2 / 3");
    EXPECT_EQ(ram(0x0500), inits + 1);  // Next's init call ran between the play calls

    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a hang
    while (posted->load() == *shown && std::chrono::steady_clock::now() < guard) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(posted->load(), *shown) << "no report came";
    std::atomic<bool> held{false};
    std::int64_t calls = -1;
    std::thread holder([&held, &calls] {
        EngineLock lock(engine_mutex());
        calls = player_engine().pacer.calls;
        held.store(true);
        while (transport_state() != TransportState::Stopped) std::this_thread::yield();
    });
    while (!held.load()) std::this_thread::yield();
    click(IDC_STOP);
    holder.join();
    transport_set_front_end(dialogs);
    EXPECT_EQ(text(IDC_PLAY), "&Play");
    EXPECT_FALSE(playback_threads_running());
    EXPECT_EQ(calls % 8, 0);  // the render thread stood between passes
    // The pass's first call, had it begun before the stop; not its other 7.
    EXPECT_LE(player_engine().pacer.calls - calls, 1);
    EXPECT_EQ(player_engine().pacer.bound_hits, player_engine().pacer.calls);
}

TEST_F(PlayerDialogTest, TheBarShowsAFullBarAboveItsRange) {
    theDlg.m_progCpuLoad.SendMessage(afx::PBM_SETPOS, 250, 0);
    EXPECT_EQ(bar(), 100);
    theDlg.m_progCpuLoad.SendMessage(afx::PBM_SETPOS, 42, 0);
    EXPECT_EQ(bar(), 42);
}

// The width of the bar's fill as it was painted into the window's backing
// store: the columns of the bar's middle row that differ from its empty end.
int painted_fill_width() {
    QWidget* bar = theDlg.GetDlgItem(IDC_CPU_LOAD);
    const QPoint at = bar->mapTo(theDlg.window(), QPoint(0, 0));
    const QImage image =
        theDlg.window()
            ->screen()
            ->grabWindow(theDlg.window()->winId(), at.x(), at.y(), bar->width(), bar->height())
            .toImage();
    const int y = image.height() / 2;
    const QRgb empty = image.pixel(image.width() - 3, y);
    int width = 0;
    for (int x = 2; x < image.width() - 2; ++x) {
        if (image.pixel(x, y) != empty) ++width;
    }
    return width;
}

// Every report repaints the bar, small changes included: reports one or
// two apart give painted fills in the same order as the values.
TEST_F(PlayerDialogTest, TheBarRepaintsOnEveryReport) {
    settle(std::chrono::milliseconds(50));
    const int values[] = {11, 13, 12, 14, 21, 20, 11};
    std::vector<int> widths;
    for (const int v : values) {
        theDlg.m_progCpuLoad.SendMessage(afx::PBM_SETPOS, static_cast<afx::WPARAM>(v), 0);
        settle(std::chrono::milliseconds(30));
        widths.push_back(painted_fill_width());
    }
    for (std::size_t i = 1; i < widths.size(); ++i) {
        SCOPED_TRACE(testing::Message()
                     << "report " << i << ": " << values[i - 1] << " -> " << values[i]);
        EXPECT_EQ(widths[i] > widths[i - 1], values[i] > values[i - 1]);
        EXPECT_NE(widths[i], widths[i - 1]);
    }
    EXPECT_EQ(widths.front(), widths.back());  // the same value paints the same width
}

// The reports of a playing tune reach the painted bar.
TEST_F(PlayerDialogTest, ThePaintedBarFollowsThePlayback) {
    settle(std::chrono::milliseconds(50));
    const int idle = painted_fill_width();
    // A play routine that spends 1280 cycles in a loop: a load of about 32.
    std::vector<std::uint8_t> bytes = tune_bytes(0x0801, 0x0810, 0x0820, 1, 1);
    const std::uint8_t busy[] = {0xA2, 0x00, 0xCA, 0xD0, 0xFD, 0x60};  // LDX #0, DEX, BNE, RTS
    std::copy(std::begin(busy), std::end(busy), bytes.end() - 0x40 + 0x1F);
    open_tune(dir_.write("Busy.sid", bytes));
    // Until the reports show the busy loop's load; the minute only guards
    // against a hang.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((bar() < 20 || bar() > 60) && std::chrono::steady_clock::now() < end)
        settle(std::chrono::milliseconds(20));
    ASSERT_GE(bar(), 20);
    ASSERT_LE(bar(), 60);
    settle(std::chrono::milliseconds(30));
    EXPECT_GT(painted_fill_width(), idle);
    click(IDC_STOP);
    settle(std::chrono::milliseconds(30));
    EXPECT_EQ(painted_fill_width(), idle);
}

TEST_F(PlayerDialogTest, TheSystemMenuEndsWithTheAboutEntry) {
    const auto& items = theDlg.GetSystemMenu(afx::FALSE)->items();
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[0].id, afx::SC_MINIMIZE);
    EXPECT_EQ(items[1].id, afx::SC_CLOSE);
    EXPECT_EQ(items[2].flags, afx::MF_SEPARATOR);
    EXPECT_EQ(items[3].id, IDM_NMOS_CPU);
    EXPECT_EQ(items[4].id, IDM_PSID_PACING);
    EXPECT_EQ(items[5].id, IDM_CHIP_SID);
    EXPECT_EQ(items[6].id, IDM_C64_MODE);
    EXPECT_EQ(items[7].id, IDM_ALL_SONGS);
    EXPECT_EQ(items[8].id, IDM_ABOUTBOX);
    EXPECT_EQ(items[8].text, "Inf&o über Zirpel...");

    // Chosen from the context menu, it opens the About box; playback goes on.
    open_tune(tune_);
    QString seen;
    when_modal([&seen](QWidget* w) {
        seen = w->windowTitle();
        w->findChild<QPushButton*>()->click();  // OK
    });
    QTimer::singleShot(50, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        menu->actions().back()->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            theDlg.window()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(theDlg.window(), &event);
    EXPECT_EQ(seen, "Info über Zirpel");
    EXPECT_NE(transport_state(), TransportState::Stopped);
    EXPECT_EQ(text(IDC_PLAY), "&Pause");
}

// The processor switch below the separator: a check box, unticked at start;
// choosing it while a tune plays loads the tune again and plays the same
// subsong afresh at once, on the chosen 6510.
TEST_F(PlayerDialogTest, TheProcessorEntrySwitchesAndPlaysTheSubsongAfresh) {
    const auto& items = theDlg.GetSystemMenu(afx::FALSE)->items();
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[3].text, "Echte &6510-Emulation");
    EXPECT_TRUE(items[3].checkable);
    EXPECT_EQ(items[3].flags & afx::MF_CHECKED, 0u);
    EXPECT_EQ(player_engine().settings().cpu, CpuKind::Zirpel);

    open_tune(tune_);
    settle(std::chrono::milliseconds(60));
    ASSERT_NE(transport_state(), TransportState::Stopped);
    EXPECT_GT(ram(0x0502), 0);  // play calls ran

    choose_from_window_menu(3, "Echte &6510-Emulation");
    EXPECT_EQ(transport_state(), TransportState::Playing);
    EXPECT_EQ(text(IDC_PLAY), "&Pause");
    EXPECT_EQ(player_engine().settings().cpu, CpuKind::Nmos);
    EXPECT_NE(items[3].flags & afx::MF_CHECKED, 0u);
    EXPECT_EQ(text(IDC_SUBSONG), "2 / 3");

    // Reloaded (the counters are the file's zeros again) and played: init
    // and play ran on the NMOS 6510, whose return address is $FFFF.
    settle(std::chrono::milliseconds(60));
    EXPECT_EQ(ram(0x0500), 1);
    EXPECT_GT(ram(0x0502), 0);
    {
        EngineLock lock(engine_mutex());
        EXPECT_EQ(player_engine().machine.ram.bytes[0x01FE], 0xFF);
    }

    // And back.
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_NMOS_CPU, 0);
    EXPECT_EQ(transport_state(), TransportState::Playing);
    EXPECT_EQ(player_engine().settings().cpu, CpuKind::Zirpel);
    EXPECT_EQ(items[3].flags & afx::MF_CHECKED, 0u);
}

// The pacing switch: a check box, unticked at start. A tune of speed byte 1
// plays at 100 calls a second; with the entry ticked it plays as the PSID
// format reads the field, its subsong 1 on the CIA timer's default 60 Hz.
// Like the processor switch, it loads the tune again and plays it afresh.
TEST_F(PlayerDialogTest, ThePacingEntrySwitchesTheReadingOfTheSpeedField) {
    const auto& items = theDlg.GetSystemMenu(afx::FALSE)->items();
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[4].text, "Tempo nach &PSID-Format");
    EXPECT_TRUE(items[4].checkable);
    EXPECT_EQ(items[4].flags & afx::MF_CHECKED, 0u);

    std::vector<std::uint8_t> bytes = tune_bytes(0x0801, 0x0810, 0x0820, 2, 1);
    bytes[0x15] = 1;  // speed field 1
    open_tune(dir_.write("Speed1.sid", bytes));
    auto period = [] {
        EngineLock lock(engine_mutex());
        return player_engine().pacer.period;
    };
    settle(std::chrono::milliseconds(60));
    ASSERT_NE(transport_state(), TransportState::Stopped);
    EXPECT_EQ(period(), 441 * kSampleFraction);

    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_PSID_PACING, 0);
    EXPECT_EQ(transport_state(), TransportState::Playing);
    EXPECT_EQ(player_engine().settings().pacing, Pacing::Psid);
    EXPECT_NE(items[4].flags & afx::MF_CHECKED, 0u);
    settle(std::chrono::milliseconds(60));
    EXPECT_EQ(ram(0x0500), 1);  // reloaded, and init ran once
    EXPECT_GT(ram(0x0502), 0);
    EXPECT_EQ(period(), 48'172'480);  // 0x4025 + 1 = 16422 cycles, in 1/65536 samples
    click(IDC_NEXT);                  // subsong 2: bit 1 is clear
    // The render thread takes it up with the next half of the buffer (the
    // minute only guards against a hang). A VIC-II frame: 19,656 cycles of
    // 985,248 Hz, 57 659 132 in 1/65536 samples.
    const std::int64_t frame = 57'659'132;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (period() != frame && std::chrono::steady_clock::now() < end)
        settle(std::chrono::milliseconds(20));
    EXPECT_EQ(period(), frame);

    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_PSID_PACING, 0);
    EXPECT_EQ(player_engine().settings().pacing, Pacing::Zirpel);
    EXPECT_EQ(items[4].flags & afx::MF_CHECKED, 0u);
}

// The settings file of the case, as text.
std::string text_file(const std::string& path) {
    const std::vector<std::uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// Clicks OK in every message box that opens, keeping their texts, until it
// goes.
class BoxWatch {
  public:
    BoxWatch() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            texts.push_back(box->text());
            box->button(QMessageBox::Ok)->click();
        });
        timer_.start(5);
    }
    std::vector<QString> texts;

  private:
    QTimer timer_;
};

// Each setting of the window menu is kept in the settings file under the
// key of zirpel-cli's option, and is in force, ticked, when the dialog
// starts again; switched back, the file says so.
TEST_F(PlayerDialogTest, TheWindowMenusSettingsAreKeptForTheNextStart) {
    const std::string file = dir_.file("config/zirpel/zirpel.conf");
    struct Case {
        unsigned id;
        std::size_t item;
        const char* on;
        const char* off;
        bool (*in_force)();
    };
    const Case cases[] = {
        {IDM_NMOS_CPU, 3, "cpu=nmos", "cpu=zirpel",
         [] { return player_engine().settings().cpu == CpuKind::Nmos; }},
        {IDM_PSID_PACING, 4, "pacing=psid", "pacing=zirpel",
         [] { return player_engine().settings().pacing == Pacing::Psid; }},
        {IDM_CHIP_SID, 5, "sid=tune", "sid=zirpel",
         [] { return player_engine().settings().sid == SidChoice::Tune; }},
        {IDM_C64_MODE, 6, "mode=c64", "mode=zirpel",
         [] { return settings_are_mode(player_engine().settings(), PlayMode::C64); }},
    };
    // As a new run of the program starts: the engine's defaults, the dialog
    // made anew.
    auto restart = [] {
        theDlg.DestroyWindow();
        set_player_cpu(CpuKind::Zirpel);
        set_player_pacing(Pacing::Zirpel);
        set_player_sid(SidChoice::Zirpel);
        ASSERT_TRUE(theDlg.Create());
    };
    auto ticked = [](std::size_t item) {
        return (theDlg.GetSystemMenu(afx::FALSE)->items()[item].flags & afx::MF_CHECKED) != 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on);
        EXPECT_FALSE(c.in_force());
        theDlg.SendMessage(afx::WM_SYSCOMMAND, c.id, 0);
        EXPECT_NE(text_file(file).find(std::string(c.on) + "\n"), std::string::npos)
            << text_file(file);
        restart();
        EXPECT_TRUE(c.in_force());
        EXPECT_TRUE(ticked(c.item));
        theDlg.SendMessage(afx::WM_SYSCOMMAND, c.id, 0);
        EXPECT_NE(text_file(file).find(std::string(c.off) + "\n"), std::string::npos);
        restart();
        EXPECT_FALSE(c.in_force());
        EXPECT_FALSE(ticked(c.item));
    }
}

// A switch while a tune plays plays the same subsong afresh on the new
// setting at once; paused or stopped, the tune waits at that subsong for
// Play.
TEST_F(PlayerDialogTest, ASwitchKeepsTheSubsongAndPlaysOnlyWhatPlayed) {
    struct Case {
        const char* name;
        void (*before)();  // from playing subsong 3
        TransportState after;
        const char* button;
        int inits;  // the reloaded tune's init calls
    };
    const Case cases[] = {
        {"playing", [] {}, TransportState::Playing, "&Pause", 1},
        {"paused", [] { click(IDC_PLAY); }, TransportState::Stopped, "&Play", 0},
        {"stopped", [] { click(IDC_STOP); }, TransportState::Stopped, "&Play", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        theDlg.OpenFile(tune_);
        click(IDC_NEXT);
        ASSERT_EQ(text(IDC_SUBSONG), "3 / 3");
        c.before();
        theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_NMOS_CPU, 0);
        EXPECT_EQ(transport_state(), c.after);
        EXPECT_EQ(text(IDC_PLAY), c.button);
        EXPECT_EQ(text(IDC_SUBSONG), "3 / 3");
        EXPECT_EQ(player_engine().tune.current_song_index, 2);
        EXPECT_EQ(ram(0x0500), c.inits);
        if (c.after == TransportState::Stopped) {
            click(IDC_PLAY);  // the subsong it waited at
            EXPECT_EQ(text(IDC_SUBSONG), "3 / 3");
            EXPECT_EQ(ram(0x0500), 1);
            EngineLock lock(engine_mutex());
            EXPECT_EQ(player_engine().machine.ram.bytes[0x01FE], 0xFF);  // on the NMOS 6510
        }
        theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_NMOS_CPU, 0);  // back
    }
}

// What the file holds that the dialog does not take is named in one line
// and kept: a switch rewrites only its own key. QSettings reads what the
// dialog writes, and the dialog what QSettings writes.
TEST_F(PlayerDialogTest, ABrokenSettingsFileIsNamedAndKept) {
    theDlg.DestroyWindow();
    const std::string file = dir_.file("config/zirpel/zirpel.conf");
    std::filesystem::create_directories(dir_.file("config/zirpel"));
    const std::string before =
        "; kept as it is\n[General]\ncpu=6502\nvolume=3\npacing=psid\n[Other]\nx=1\n";
    dir_.write("config/zirpel/zirpel.conf",
               std::vector<std::uint8_t>(before.begin(), before.end()));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(theDlg.Create());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zirpel: " + file +
                  ": 'cpu=6502' takes zirpel or nmos (line 3); unknown key 'volume' (line 4); "
                  "unknown key 'Other/x' (line 7): ignored\n");
    EXPECT_EQ(player_engine().settings().cpu, CpuKind::Zirpel);  // the bad value: the default
    EXPECT_EQ(player_engine().settings().pacing, Pacing::Psid);  // what it says well holds
    EXPECT_EQ(text_file(file), before);                          // reading changes nothing

    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_NMOS_CPU, 0);
    EXPECT_EQ(text_file(file),
              "; kept as it is\n[General]\ncpu=nmos\nvolume=3\npacing=psid\n[Other]\nx=1\n");
    {
        QSettings read(QString::fromStdString(file), QSettings::IniFormat);
        EXPECT_EQ(read.value("cpu").toString(), "nmos");
        EXPECT_EQ(read.value("pacing").toString(), "psid");
        EXPECT_EQ(read.value("Other/x").toString(), "1");
    }

    // A file QSettings wrote afresh.
    theDlg.DestroyWindow();
    std::filesystem::remove(file);
    {
        QSettings written(QString::fromStdString(file), QSettings::IniFormat);
        written.setValue("cpu", "nmos");
        written.setValue("pacing", "zirpel");
        written.sync();
        ASSERT_EQ(written.status(), QSettings::NoError);
    }
    set_player_cpu(CpuKind::Zirpel);
    set_player_pacing(Pacing::Psid);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(theDlg.Create());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(player_engine().settings().cpu, CpuKind::Nmos);
    EXPECT_EQ(player_engine().settings().pacing, Pacing::Zirpel);
}

// A switch writes its key into what the file holds, in its [General]
// group, and leaves the rest; QSettings reads the result as the dialog
// meant it.
TEST_F(PlayerDialogTest, ASwitchWritesItsKeyIntoTheGeneralGroup) {
    const std::string file = dir_.file("config/zirpel/zirpel.conf");
    struct Case {
        const char* before;  // null: no file
        const char* after;
    };
    const Case cases[] = {
        {nullptr, "[General]\ncpu=nmos\n"},
        {"[Other]\nx=1\n", "[General]\ncpu=nmos\n\n[Other]\nx=1\n"},
        {"[General]\npacing=zirpel\n\n[Other]\nx=1\n",
         "[General]\npacing=zirpel\ncpu=nmos\n\n[Other]\nx=1\n"},
        {"; before any group\npacing=zirpel\n[Other]\nx=1\n",
         "; before any group\npacing=zirpel\ncpu=nmos\n[Other]\nx=1\n"},
        {"[General]\r\ncpu=zirpel\r\n", "[General]\ncpu=nmos\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before != nullptr ? c.before : "no file");
        theDlg.DestroyWindow();
        std::filesystem::remove(file);
        if (c.before != nullptr) {
            std::filesystem::create_directories(dir_.file("config/zirpel"));
            const std::string text = c.before;
            dir_.write("config/zirpel/zirpel.conf",
                       std::vector<std::uint8_t>(text.begin(), text.end()));
        }
        ASSERT_TRUE(theDlg.Create());
        theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_NMOS_CPU, 0);
        EXPECT_EQ(text_file(file), c.after);
        QSettings read(QString::fromStdString(file), QSettings::IniFormat);
        EXPECT_EQ(read.value("cpu").toString(), "nmos");
        if (std::string(c.after).find("[Other]") != std::string::npos) {
            EXPECT_EQ(read.value("Other/x").toString(), "1");
        }
        theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_NMOS_CPU, 0);  // back, for the next case
    }
}

// A file that cannot be written: one box, the first time, with the reason;
// the switches work all the same.
TEST_F(PlayerDialogTest, ASettingsFileThatCannotBeWrittenIsToldOnce) {
    theDlg.DestroyWindow();
    // A plain file where the folder should be: not even root can make it.
    const std::string blocker = dir_.write("blocker", {});
    ::setenv("XDG_CONFIG_HOME", (blocker + "/config").c_str(), 1);
    ASSERT_TRUE(theDlg.Create());
    BoxWatch boxes;
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_NMOS_CPU, 0);
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_PSID_PACING, 0);
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_NMOS_CPU, 0);
    ASSERT_EQ(boxes.texts.size(), 1u);
    const QStringList lines = boxes.texts[0].split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QString::fromUtf8("Die Einstellungen können nicht gespeichert werden."));
    EXPECT_TRUE(lines[1].contains(QString::fromStdString(blocker))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QString::fromUtf8(std::strerror(ENOTDIR))))
        << lines[1].toStdString();
    EXPECT_EQ(player_engine().settings().cpu, CpuKind::Zirpel);  // switched twice
    EXPECT_EQ(player_engine().settings().pacing, Pacing::Psid);
    EXPECT_TRUE(theDlg.window()->isVisible());
}

// The file the dialog writes is the one zirpel-cli reads its defaults from:
// the same keys, the same values.
TEST_F(PlayerDialogTest, ZirpelCliTakesTheSettingsTheDialogKept) {
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_NMOS_CPU, 0);
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_PSID_PACING, 0);
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir_.file("config")};
    const ProcessResult config = run_process(ZIRPEL_CLI, {"config"}, env);
    EXPECT_EQ(config.exit_code, 0) << config.err;
    EXPECT_EQ(config.out, "Settings file: " + dir_.file("config/zirpel/zirpel.conf") +
                              "\nmode=zirpel (default)\ncpu=nmos\npacing=psid\nsid=zirpel "
                              "(default)\nclock=pal (default)\nall-songs=no (default)\n");
    const ProcessResult info = run_process(ZIRPEL_CLI, {"info", tune_, "--json"}, env);
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("\"processor\":\"nmos\""), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"rule\":\"psid\""), std::string::npos) << info.out;
    // The command line still wins.
    const ProcessResult own =
        run_process(ZIRPEL_CLI, {"info", tune_, "--json", "--no-config"}, env);
    EXPECT_NE(own.out.find("\"processor\":\"zirpel\""), std::string::npos) << own.out;
}

// The chip switch below the pacing switch: a check box, unticked at start;
// choosing it while a tune plays plays the same subsong afresh at once,
// through the SID chip model as the model its header names, and keeps it in
// the settings file.
TEST_F(PlayerDialogTest, TheChipEntryPlaysTheTunesModelAtOnce) {
    const std::string file = dir_.file("config/zirpel/zirpel.conf");
    const auto& items = theDlg.GetSystemMenu(afx::FALSE)->items();
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[5].text, "Echter SID-&Klang");
    EXPECT_TRUE(items[5].checkable);
    EXPECT_EQ(items[5].flags & afx::MF_CHECKED, 0u);
    EXPECT_EQ(player_engine().settings().sid, SidChoice::Zirpel);

    open_tune(tune_);
    ASSERT_NE(transport_state(), TransportState::Stopped);
    EXPECT_TRUE(settle_until([] { return ram(0x0502) > 0; }));  // play calls ran

    choose_from_window_menu(5, "Echter SID-&Klang");
    EXPECT_EQ(transport_state(), TransportState::Playing);
    EXPECT_EQ(text(IDC_PLAY), "&Pause");
    EXPECT_EQ(player_engine().settings().sid, SidChoice::Tune);
    EXPECT_NE(items[5].flags & afx::MF_CHECKED, 0u);
    EXPECT_NE(text_file(file).find("sid=tune\n"), std::string::npos) << text_file(file);

    EXPECT_TRUE(settle_until([] {
        EngineLock lock(engine_mutex());
        const Engine& e = player_engine();
        return e.machine.ram.bytes[0x0502] > 0 && e.machine.sid.chip.samples > 0;
    }));
    {
        EngineLock lock(engine_mutex());
        EXPECT_TRUE(player_engine().machine.sid.chip_on);
    }

    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_CHIP_SID, 0);
    EXPECT_EQ(transport_state(), TransportState::Playing);
    EXPECT_EQ(player_engine().settings().sid, SidChoice::Zirpel);
    EXPECT_EQ(items[5].flags & afx::MF_CHECKED, 0u);
    EXPECT_NE(text_file(file).find("sid=zirpel\n"), std::string::npos);
}

// "Wie ein echter C64" below the chip entry ticks the processor, pacing and
// chip entries with it and sets every SID and the start-up state too; it
// shows ticked only while every one of them is on. Like the other switches it plays
// a playing subsong afresh at once and is kept in the settings file, with
// the keys of its settings.
TEST_F(PlayerDialogTest, TheC64EntryTicksTheOtherSwitchesWithIt) {
    const std::string file = dir_.file("config/zirpel/zirpel.conf");
    const auto& items = theDlg.GetSystemMenu(afx::FALSE)->items();
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[6].text, "Wie ein echter &C64");
    EXPECT_TRUE(items[6].checkable);
    auto ticks = [&items] {
        std::string t;
        for (std::size_t i = 3; i <= 6; ++i) t += (items[i].flags & afx::MF_CHECKED) ? '1' : '0';
        return t;  // processor, pacing, chip, C64
    };
    EXPECT_EQ(ticks(), "0000");

    open_tune(tune_);
    settle(std::chrono::milliseconds(60));
    ASSERT_EQ(transport_state(), TransportState::Playing);
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_C64_MODE, 0);
    EXPECT_EQ(transport_state(), TransportState::Playing);
    EXPECT_EQ(text(IDC_PLAY), "&Pause");
    EXPECT_EQ(ticks(), "1111");
    {
        const EngineSettings s = player_engine().settings();
        EXPECT_EQ(s.cpu, CpuKind::Nmos);
        EXPECT_EQ(s.pacing, Pacing::Psid);
        EXPECT_EQ(s.sid, SidChoice::Tune);
        EXPECT_TRUE(s.every_sid);
        EXPECT_TRUE(s.c64_startup);
    }
    for (const char* key : {"mode=c64\n", "cpu=nmos\n", "pacing=psid\n", "sid=tune\n"}) {
        EXPECT_NE(text_file(file).find(key), std::string::npos) << key << text_file(file);
    }
    settle(std::chrono::milliseconds(60));
    {
        EngineLock lock(engine_mutex());
        EXPECT_TRUE(player_engine().machine.sid.chip_on);  // the new setting plays
        EXPECT_GT(player_engine().machine.sid.chip.samples, 0);
    }

    // One switch off: the C64 entry unticks, the other switches and the mode's
    // own settings stay.
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_NMOS_CPU, 0);
    EXPECT_EQ(ticks(), "0110");
    EXPECT_TRUE(player_engine().settings().every_sid);
    EXPECT_TRUE(player_engine().settings().c64_startup);
    // Chosen then, it turns every switch on again; chosen once more, all off.
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_C64_MODE, 0);
    EXPECT_EQ(ticks(), "1111");
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_C64_MODE, 0);
    EXPECT_EQ(ticks(), "0000");
    EXPECT_EQ(player_engine().settings(),
              settings_in_mode(player_engine().settings(), PlayMode::Zirpel));
    EXPECT_FALSE(player_engine().settings().every_sid);
    EXPECT_FALSE(player_engine().settings().c64_startup);
    EXPECT_EQ(transport_state(), TransportState::Playing);
    for (const char* key : {"mode=zirpel\n", "cpu=zirpel\n", "pacing=zirpel\n", "sid=zirpel\n"}) {
        EXPECT_NE(text_file(file).find(key), std::string::npos) << key << text_file(file);
    }
}

// Played as a C64 plays it, a tune of two SIDs reaches the sound device in
// stereo: the first SID's pitch on the left, the second's on the right.
TEST_F(PlayerDialogTest, TheC64EntryPlaysTwoSidsInStereo) {
    const std::string tune =
        dir_.write("Two.sid", multi_sid_tune({{0xD400, kFreqOne}, {0xD420, kFreqTwo}}, 0x42, 0));
    const std::string raw = dir_.file("device.raw");
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_C64_MODE, 0);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    open_tune(tune);
    // A second and a half of frames of two; the minute only guards against a hang.
    const std::uintmax_t want = 66150u * 4;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code ec;
    while (std::filesystem::file_size(raw, ec) < want && std::chrono::steady_clock::now() < guard)
        settle(std::chrono::milliseconds(20));
    click(IDC_STOP);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::vector<std::uint8_t> bytes = read_file(raw);
    ASSERT_GE(bytes.size(), want);
    // The last second of it, channel by channel: rising passes through a
    // quarter of the peak after a fall below minus a quarter.
    auto periods = [&bytes](int c) {
        std::vector<double> x;
        for (std::size_t i = bytes.size() - 44100 * 4 + 2 * c; i + 1 < bytes.size(); i += 4) {
            x.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
        }
        return tone_periods(x);
    };
    EXPECT_NEAR(periods(0), sid_hz(kFreqOne), sid_hz(kFreqOne) * 0.03);
    EXPECT_NEAR(periods(1), sid_hz(kFreqTwo), sid_hz(kFreqTwo) * 0.03);
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_C64_MODE, 0);
}

TEST_F(PlayerDialogTest, CommandIdentifiers16To31OpenTheAboutBox) {
    for (afx::UINT id = 16; id <= 31; ++id) {
        QString seen;
        QString version;
        when_modal([&seen, &version](QWidget* w) {
            seen = w->windowTitle();
            for (QLabel* l : w->findChildren<QLabel*>()) {
                if (l->text() == "Zirpel v0.92") version = l->text();
            }
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(w, &esc);  // Esc ends it as OK does
        });
        theDlg.SendMessage(afx::WM_SYSCOMMAND, id, 0);
        EXPECT_EQ(seen, "Info über Zirpel") << id;
        EXPECT_EQ(version, "Zirpel v0.92");
    }
    EXPECT_TRUE(theDlg.window()->isVisible());
}

TEST_F(PlayerDialogTest, ClosingDuringPlaybackStopsAndRunsInitOnceMore) {
    open_tune(tune_);
    const int inits = ram(0x0500);
    theDlg.window()->close();  // the close box
    EXPECT_EQ(transport_state(), TransportState::Stopped);
    EXPECT_FALSE(playback_threads_running());
    EXPECT_EQ(ram(0x0500), inits + 1);
    EXPECT_FALSE(theDlg.window()->isVisible());
}

// The threads of this process now.
int thread_count() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// SIGTERM, SIGINT and SIGHUP (a logout) while a tune plays end the dialog as
// the close box does, within a second of sound, and leave no thread behind.
TEST_F(PlayerDialogTest, TermIntAndHupEndTheDialogDuringPlayback) {
    // Qt starts pooled threads of its own in a first playback: counted in.
    theDlg.OpenFile(tune_);
    settle(std::chrono::milliseconds(200));
    click(IDC_STOP);
    settle(std::chrono::milliseconds(20));
    const int threads = thread_count();
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(testing::Message() << "signal " << signal);
        if (theDlg.window() == nullptr) {
            ASSERT_TRUE(theDlg.Create());
        }
        theDlg.OpenFile(tune_);
        settle(std::chrono::milliseconds(200));  // the stream and the render thread run
        ASSERT_EQ(text(IDC_PLAY), "&Pause");
        ASSERT_GT(thread_count(), threads);
        const int inits = ram(0x0500);
        const std::int64_t rendered = rendered_samples();
        ASSERT_EQ(::kill(::getpid(), signal), 0);
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a hang
        while (theDlg.window()->isVisible() && std::chrono::steady_clock::now() < guard)
            settle(std::chrono::milliseconds(5));
        EXPECT_FALSE(theDlg.window()->isVisible());
        // Within a second of sound: the render thread, which keeps at most
        // two halves ahead of the device, rendered no more than a second
        // after the signal, however slowly a loaded machine ran the events.
        EXPECT_LE(rendered_samples() - rendered, 44100);
        EXPECT_EQ(transport_state(), TransportState::Stopped);
        EXPECT_FALSE(playback_threads_running());
        EXPECT_EQ(ram(0x0500), inits + 1);  // the close path's init call
        theDlg.DestroyWindow();
        settle(std::chrono::milliseconds(20));
        EXPECT_EQ(thread_count(), threads);
    }
}

// A box the dialog shows is closed too, and the dialog ends.
TEST_F(PlayerDialogTest, ASignalEndsTheDialogWhileABoxIsOpen) {
    open_tune(tune_);
    choose_file(dir_.write("Broken.sid", std::vector<std::uint8_t>(21, 0x50)));
    bool box_seen = false;
    when_modal<QMessageBox>([&box_seen](QWidget*) {
        box_seen = true;
        ::kill(::getpid(), SIGTERM);
    });
    click(IDC_OPEN);  // returns once the box has gone
    EXPECT_TRUE(box_seen);
    settle(std::chrono::milliseconds(50));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(theDlg.window()->isVisible());
    EXPECT_EQ(transport_state(), TransportState::Stopped);
    EXPECT_FALSE(playback_threads_running());
}

// Once the dialog has gone, the signals are the system's again.
TEST_F(PlayerDialogTest, TheDialogGivesTheSignalsBack) {
    struct sigaction during {};
    ::sigaction(SIGTERM, nullptr, &during);
    EXPECT_NE(during.sa_handler, SIG_DFL);
    theDlg.DestroyWindow();
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL);
}

TEST_F(PlayerDialogTest, EscWhileStoppedRunsNothing) {
    const int inits = ram(0x0500);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(theDlg.window(), &esc);
    EXPECT_FALSE(theDlg.window()->isVisible());
    EXPECT_EQ(ram(0x0500), inits);
}

// The whole program's path: InitInstance runs the dialog modally; Enter
// with the check box focused takes the default OK path, which the class
// library ends without the dialog's close path. Playback must end anyway.
TEST(PlayerApp, EnterWithNoButtonFocusedEndsPlaybackCleanly) {
    TempDir dir;
    const std::string tune = dir.write("Tune.sid", tune_bytes(0x0801, 0x0810, 0x0820, 3, 2));
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    transport_set_output_mode(0);
    bool played = false;
    QTimer::singleShot(20, [&] {
        choose_file(tune);
        qobject_cast<QAbstractButton*>(theDlg.GetDlgItem(IDC_OPEN))->click();
        played = transport_state() != TransportState::Stopped;
        QWidget* check = theDlg.GetDlgItem(IDC_HARDSID);
        check->setFocus();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(theDlg.window(), &enter);
    });
    EXPECT_EQ(theApp.InitInstance(), afx::FALSE);
    EXPECT_TRUE(played);
    EXPECT_EQ(transport_state(), TransportState::Stopped);
    EXPECT_FALSE(playback_threads_running());
}

TEST(DialogLayout, EveryControlAtItsDialogUnitRectangle) {
    const afx::DialogUnits units{7, 13};
    for (const afx::DialogTemplate* t : {&kPlayerDialog, &kAboutBox}) {
        afx::CDialog dialog(t->id, nullptr);
        ASSERT_TRUE(dialog.Create(&units));
        const std::vector<QWidget*>& children = dialog.controls();
        ASSERT_EQ(children.size(), t->controls.size());
        std::size_t i = 0;
        for (const afx::DialogControl& c : t->controls) {
            SCOPED_TRACE(testing::Message()
                         << "template " << t->id << " control " << i << " " << c.text);
            QWidget* w = children[i++];
            EXPECT_EQ(w->parentWidget(), dialog.window());
            EXPECT_EQ(w->property("control_id").toInt(), c.id);
            // x and width in quarters of 7 pixels, y and height in eighths of 13, rounded.
            EXPECT_EQ(w->x(), (c.x * 7 + 2) / 4);
            EXPECT_EQ(w->y(), (c.y * 13 + 4) / 8);
            if (c.kind != afx::ControlKind::Icon) {
                EXPECT_EQ(w->width(), (c.cx * 7 + 2) / 4);
                EXPECT_EQ(w->height(), (c.cy * 13 + 4) / 8);
            }
        }
        EXPECT_EQ(dialog.window()->width(), (t->cx * 7 + 2) / 4);
        EXPECT_EQ(dialog.window()->height(), (t->cy * 13 + 4) / 8);
        dialog.DestroyWindow();
    }
}

// The group boxes as the class library draws them: the frame fills the
// template's rectangle from half a text line down, its top line runs through
// the caption, and the controls the group frames lie inside it, none crossed
// by a line.
TEST(DialogLayout, GroupBoxesHaveTheCaptionOnTheFramesTopLine) {
    ASSERT_TRUE(theDlg.Create());
    int groups = 0;
    for (QWidget* w : theDlg.controls()) {
        auto* g = qobject_cast<QGroupBox*>(w);
        if (g == nullptr) continue;
        ++groups;
        SCOPED_TRACE(g->title().toStdString());
        // What the box paints, on a colour it never uses.
        const QRgb none = qRgb(255, 0, 255);
        QImage image(g->size(), QImage::Format_RGB32);
        image.fill(none);
        g->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The rows a frame line runs along, and the rows the caption's
        // letters (the dark pixels) stand in.
        std::vector<int> lines;
        int text_top = image.height(), text_bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            int painted = 0;
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                painted += c != none;
                if (c != none && qGray(c) < 100) {
                    text_top = std::min(text_top, y);
                    text_bottom = std::max(text_bottom, y);
                }
            }
            if (painted > image.width() * 3 / 4) lines.push_back(y);
        }
        ASSERT_GE(lines.size(), 2u);
        ASSERT_GE(text_bottom, 0) << "no caption painted";
        const int top = lines.front(), bottom = lines.back();
        EXPECT_LT(text_top, top);  // the caption stands across the top line
        EXPECT_GT(text_bottom, top);
        EXPECT_GE(bottom, image.height() - 2);  // down to the rectangle's end
        for (QWidget* c : theDlg.controls()) {
            if (c == g || !g->geometry().contains(c->geometry())) continue;
            SCOPED_TRACE(c->property("control_id").toInt());
            const int y = c->y() - g->y();
            EXPECT_GT(y, top);  // below the top line, not crossed by it
            EXPECT_LT(y + c->height(), bottom + 1);
        }
    }
    EXPECT_EQ(groups, 2);
    theDlg.DestroyWindow();
}

// Tab and Shift+Tab, pressed as a user presses them, walk the template's
// tab stops in its order, round and back.
TEST(DialogLayout, TabAndShiftTabWalkTheTabStopsInTemplateOrder) {
    ASSERT_TRUE(theDlg.Create());
    theDlg.window()->activateWindow();
    QApplication::processEvents();
    std::vector<int> stops;
    for (const afx::DialogControl& c : kPlayerDialog.controls) {
        if (c.style & afx::WS_TABSTOP) stops.push_back(c.id);
    }
    ASSERT_EQ(stops.size(), 6u);
    auto walk = [](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        std::vector<int> seen;
        for (int i = 0; i < 7; ++i) {
            QWidget* f = QApplication::focusWidget();
            seen.push_back(f != nullptr ? f->property("control_id").toInt() : 0);
            QKeyEvent press(QEvent::KeyPress, key, modifiers);
            QApplication::sendEvent(f != nullptr ? f : theDlg.window(), &press);
        }
        return seen;
    };
    std::vector<int> forward = stops;
    forward.push_back(stops.front());
    EXPECT_EQ(walk(Qt::Key_Tab, Qt::NoModifier), forward);
    theDlg.GetDlgItem(stops.front())->setFocus(Qt::TabFocusReason);
    std::vector<int> back = {stops.front()};
    back.insert(back.end(), stops.rbegin(), stops.rend());
    EXPECT_EQ(walk(Qt::Key_Backtab, Qt::ShiftModifier), back);
    theDlg.DestroyWindow();
}

TEST(DialogLayout, TabOrderIsTheTemplateOrder) {
    ASSERT_TRUE(theDlg.Create());
    QWidget* w = theDlg.GetDlgItem(IDC_OPEN);
    std::vector<int> order;
    for (int i = 0; i < 7; ++i) {
        order.push_back(w->property("control_id").toInt());
        w = w->nextInFocusChain();
        while (w->focusPolicy() != Qt::StrongFocus) w = w->nextInFocusChain();
    }
    EXPECT_EQ(order, (std::vector<int>{IDC_OPEN, IDC_PLAY, IDC_HARDSID, IDC_STOP, IDC_NEXT,
                                       IDC_PREVIOUS, IDC_OPEN}));
    EXPECT_EQ(qobject_cast<QCheckBox*>(theDlg.GetDlgItem(IDC_HARDSID))->layoutDirection(),
              Qt::RightToLeft);
    if (const char* shot = std::getenv("ZIRPEL_SCREENSHOT")) {
        theDlg.m_lblLoadAddr.SetWindowText("$1000");
        theDlg.m_lblInitAddr.SetWindowText("$1000");
        theDlg.m_lblPlayAddr.SetWindowText("$1003");
        theDlg.m_lblSubsong.SetWindowText("1 / 2");
        theDlg.m_progCpuLoad.SendMessage(afx::PBM_SETPOS, 23, 0);
        theDlg.window()->grab().save(shot);
    }
    theDlg.DestroyWindow();
}

}  // namespace
}  // namespace zirpel::test

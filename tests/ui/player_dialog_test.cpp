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
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "cpu/cpu.h"
#include "engine/engine.h"
#include "engine/pacing.h"
#include "engine/psid_fixture.h"
#include "engine/tune.h"
#include "output/engine_lock.h"
#include "output/port_access_fakes.h"
#include "output/transport.h"
#include "platform/port_output.h"
#include "test_files.h"
#include "ui/player_app.h"
#include "ui/resource.h"
#include "ui/resources.h"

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

class PlayerDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        player_transport().set_card_ports(&ports_);
        transport_set_port_access(&grant);
        transport_set_output_mode(0);
        player_engine().tune = TuneInfo{};
        player_transport().state().store(TransportState::Stopped);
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
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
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
    static void settle(std::chrono::milliseconds ms) {
        const auto end = std::chrono::steady_clock::now() + ms;
        do {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < end);
    }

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

TEST_F(PlayerDialogTest, TheFileDialogAsksForSidFiles) {
    QString title;
    QStringList filters;
    when_modal<QFileDialog>([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        dialog->reject();
    });
    click(IDC_OPEN);
    EXPECT_EQ(title, "Load SID-File");
    ASSERT_EQ(filters.size(), 1);
    EXPECT_TRUE(filters[0].startsWith("SID-Files (*.SID) ")) << filters[0].toStdString();
    EXPECT_TRUE(filters[0].contains("*.sid"));  // lower-case names are found too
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
    for (const std::string& bad : {dir_.write("Short.sid", std::vector<std::uint8_t>(21, 0x50)),
                                   dir_.file("Missing.sid"), dir_.path().string()}) {
        SCOPED_TRACE(bad);
        theDlg.m_strStartFile = bad;
        SeenBox seen;
        answer_box(seen);
        ASSERT_TRUE(theDlg.Create());
        theDlg.m_strStartFile.clear();
        settle(std::chrono::milliseconds(50));
        EXPECT_EQ(seen.caption, "Fehler");
        EXPECT_EQ(seen.text, "Die Datei kann nicht als SID-Datei gelesen werden.");
        EXPECT_EQ(caption().toStdString(), kPlayerDialog.caption);
        EXPECT_EQ(text(IDC_PLAY), "&Play");
        EXPECT_EQ(transport_state(), TransportState::Stopped);
        theDlg.DestroyWindow();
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
    EXPECT_EQ(seen.text, "Die Datei kann nicht als SID-Datei gelesen werden.");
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

    PsidBuilder b;  // "Golden Tune" by "Zirpel Tests", "2026 Zirpel"
    const std::string golden = dir_.write("Golden.sid", b.bytes());
    theDlg.OpenFile(golden);
    EXPECT_EQ(caption(), "Golden.sid - Zirpel v0.91");  // the caption stays the file's name
    const QString tip = "Title: Golden Tune\nAuthor: Zirpel Tests\nReleased: 2026 Zirpel";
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

    // A version 1 file cut before its texts: no tooltip left from before.
    PsidBuilder short_one;
    short_one.version = 1;
    short_one.data_offset = 0x16;
    theDlg.OpenFile(dir_.write("Bare.sid", short_one.bytes()));
    EXPECT_EQ(caption(), "Bare.sid - Zirpel v0.91");
    for (const QPoint& p : points) EXPECT_EQ(tooltip_at(p), "");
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
    EXPECT_EQ(seen.text, "Die Datei kann nicht als SID-Datei gelesen werden.");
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
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].id, afx::SC_MINIMIZE);
    EXPECT_EQ(items[1].id, afx::SC_CLOSE);
    EXPECT_EQ(items[2].flags, afx::MF_SEPARATOR);
    EXPECT_EQ(items[3].id, IDM_NMOS_CPU);
    EXPECT_EQ(items[4].id, IDM_PSID_PACING);
    EXPECT_EQ(items[5].id, IDM_CHIP_SID);
    EXPECT_EQ(items[6].id, IDM_ABOUTBOX);
    EXPECT_EQ(items[6].text, "Inf&o über Zirpel...");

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
// choosing it stops playback and loads the tune again (init not yet run),
// and the next Play runs the tune on the chosen 6510.
TEST_F(PlayerDialogTest, TheProcessorEntrySwitchesStopsAndReloads) {
    const auto& items = theDlg.GetSystemMenu(afx::FALSE)->items();
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[3].text, "Echte &6510-Emulation");
    EXPECT_TRUE(items[3].checkable);
    EXPECT_EQ(items[3].flags & afx::MF_CHECKED, 0u);
    EXPECT_EQ(player_engine().settings().cpu, CpuKind::Zirpel);

    open_tune(tune_);
    settle(std::chrono::milliseconds(60));
    ASSERT_NE(transport_state(), TransportState::Stopped);
    EXPECT_GT(ram(0x0502), 0);  // play calls ran

    // Chosen from the context menu as a user does.
    QTimer::singleShot(50, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* entry = menu->actions().at(3);
        EXPECT_EQ(entry->text(), "Echte &6510-Emulation");
        EXPECT_TRUE(entry->isCheckable());
        EXPECT_FALSE(entry->isChecked());
        entry->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            theDlg.window()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(theDlg.window(), &event);
    EXPECT_EQ(transport_state(), TransportState::Stopped);
    EXPECT_EQ(text(IDC_PLAY), "&Play");
    EXPECT_EQ(player_engine().settings().cpu, CpuKind::Nmos);
    EXPECT_NE(items[3].flags & afx::MF_CHECKED, 0u);
    EXPECT_EQ(ram(0x0500), 0);  // reloaded: the counters are the file's zeros again
    EXPECT_EQ(ram(0x0502), 0);
    EXPECT_EQ(text(IDC_SUBSONG), "2 / 3");

    // Play runs init and play on the NMOS 6510: its return address is $FFFF.
    click(IDC_PLAY);
    settle(std::chrono::milliseconds(60));
    EXPECT_EQ(ram(0x0500), 1);
    EXPECT_GT(ram(0x0502), 0);
    {
        EngineLock lock(engine_mutex());
        EXPECT_EQ(player_engine().machine.ram.bytes[0x01FE], 0xFF);
    }

    // And back.
    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_NMOS_CPU, 0);
    EXPECT_EQ(transport_state(), TransportState::Stopped);
    EXPECT_EQ(player_engine().settings().cpu, CpuKind::Zirpel);
    EXPECT_EQ(items[3].flags & afx::MF_CHECKED, 0u);
}

// The pacing switch: a check box, unticked at start. A tune of speed byte 1
// plays at 100 calls a second; with the entry ticked it plays as the PSID
// format reads the field, its subsong 1 on the CIA timer's default 60 Hz.
// Like the processor switch, it stops playback and loads the tune again.
TEST_F(PlayerDialogTest, ThePacingEntrySwitchesTheReadingOfTheSpeedField) {
    const auto& items = theDlg.GetSystemMenu(afx::FALSE)->items();
    ASSERT_EQ(items.size(), 7u);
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
    EXPECT_EQ(transport_state(), TransportState::Stopped);
    EXPECT_EQ(player_engine().settings().pacing, Pacing::Psid);
    EXPECT_NE(items[4].flags & afx::MF_CHECKED, 0u);
    EXPECT_EQ(ram(0x0502), 0);  // reloaded
    click(IDC_PLAY);
    settle(std::chrono::milliseconds(60));
    EXPECT_GT(ram(0x0502), 0);
    EXPECT_EQ(period(), 48'172'480);  // 0x4025 + 1 = 16422 cycles, in 1/65536 samples
    click(IDC_NEXT);                  // subsong 2: bit 1 is clear
    // The render thread takes it up with the next half of the buffer (the
    // minute only guards against a hang).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (period() != 882 * kSampleFraction && std::chrono::steady_clock::now() < end)
        settle(std::chrono::milliseconds(20));
    EXPECT_EQ(period(), 882 * kSampleFraction);

    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_PSID_PACING, 0);
    EXPECT_EQ(player_engine().settings().pacing, Pacing::Zirpel);
    EXPECT_EQ(items[4].flags & afx::MF_CHECKED, 0u);
}

// The chip switch below the pacing switch: a check box, unticked at start;
// choosing it stops playback and loads the tune again, and the next Play
// plays the tune through the SID chip model, as the model its header names.
TEST_F(PlayerDialogTest, TheChipEntryPlaysTheTunesModelStopsAndReloads) {
    const auto& items = theDlg.GetSystemMenu(afx::FALSE)->items();
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[5].text, "Echter SID-&Klang");
    EXPECT_TRUE(items[5].checkable);
    EXPECT_EQ(items[5].flags & afx::MF_CHECKED, 0u);
    EXPECT_EQ(player_engine().settings().sid, SidChoice::Zirpel);

    open_tune(tune_);
    settle(std::chrono::milliseconds(60));
    ASSERT_NE(transport_state(), TransportState::Stopped);
    EXPECT_GT(ram(0x0502), 0);  // play calls ran

    QTimer::singleShot(50, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* entry = menu->actions().at(5);
        EXPECT_EQ(entry->text(), "Echter SID-&Klang");
        EXPECT_TRUE(entry->isCheckable());
        entry->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            theDlg.window()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(theDlg.window(), &event);
    EXPECT_EQ(transport_state(), TransportState::Stopped);
    EXPECT_EQ(text(IDC_PLAY), "&Play");
    EXPECT_EQ(player_engine().settings().sid, SidChoice::Tune);
    EXPECT_NE(items[5].flags & afx::MF_CHECKED, 0u);
    EXPECT_EQ(ram(0x0502), 0);  // reloaded

    click(IDC_PLAY);
    settle(std::chrono::milliseconds(60));
    EXPECT_GT(ram(0x0502), 0);
    {
        EngineLock lock(engine_mutex());
        EXPECT_TRUE(player_engine().machine.sid.chip_on);
        EXPECT_GT(player_engine().machine.sid.chip.samples, 0);
    }

    theDlg.SendMessage(afx::WM_SYSCOMMAND, IDM_CHIP_SID, 0);
    EXPECT_EQ(transport_state(), TransportState::Stopped);
    EXPECT_EQ(player_engine().settings().sid, SidChoice::Zirpel);
    EXPECT_EQ(items[5].flags & afx::MF_CHECKED, 0u);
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

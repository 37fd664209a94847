#include "ui/player_dlg.h"

#include <QApplication>
#include <QMetaObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>

#include "cpu/cpu.h"
#include "engine/advice.h"
#include "engine/clock.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/pacing.h"
#include "engine/psid_header.h"
#include "engine/settings_file.h"
#include "engine/tune.h"
#include "length/resolve.h"
#include "output/engine_lock.h"
#include "output/transport.h"
#include "ui/about_dlg.h"
#include "ui/framework/cfiledialog.h"
#include "ui/mpris.h"
#include "ui/resource.h"
#include "ui/resources.h"
#include "ui/signal_watch.h"
#include "ui/tune_texts.h"

namespace zirpel::ui {

using namespace afx;

namespace {

const MessageMapEntry kEntries[] = {
    on_wm_syscommand(&CPlayerDlg::OnSysCommand),
    on_message(WM_PAINT, &CPlayerDlg::OnPaint),
    on_message(WM_QUERYDRAGICON, &CPlayerDlg::OnQueryDragIcon),
    on_bn_clicked(IDC_OPEN, &CPlayerDlg::OnOpen),
    on_bn_clicked(IDC_PLAY, &CPlayerDlg::OnPlay),
    on_bn_clicked(IDC_STOP, &CPlayerDlg::OnStop),
    on_bn_clicked(IDC_HARDSID, &CPlayerDlg::OnHardsid),
    on_bn_clicked(IDC_NEXT, &CPlayerDlg::OnNext),
    on_bn_clicked(IDC_PREVIOUS, &CPlayerDlg::OnPrevious),
};

// The window menu's switches, in the menu's order, and when each is ticked.
struct SwitchEntry {
    unsigned id;
    const char* text;
    bool (*on)(const EngineSettings&);
};
constexpr SwitchEntry kSwitchEntries[] = {
    {IDM_NMOS_CPU, "Echte &6510-Emulation",
     [](const EngineSettings& s) { return s.cpu == CpuKind::Nmos; }},
    {IDM_PSID_PACING, "Tempo nach &PSID-Format",
     [](const EngineSettings& s) { return s.pacing == Pacing::Psid; }},
    {IDM_CHIP_SID, "Echter SID-&Klang",
     [](const EngineSettings& s) { return s.sid != SidChoice::Zirpel; }},
    {IDM_C64_MODE, "Wie ein echter &C64",
     [](const EngineSettings& s) { return settings_are_mode(s, PlayMode::C64); }},
};

}  // namespace

std::string address_text(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "$%4x", value & 0xFFFF);
    for (char* c = text; *c != '\0'; ++c) {
        if (*c == ' ') *c = '0';
    }
    return text;
}

std::string with_reason(const std::string& text, const std::string& reason) {
    return reason.empty() ? text : text + "\n" + reason;
}

CPlayerDlg::CPlayerDlg(CWnd* parent) : CDialog(IDD_PLAYER_DIALOG, parent) {}
CPlayerDlg::~CPlayerDlg() = default;

const MessageMap* CPlayerDlg::GetMessageMap() const {
    static const MessageMap map = {&kBaseMap, kEntries, std::size(kEntries)};
    return &map;
}

void CPlayerDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_CPU_LOAD, m_progCpuLoad);
    DDX_Control(dx, IDC_SUBSONG, m_lblSubsong);
    DDX_Control(dx, IDC_PLAY_ADDR, m_lblPlayAddr);
    DDX_Control(dx, IDC_INIT_ADDR, m_lblInitAddr);
    DDX_Control(dx, IDC_LOAD_ADDR, m_lblLoadAddr);
    DDX_Control(dx, IDC_HARDSID, m_chkHardSid);
    DDX_Control(dx, IDC_PLAY, m_btnPlay);
}

BOOL CPlayerDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    load_settings();

    // The processor, pacing, chip and C64 switches and the About entry at the
    // end of the system menu.
    if (CMenu* menu = GetSystemMenu(FALSE)) {
        CString about;
        if (load_string(IDS_ABOUTBOX, about) && !about.empty()) {
            menu->AppendMenu(MF_SEPARATOR);
            for (const SwitchEntry& entry : kSwitchEntries) {
                menu->AppendMenu(MF_STRING, entry.id, entry.text);
            }
            tick_switches(player_engine().settings());
            menu->AppendMenu(MF_STRING, IDM_ALL_SONGS, "&Alle Subsongs spielen");
            menu->CheckMenuItem(IDM_ALL_SONGS,
                                player_engine().settings().all_songs ? MF_CHECKED : MF_UNCHECKED);
            menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
        }
    }

    m_hIcon = load_icon(IDR_MAINFRAME);
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // What the playback threads and the transport call back. Reports are
    // queued to this thread; the sender waits until they are shown.
    FrontEnd front;
    front.post = [](std::function<void()> fn) {
        QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
    };
    front.cpu_load = [this](int value) {
        m_progCpuLoad.SendMessage(PBM_SETPOS, static_cast<WPARAM>(value), 0);
    };
    front.stream_error = [this](const std::string& reason) { ShowStreamError(reason); };
    front.port_access_error = [this](const std::string& reason) {
        MessageBox(with_reason("Kein Zugriff auf die HardSID-Ports", reason), "Fehler", MB_OK);
        m_chkHardSid.SetCheck(0);
    };
    front.output_closed = [this] {
        m_btnPlay.SetWindowText("&Play");
        state_changed();
    };
    transport_set_front_end(front);

    // A dialog made anew has no tune open.
    m_tune = {};
    m_strTunePath.clear();
    m_hints = {};
    DragAcceptFiles(TRUE);
    m_mpris = std::make_unique<MprisService>(*this);
    m_endTimer = new QTimer(window());
    QObject::connect(m_endTimer, &QTimer::timeout, window(), [this] { follow_end(); });
    m_endTimer->start(20);
    // SIGTERM, SIGINT and SIGHUP (a logout) end the dialog as the close box does.
    m_signals = std::make_unique<SignalWatch>([this](int) { EndFromOutside(); });
    // The file named on the command line, once the dialog runs.
    if (!m_strStartFile.empty()) {
        QTimer::singleShot(0, window(), [this, path = m_strStartFile] { OpenFile(path); });
    }
    return TRUE;
}

void CPlayerDlg::OnDestroy() {
    if (m_endTimer != nullptr) m_endTimer->stop();
    m_endSearch.reset();  // a scan under way stops within a play call
    m_mpris.reset();
    m_signals.reset();
}

QWidget* CPlayerDlg::widget() const {
    return window();
}

void CPlayerDlg::command(int id) {
    SendMessage(afx::WM_COMMAND, static_cast<afx::WPARAM>(id), 0);
}

PlayerState CPlayerDlg::state() const {
    return transport_state();
}

void CPlayerDlg::state_changed() {
    if (m_mpris != nullptr) m_mpris->state_changed();
}

void CPlayerDlg::OnCancel() {
    transport_shutdown();
    state_changed();
    CDialog::OnCancel();
}

void CPlayerDlg::OnSysCommand(UINT id, LPARAM) {
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
        return;
    }
    if ((id & 0xFFF0) == IDM_NMOS_CPU) {
        OnNmosCpu();
        return;
    }
    if ((id & 0xFFF0) == IDM_PSID_PACING) {
        OnPsidPacing();
        return;
    }
    if ((id & 0xFFF0) == IDM_CHIP_SID) {
        OnChipSid();
        return;
    }
    if ((id & 0xFFF0) == IDM_C64_MODE) {
        OnC64Mode();
        return;
    }
    if ((id & 0xFFF0) == IDM_ALL_SONGS) {
        OnAllSongs();
        return;
    }
    Default(id);
}

// Qt paints the window, and the window manager shows the icon of a
// minimised window from the window icon set in OnInitDialog.
void CPlayerDlg::OnPaint() {}
void CPlayerDlg::OnQueryDragIcon() {}

void CPlayerDlg::set_bar_to_zero() {
    m_progCpuLoad.SendMessage(PBM_SETPOS, 0, 0);
}

void CPlayerDlg::show_subsong() {
    m_lblSubsong.SetWindowText(std::to_string(player_engine().tune.current_song_index + 1) + " / " +
                               std::to_string(player_engine().tune.last_song_index + 1));
}

void CPlayerDlg::OnOpen() {
    CFileDialog dialog(TRUE, nullptr, "", OFN_HIDEREADONLY,
                       "SID-Files (*.SID) |*.SID|Alle Dateien (*)|*|", nullptr);
    dialog.m_ofn.lpstrTitle = "Load SID-File";
    if (dialog.DoModal() != IDOK) return;
    OpenFile(dialog.GetPathName());
}

void CPlayerDlg::OnDropFiles(const std::vector<std::string>& paths) {
    if (!paths.empty()) OpenFile(paths.front());
}

void CPlayerDlg::OpenFile(const std::string& path) {
    // A file that cannot be a tune is refused before anything changes, with
    // its name and the reason, as zirpel-cli gives them.
    if (const Result<void> checked = tune_file_check(path); !checked) {
        MessageBox(with_reason("Die Datei kann nicht als SID-Datei gelesen werden.",
                               path + ": " + checked.error()),
                   "Fehler", MB_OK);
        return;
    }
    OnStop();
    const std::uint16_t load_address = transport_open(path);
    m_strTunePath = path;
    m_lblLoadAddr.SetWindowText(address_text(load_address));
    m_lblInitAddr.SetWindowText(address_text(player_engine().tune.init_address));
    m_lblPlayAddr.SetWindowText(address_text(player_engine().tune.play_address));
    show_subsong();
    m_tune = read_tune_texts(path);
    ++m_tuneSerial;
    find_hints();
    show_tune_texts();
    OnPlay();
}

void CPlayerDlg::find_hints() {
    // On a copy, so that the probe's routine calls leave the player as it is.
    auto probe = std::make_unique<Engine>();
    {
        EngineLock lock(engine_mutex());
        *probe = player_engine();
    }
    m_hints.real_6510 = skips_undocumented_opcodes(*probe);
    m_hints.psid_pacing = pacing_advice(*probe) != PacingAdvice::None;
}

namespace {

// "CPU: zirpel, pacing: zirpel, chip: 6581 (software)": the words of
// zirpel-cli's options and of the settings file.
std::string playback_line() {
    const Engine& engine = player_engine();
    std::string line = std::string("CPU: ") + cpu_kind_name(engine_cpu(engine));
    if (engine.tune.on_machine) line += " (C64 machine)";
    line += std::string(", pacing: ") + pacing_name(engine.settings().pacing);
    line += card_output(engine) ? ", chip: HardSID card" : ", chip: 6581 (software)";
    // A tune of several SIDs: the card has one chip, and plays the first.
    const int named = tune_sid_count(engine.tune);
    if (named > 1) {
        line += card_output(engine)           ? " (the first SID only)"
                : engine.settings().every_sid ? ", SIDs: " + std::to_string(named) + " in stereo"
                                              : ", SIDs: the first of " + std::to_string(named);
    }
    return line;
}

}  // namespace

void CPlayerDlg::show_tune_texts() {
    if (m_strTunePath.empty()) return;
    SetWindowText(file_name_of(m_strTunePath) + kCaptionSuffix + hint_caption(m_hints));
    std::string text = tune_tooltip(m_tune);
    text += (text.empty() ? "" : "\n") + playback_line() + "\n" + hint_tooltip(m_hints);
    text.pop_back();  // the last line's newline
    const QString tip = QString::fromStdString(text);
    // The caption names the tune: anywhere on the dialog that has no tip of
    // its own shows the texts, the Info group and what it frames as well.
    window()->setToolTip(tip);
    const DialogTemplate* t = find_template(template_id());
    QWidget* group = nullptr;
    for (std::size_t i = 0; i < t->controls.size(); ++i) {
        const DialogControl& c = t->controls[i];
        if (c.kind == ControlKind::GroupBox && std::string_view(c.text) == "Info")
            group = controls()[i];
    }
    if (group == nullptr) return;
    for (QWidget* w : controls()) {
        if (group->geometry().contains(w->geometry())) w->setToolTip(tip);
    }
}

void CPlayerDlg::OnPlay() {
    // Before any tune is open there is nothing to play.
    if (m_strTunePath.empty()) return;
    if (transport_state() == TransportState::Stopped) {
        transport_play_pause();
        // The stream may have failed: the playback was then abandoned.
        m_btnPlay.SetWindowText(transport_state() != TransportState::Stopped ? "&Pause" : "&Play");
    } else if (transport_state() == TransportState::Playing) {
        m_btnPlay.SetWindowText("&Play");
        transport_play_pause();
        set_bar_to_zero();
    } else {
        m_btnPlay.SetWindowText("&Pause");
        transport_play_pause();
    }
    state_changed();
}

void CPlayerDlg::OnStop() {
    if (transport_state() == TransportState::Stopped) return;
    transport_stop();
    set_bar_to_zero();
    state_changed();
}

void CPlayerDlg::OnHardsid() {
    OnStop();
    transport_set_output_mode(m_chkHardSid.GetCheck());
    show_tune_texts();  // the chip in use
}

void CPlayerDlg::OnNext() {
    if (transport_next_song()) show_subsong();
    state_changed();
}

void CPlayerDlg::OnPrevious() {
    if (transport_previous_song()) show_subsong();
    state_changed();
}

// Plays every subsong in turn, or (unticked, as at first) each on and on
// until the user moves on. The tune plays on as it was.
void CPlayerDlg::OnAllSongs() {
    EngineSettings settings;
    {
        EngineLock lock(engine_mutex());
        settings = player_engine().settings();
        settings.all_songs = !settings.all_songs;
        apply_settings(player_engine(), settings);
    }
    if (CMenu* menu = GetSystemMenu(FALSE)) {
        menu->CheckMenuItem(IDM_ALL_SONGS, settings.all_songs ? MF_CHECKED : MF_UNCHECKED);
    }
    if (!settings.all_songs) transport_set_end(std::nullopt);
    save_settings(settings);
}

constexpr std::int64_t kLoopFadeSamples = 3 * kSampleRate / 2;

// The length of one track (the tune's load and subsong), found by a worker
// on a thread of its own; a newer track, or the dialog's end, cancels it.
struct CPlayerDlg::EndSearch {
    int serial = -1, song = -1;
    std::atomic<bool> cancel{false};
    struct Found {
        std::int64_t end = 0;
        bool loops = false;  // the end is where the tune loops, not its own end
    };
    std::future<std::optional<Found>> found;
    std::optional<Found> end;  // once known; none: not known
    bool answered = false;
    ~EndSearch() {
        cancel.store(true);
        if (found.valid()) found.wait();
    }
};

void CPlayerDlg::follow_end() {
    const EngineSettings settings = player_engine().settings();
    if (!settings.all_songs || m_strTunePath.empty() ||
        transport_state() == TransportState::Stopped) {
        return;
    }
    const int song = player_engine().tune.current_song_index;
    if (!m_endSearch || m_endSearch->serial != m_tuneSerial || m_endSearch->song != song) {
        m_endSearch.reset();  // the one before stops first
        auto search = std::make_unique<EndSearch>();
        search->serial = m_tuneSerial;
        search->song = song;
        EngineSettings scan = settings;
        scan.card = nullptr;  // the scan writes to no card
        const std::atomic<bool>* cancel = &search->cancel;
        search->found = std::async(
            std::launch::async,
            [path = m_strTunePath, song, scan, cancel]() -> std::optional<EndSearch::Found> {
                auto engine = std::make_unique<Engine>();
                if (!open_tune_file(*engine, path) || song > engine->tune.last_song_index) {
                    return std::nullopt;
                }
                engine->tune.current_song_index = static_cast<std::uint8_t>(song);
                apply_settings(*engine, scan);
                LengthQuery query;
                query.tune_path = path;
                query.scan.cancel = cancel;
                const SubsongLength length = resolve_length(*engine, query);
                // Silent from its start, or not known: it plays on.
                if (!length.samples || *length.samples <= 0) return std::nullopt;
                return EndSearch::Found{*length.samples, length.source == LengthSource::Loop};
            });
        m_endSearch = std::move(search);
    }
    EndSearch& search = *m_endSearch;
    if (!search.answered && search.found.valid() &&
        search.found.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        search.end = search.found.get();
        search.answered = true;
    }
    if (!search.end) return;
    // A cut where the tune loops fades out over its last 1.5 s, as render
    // --fade does; a tune's own end is heard as it ends.
    transport_set_end(search.end->end, search.end->loops ? kLoopFadeSamples : 0);
    if (!transport_ended()) return;
    // The last sample has gone to the device: the next subsong, or the end.
    if (transport_next_song()) {
        show_subsong();
        state_changed();
    } else {
        m_btnPlay.SetWindowText("&Play");
        OnStop();
    }
}

// Switches between the player's own 6510 and the accurate NMOS one.
void CPlayerDlg::OnNmosCpu() {
    switch_setting([](EngineSettings& settings) {
        settings.cpu = settings.cpu != CpuKind::Nmos ? CpuKind::Nmos : CpuKind::Zirpel;
    });
}

// Switches between the player's own reading of the speed field (speed byte
// 1 at 100 calls a second) and the PSID format's, bit by bit.
void CPlayerDlg::OnPsidPacing() {
    switch_setting([](EngineSettings& settings) {
        settings.pacing = settings.pacing != Pacing::Psid ? Pacing::Psid : Pacing::Zirpel;
    });
}

// Switches between the player's own synthesiser and the SID chip model, as
// the model the tune's header names.
void CPlayerDlg::OnChipSid() {
    switch_setting([](EngineSettings& settings) {
        settings.sid = settings.sid == SidChoice::Zirpel ? SidChoice::Tune : SidChoice::Zirpel;
    });
}

// Plays as a C64 does, every setting of it at once (engine/settings.h's
// settings_in_mode(): the processor, the pacing and the chip entries tick
// with it), or, when every one is on already, the player's own way again.
void CPlayerDlg::OnC64Mode() {
    switch_setting([](EngineSettings& settings) {
        const bool c64 = !settings_are_mode(settings, PlayMode::C64);
        settings = settings_in_mode(settings, c64 ? PlayMode::C64 : PlayMode::Zirpel);
    });
}

// Each switch of the window menu ticked as the settings stand; the C64
// entry when every setting of that mode is on.
void CPlayerDlg::tick_switches(const EngineSettings& settings) {
    CMenu* menu = GetSystemMenu(FALSE);
    if (menu == nullptr) return;
    for (const SwitchEntry& entry : kSwitchEntries) {
        menu->CheckMenuItem(entry.id, entry.on(settings) ? MF_CHECKED : MF_UNCHECKED);
    }
}

// Flips the engine's settings as flip says, ticks the window menu's
// switches as they then stand, and keeps them in the settings file. The tune
// is loaded again at the subsong it was at, since a setting may change how
// its init call runs; a tune that was playing plays that subsong afresh at
// once, one that was paused or stopped waits for Play.
void CPlayerDlg::switch_setting(void (*flip)(EngineSettings&)) {
    const bool was_playing = transport_state() == TransportState::Playing;
    const std::uint8_t song = player_engine().tune.current_song_index;
    OnStop();
    EngineSettings settings;
    {
        EngineLock lock(engine_mutex());
        settings = player_engine().settings();
        flip(settings);
        apply_settings(player_engine(), settings);
    }
    tick_switches(settings);
    if (!m_strTunePath.empty()) {
        const std::uint16_t load_address = transport_open(m_strTunePath);
        {
            EngineLock lock(engine_mutex());
            player_engine().tune.current_song_index = song;
        }
        m_lblLoadAddr.SetWindowText(address_text(load_address));
        m_lblInitAddr.SetWindowText(address_text(player_engine().tune.init_address));
        m_lblPlayAddr.SetWindowText(address_text(player_engine().tune.play_address));
        show_subsong();
        // Another playback of the tune: what was found for the last one
        // (its length, the copies a seek restores) no longer holds.
        ++m_tuneSerial;
        find_hints();
        show_tune_texts();
        if (was_playing) OnPlay();
    }
    state_changed();
    save_settings(settings);
}

void CPlayerDlg::load_settings() {
    const Result<std::string> path = settings_file_path();
    m_strSettingsPath = path ? *path : std::string();
    m_strSettingsError = path ? std::string() : path.error();
    m_bSettingsErrorShown = false;
    // What the file does not name is the default, whatever ran before.
    EngineSettings settings = player_engine().settings();
    for (const SettingRow& row : setting_rows()) row.set(settings, row.get(EngineSettings{}));
    if (!m_strSettingsPath.empty()) {
        const SettingsRead read = read_settings_file(m_strSettingsPath, settings);
        if (const std::string warning = settings_warning(read); !warning.empty()) {
            std::fprintf(stderr, "zirpel: %s: %s\n", m_strSettingsPath.c_str(), warning.c_str());
        }
        settings = read.settings;
    }
    EngineLock lock(engine_mutex());
    apply_settings(player_engine(), settings);
}

void CPlayerDlg::save_settings(const EngineSettings& settings) {
    std::string error = m_strSettingsError;
    if (!m_strSettingsPath.empty()) {
        const Result<void> written = write_settings_file(m_strSettingsPath, settings);
        error = written ? std::string() : written.error();
    }
    if (error.empty() || m_bSettingsErrorShown) return;
    // Once a run: the setting holds for this run all the same.
    m_bSettingsErrorShown = true;
    MessageBox(with_reason("Die Einstellungen können nicht gespeichert werden.", error), "Fehler",
               MB_OK);
}

void CPlayerDlg::ShowStreamError(const std::string& reason) {
    MessageBox(with_reason("Fehler bei DirectSound", reason), "Fehler", MB_OK);
}

}  // namespace zirpel::ui

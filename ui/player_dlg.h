// The main dialog: template 102, its bound controls and its handlers.
#pragma once

#include <QIcon>
#include <memory>
#include <string>
#include <vector>

#include "output/front_end.h"
#include "ui/framework/cdialog.h"
#include "ui/player_controls.h"
#include "ui/tune_texts.h"

namespace zirpel {
struct EngineSettings;
}

namespace zirpel::ui {

class SignalWatch;
class MprisService;

// Where the player stands: the transport's state.
using PlayerState = TransportState;

class CPlayerDlg : public afx::CDialog, public PlayerControls {
  public:
    explicit CPlayerDlg(afx::CWnd* parent = nullptr);
    ~CPlayerDlg() override;

    // The stream cannot be opened: the box, with the device's reason.
    void ShowStreamError(const std::string& reason);

    afx::CProgressCtrl m_progCpuLoad;
    afx::CStatic m_lblSubsong;
    afx::CStatic m_lblPlayAddr;
    afx::CStatic m_lblInitAddr;
    afx::CStatic m_lblLoadAddr;
    afx::CButton m_chkHardSid;
    afx::CButton m_btnPlay;
    QIcon m_hIcon;
    std::string m_strTunePath;  // the tune Open loaded last

    // Opens a tune as Open does after its file dialog: a file that cannot be
    // a tune gets the box and the tune that was playing plays on.
    void OpenFile(const std::string& path);

    // Opened once the dialog runs: the program's file argument.
    std::string m_strStartFile;
    // The tune opened last (empty path before any), and a count of its
    // loads: every open, and every reload after a switch of the processor
    // or the pacing.
    TuneTexts m_tune;
    int m_tuneSerial = 0;

    // What the media-player interface asks of the dialog.
    PlayerState state() const override;
    const TuneTexts& tune() const override { return m_tune; }
    int tune_serial() const override { return m_tuneSerial; }
    QWidget* widget() const override;
    void command(int id) override;
    void open_file(const std::string& path) override { OpenFile(path); }
    void end_from_outside() override { EndFromOutside(); }
    // The media-player service on the session bus (null when none).
    MprisService* mpris() const { return m_mpris.get(); }

    void DoDataExchange(afx::CDataExchange* dx) override;
    void OnDestroy() override;
    void OnDropFiles(const std::vector<std::string>& paths) override;
    afx::BOOL OnInitDialog() override;
    void OnCancel() override;
    const afx::MessageMap* GetMessageMap() const override;

    void OnSysCommand(afx::UINT id, afx::LPARAM lparam);
    void OnPaint();
    void OnQueryDragIcon();
    void OnOpen();
    void OnPlay();
    void OnStop();
    void OnHardsid();
    void OnNext();
    void OnNmosCpu();
    void OnPsidPacing();
    void OnChipSid();
    void OnC64Mode();
    void OnPrevious();
    void OnAllSongs();

  private:
    // With "Alle Subsongs spielen": the subsong's length (found on a thread
    // of its own), its end told to the transport, and at the end the next
    // subsong, or Stop after the last. Polled by m_endTimer.
    void follow_end();
    struct EndSearch;
    std::unique_ptr<EndSearch> m_endSearch;
    QTimer* m_endTimer = nullptr;
    void switch_setting(void (*flip)(EngineSettings&));
    void tick_switches(const EngineSettings& settings);
    // The settings file's settings onto the player's engine, at the start.
    void load_settings();
    // The switched settings into the file; a failure is told once a run.
    void save_settings(const EngineSettings& settings);
    std::string m_strSettingsPath;   // empty when there is no home to keep it in
    std::string m_strSettingsError;  // why not, then
    bool m_bSettingsErrorShown = false;
    void set_bar_to_zero();
    std::unique_ptr<SignalWatch> m_signals;
    std::unique_ptr<MprisService> m_mpris;
    void state_changed();
    void show_subsong();
    // The caption, and the tooltip of the Info group and the dialog: the
    // tune's texts, how it is played, and the hints.
    void show_tune_texts();
    // Finds the hints for the tune as it is loaded now.
    void find_hints();
    TuneHints m_hints;
};

// "$%4x" with the blanks made zeros: 0x0801 -> "$0801", 0xD400 -> "$d400".
std::string address_text(unsigned value);
// A box text with the system's reason on a second line (none when empty).
std::string with_reason(const std::string& text, const std::string& reason);

}  // namespace zirpel::ui

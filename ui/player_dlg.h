// The main dialog: template 102, its bound controls and its handlers.
#pragma once

#include <QIcon>
#include <memory>
#include <string>
#include <vector>

#include "ui/framework/cdialog.h"

namespace zirpel::ui {

class SignalWatch;

class CPlayerDlg : public afx::CDialog {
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

    // Opens a tune as Open does after its file dialog: a file that cannot be
    // a tune gets the box and the tune that was playing plays on.
    void OpenFile(const std::string& path);

    // Opened once the dialog runs: the program's file argument.
    std::string m_strStartFile;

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
    void OnPrevious();

  private:
    void set_bar_to_zero();
    std::unique_ptr<SignalWatch> m_signals;
    void show_subsong();
};

// "$%4x" with the blanks made zeros: 0x0801 -> "$0801", 0xD400 -> "$d400".
std::string address_text(unsigned value);
// A box text with the system's reason on a second line (none when empty).
std::string with_reason(const std::string& text, const std::string& reason);
// The file name of a path: what follows the last separator.
std::string file_name_of(const std::string& path);

}  // namespace zirpel::ui

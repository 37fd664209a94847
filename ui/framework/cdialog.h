// A dialog made from a template, with the class library's handler routing:
// a message map from message and control identifier to member handler,
// OnInitDialog / OnOK / OnCancel, modal and modeless runs, message boxes
// and the system menu, shown here as the dialog's context menu.
#pragma once

#include <QDialog>
#include <QPointer>
#include <map>
#include <memory>
#include <vector>

#include "ui/framework/afx.h"
#include "ui/framework/cwnd.h"
#include "ui/framework/dialog_template.h"

namespace afx {

class CDialog;
class CDataExchange;

struct MessageMapEntry {
    UINT message;  // WM_COMMAND (BN_CLICKED), WM_SYSCOMMAND, WM_PAINT, WM_QUERYDRAGICON
    int id;        // the control, for WM_COMMAND
    void (CDialog::*handler)();
    void (CDialog::*sys_handler)(UINT, LPARAM);
};

template <typename D>
constexpr MessageMapEntry on_bn_clicked(int id, void (D::*h)()) {
    return {WM_COMMAND, id, static_cast<void (CDialog::*)()>(h), nullptr};
}
template <typename D>
constexpr MessageMapEntry on_wm_syscommand(void (D::*h)(UINT, LPARAM)) {
    return {WM_SYSCOMMAND, 0, nullptr, static_cast<void (CDialog::*)(UINT, LPARAM)>(h)};
}
template <typename D>
constexpr MessageMapEntry on_message(UINT message, void (D::*h)()) {
    return {message, 0, static_cast<void (CDialog::*)()>(h), nullptr};
}

struct MessageMap {
    const MessageMap* base;
    const MessageMapEntry* entries;
    std::size_t count;
};

class CDialog : public CWnd {
  public:
    CDialog(int template_id, CWnd* parent);
    ~CDialog() override;

    // Runs the dialog modally; returns the value given to EndDialog.
    int DoModal();
    // Creates and shows the dialog without a modal loop (tests, and the
    // class library's modeless dialogs). units: lay out with these base
    // units instead of the font's.
    bool Create(const DialogUnits* units = nullptr);
    void DestroyWindow();
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* dx);
    // The window is about to go: its controls are still there.
    virtual void OnDestroy() {}
    // Files dropped onto the dialog (DragAcceptFiles(TRUE) first), as local paths.
    virtual void OnDropFiles(const std::vector<std::string>& paths);
    void DragAcceptFiles(BOOL accept);
    // Ends the dialog from outside the user's hands (a signal, a remote
    // control): popups and boxes the dialog has open close, then IDCANCEL
    // takes the same path as Esc and the close box.
    void EndFromOutside();
    virtual const MessageMap* GetMessageMap() const;

    // The default handling of a system command: minimise, close.
    void Default(UINT command);

    QWidget* GetDlgItem(int id) const;
    // Every control's widget, in template order.
    const std::vector<QWidget*>& controls() const { return controls_; }
    CMenu* GetSystemMenu(BOOL revert);
    int MessageBox(const CString& text, const CString& caption, UINT type);
    void SetIcon(const QIcon& icon, BOOL big);
    // Delivers a message as the window procedure would.
    LRESULT SendMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    QDialog* window() const { return dialog_; }
    const DialogUnits& units() const { return units_; }
    int template_id() const { return template_id_; }

  protected:
    static const MessageMap kBaseMap;

  private:
    class Window;
    friend class Window;
    bool build(const DialogUnits* units);
    void dispatch_command(int id, UINT code);
    void show_system_menu(const QPoint& global_pos);
    const MessageMapEntry* find_entry(UINT message, int id) const;

    int template_id_;
    CWnd* parent_;
    QPointer<QDialog> dialog_;
    std::map<int, QWidget*> items_;
    std::vector<QWidget*> controls_;
    std::unique_ptr<CMenu> system_menu_;
    DialogUnits units_{};
    bool ended_ = false;
    bool accept_files_ = false;
};

class CDataExchange {
  public:
    explicit CDataExchange(CDialog& dialog) : dialog_(dialog) {}
    CDialog& dialog() const { return dialog_; }

  private:
    CDialog& dialog_;
};

// Binds a member control to the dialog's control with that identifier.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

}  // namespace afx

// Windows and controls of the class library, each a thin handle on the Qt
// widget that the dialog created from its template.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "ui/framework/afx.h"

class QProgressBar;

namespace afx {

class CWnd {
  public:
    virtual ~CWnd() = default;
    QWidget* widget() const { return widget_; }
    void attach(QWidget* w) { widget_ = w; }

    void SetWindowText(const CString& text);
    CString GetWindowText() const;
    // Sends a message to the control, as the system would deliver it.
    virtual LRESULT SendMessage(UINT message, WPARAM wparam, LPARAM lparam);

  protected:
    QPointer<QWidget> widget_;
};

class CButton : public CWnd {
  public:
    int GetCheck() const;  // 1 ticked, 0 not
    void SetCheck(int state);
    LRESULT SendMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
};

class CStatic : public CWnd {};

class CProgressCtrl : public CWnd {
  public:
    // PBM_SETPOS: the new position; a value outside the range 0-100 is
    // shown as the nearest end (a full bar above 100).
    LRESULT SendMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
};

// The system menu stand-in: a list of entries that the dialog shows as its
// context menu.
class CMenu {
  public:
    struct Item {
        UINT flags;
        UINT id;
        std::string text;
        bool checkable = false;  // shown with a check box once CheckMenuItem named it
    };
    void AppendMenu(UINT flags, UINT id = 0, const std::string& text = {});
    // MF_CHECKED or MF_UNCHECKED for the item id; returns its previous state,
    // or 0xFFFFFFFF when there is no such item.
    UINT CheckMenuItem(UINT id, UINT check);
    const std::vector<Item>& items() const { return items_; }

  private:
    std::vector<Item> items_;
};

// Resources: the string table and the icons.
void register_string(UINT id, const std::string& text);
bool load_string(UINT id, CString& text);  // false if missing
void register_icon(UINT id, const char* const* xpm);
QIcon load_icon(UINT id);

}  // namespace afx

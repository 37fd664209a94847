#include "ui/framework/cwnd.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <map>

namespace afx {

namespace {

// Static texts break lines at a carriage return, as the system's do.
QString static_text(const CString& text) {
    QString s = QString::fromUtf8(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

}  // namespace

void CWnd::SetWindowText(const CString& text) {
    if (widget_ == nullptr) return;
    if (auto* button = qobject_cast<QAbstractButton*>(widget_)) {
        button->setText(QString::fromUtf8(text));
    } else if (auto* label = qobject_cast<QLabel*>(widget_)) {
        label->setText(static_text(text));
    } else if (auto* group = qobject_cast<QGroupBox*>(widget_)) {
        group->setTitle(QString::fromUtf8(text));
    } else {
        widget_->setWindowTitle(QString::fromUtf8(text));
    }
}

CString CWnd::GetWindowText() const {
    if (widget_ == nullptr) return {};
    if (auto* button = qobject_cast<QAbstractButton*>(widget_)) return button->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget_)) return label->text().toStdString();
    if (auto* group = qobject_cast<QGroupBox*>(widget_)) return group->title().toStdString();
    return widget_->windowTitle().toStdString();
}

LRESULT CWnd::SendMessage(UINT, WPARAM, LPARAM) {
    return 0;
}

int CButton::GetCheck() const {
    auto* box = qobject_cast<QAbstractButton*>(widget_);
    return box != nullptr && box->isChecked() ? 1 : 0;
}

void CButton::SetCheck(int state) {
    if (auto* box = qobject_cast<QAbstractButton*>(widget_)) box->setChecked(state != 0);
}

LRESULT CButton::SendMessage(UINT message, WPARAM wparam, LPARAM) {
    if (message == BM_GETCHECK) return GetCheck();
    if (message == BM_SETCHECK) SetCheck(static_cast<int>(wparam));
    return 0;
}

LRESULT CProgressCtrl::SendMessage(UINT message, WPARAM wparam, LPARAM) {
    auto* bar = qobject_cast<QProgressBar*>(widget_);
    if (message != PBM_SETPOS || bar == nullptr) return 0;
    const int previous = bar->value();
    // Qt ignores a value out of range; the system control clamps it.
    const auto value = static_cast<long long>(static_cast<std::intptr_t>(wparam));
    bar->setValue(static_cast<int>(std::clamp<long long>(value, bar->minimum(), bar->maximum())));
    // QProgressBar repaints only once the fill has moved by a style chunk;
    // the system control shows every position.
    if (bar->value() != previous) bar->update();
    return previous;
}

void CMenu::AppendMenu(UINT flags, UINT id, const std::string& text) {
    items_.push_back({flags, id, text});
}

UINT CMenu::CheckMenuItem(UINT id, UINT check) {
    for (Item& item : items_) {
        if ((item.flags & MF_SEPARATOR) != 0 || item.id != id) continue;
        const UINT before = item.flags & MF_CHECKED;
        item.flags = (item.flags & ~MF_CHECKED) | (check & MF_CHECKED);
        item.checkable = true;
        return before;
    }
    return 0xFFFFFFFF;
}

namespace {
std::map<UINT, std::string>& strings() {
    static std::map<UINT, std::string> table;
    return table;
}
std::map<UINT, const char* const*>& icons() {
    static std::map<UINT, const char* const*> table;
    return table;
}
}  // namespace

void register_string(UINT id, const std::string& text) {
    strings()[id] = text;
}

bool load_string(UINT id, CString& text) {
    auto it = strings().find(id);
    if (it == strings().end()) return false;
    text = it->second;
    return true;
}

void register_icon(UINT id, const char* const* xpm) {
    icons()[id] = xpm;
}

QIcon load_icon(UINT id) {
    auto it = icons().find(id);
    return it == icons().end() ? QIcon() : QIcon(QPixmap(it->second));
}

}  // namespace afx

#include "ui/framework/cdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>

namespace afx {

namespace {

std::vector<std::string> local_paths(const QMimeData* data) {
    std::vector<std::string> paths;
    if (data == nullptr || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    }
    return paths;
}

// A group box as the class library draws one: an etched frame filling the
// control's rectangle but for the top half of a text line, and the caption
// on the frame's top line, a little in from its left end, on the dialog's
// background. The style's own group box puts its caption above the frame
// and the frame lower, across the controls placed for the other.
class GroupFrame : public QGroupBox {
  public:
    GroupFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFontMetrics metrics(font());
        const int top = metrics.height() / 2;
        const QRect frame = rect().adjusted(0, top, -1, -1);
        // The etched line: a shadow line, and a light one a pixel in.
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(frame.adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::Light));
        p.drawRect(frame.adjusted(1, 1, 0, 0));
        QString text = title();
        text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        if (text.isEmpty()) return;
        const int inset = metrics.averageCharWidth();
        const QRect caption(inset, 0, metrics.horizontalAdvance(text) + 4, metrics.height());
        p.fillRect(caption, palette().color(QPalette::Window));
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::WindowText));
        p.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
};

}  // namespace

// The Qt window behind a CDialog: it turns keys, the close box and the
// context menu into the messages the class library would send.
class CDialog::Window : public QDialog {
  public:
    Window(CDialog& owner, QWidget* parent) : QDialog(parent), owner_(owner) {}

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // A focused push button is pressed; otherwise the dialog
                // manager sends IDOK.
                if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
                    button->click();
                } else {
                    owner_.SendMessage(WM_COMMAND, IDOK, 0);
                }
                return;
            case Qt::Key_Escape: owner_.SendMessage(WM_COMMAND, IDCANCEL, 0); return;
            case Qt::Key_Menu: owner_.show_system_menu(mapToGlobal(QPoint(0, 0))); return;
            case Qt::Key_F10:
                if (event->modifiers() & Qt::ShiftModifier) {
                    owner_.show_system_menu(mapToGlobal(QPoint(0, 0)));
                    return;
                }
                break;
            default: break;
        }
        QDialog::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        // The close box is SC_CLOSE, which ends in IDCANCEL.
        event->ignore();
        owner_.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        owner_.show_system_menu(event->globalPos());
    }
    // A file manager's drop: local files only.
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (!local_paths(event->mimeData()).empty()) event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (!local_paths(event->mimeData()).empty()) event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        const std::vector<std::string> paths = local_paths(event->mimeData());
        if (paths.empty()) return;
        event->acceptProposedAction();
        owner_.OnDropFiles(paths);
    }

  private:
    CDialog& owner_;
};

const MessageMap CDialog::kBaseMap = {nullptr, nullptr, 0};

CDialog::CDialog(int template_id, CWnd* parent) : template_id_(template_id), parent_(parent) {}

CDialog::~CDialog() {
    DestroyWindow();
}

const MessageMap* CDialog::GetMessageMap() const {
    return &kBaseMap;
}

const MessageMapEntry* CDialog::find_entry(UINT message, int id) const {
    for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base) {
        for (std::size_t i = 0; i < map->count; ++i) {
            const MessageMapEntry& e = map->entries[i];
            if (e.message == message && (message != WM_COMMAND || e.id == id)) return &e;
        }
    }
    return nullptr;
}

bool CDialog::build(const DialogUnits* units) {
    const DialogTemplate* t = find_template(template_id_);
    if (t == nullptr) return false;
    QWidget* parent = parent_ != nullptr ? parent_->widget() : nullptr;
    auto* w = new Window(*this, parent);
    dialog_ = w;
    attach(w);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    Qt::WindowFlags flags = (t->ex_style & WS_EX_APPWINDOW) ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (t->style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((t->ex_style & WS_EX_APPWINDOW) && (t->style & WS_MINIMIZEBOX))
        flags |= Qt::WindowMinimizeButtonHint;
    w->setWindowFlags(flags);
    w->setWindowTitle(QString::fromUtf8(t->caption));
    w->setAcceptDrops(accept_files_);
    const QFont font = dialog_font(*t);
    w->setFont(font);
    units_ = units != nullptr ? *units : DialogUnits::of(font);
    w->setFixedSize(units_.to_pixels(0, 0, t->cx, t->cy).size());

    QWidget* previous_tab = nullptr;
    std::vector<QWidget*> group_boxes;
    for (const DialogControl& c : t->controls) {
        QWidget* item = nullptr;
        const QString text = QString::fromUtf8(c.text);
        switch (c.kind) {
            case ControlKind::PushButton: {
                auto* b = new QPushButton(text, w);
                b->setAutoDefault(false);
                b->setDefault((c.style & 0xF) == BS_DEFPUSHBUTTON);
                QObject::connect(b, &QPushButton::clicked, w,
                                 [this, id = c.id] { dispatch_command(id, BN_CLICKED); });
                item = b;
                break;
            }
            case ControlKind::CheckBox: {
                auto* b = new QCheckBox(text, w);
                if (c.ex_style & WS_EX_RIGHT) b->setLayoutDirection(Qt::RightToLeft);
                QObject::connect(b, &QCheckBox::clicked, w,
                                 [this, id = c.id] { dispatch_command(id, BN_CLICKED); });
                item = b;
                break;
            }
            case ControlKind::GroupBox: {
                auto* g = new GroupFrame(text, w);
                g->setAttribute(Qt::WA_TransparentForMouseEvents);
                group_boxes.push_back(g);
                item = g;
                break;
            }
            case ControlKind::Static: {
                QString s = text;
                s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
                auto* l = new QLabel(s, w);
                l->setTextFormat(Qt::PlainText);
                l->setWordWrap(true);
                l->setAlignment(((c.style & 0xF) == SS_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) |
                                Qt::AlignTop);
                item = l;
                break;
            }
            case ControlKind::Icon: {
                auto* l = new QLabel(w);
                l->setPixmap(load_icon(static_cast<UINT>(c.icon)).pixmap(32, 32));
                item = l;
                break;
            }
            case ControlKind::Progress: {
                auto* p = new QProgressBar(w);
                p->setRange(0, 100);
                p->setValue(0);
                p->setTextVisible(false);
                item = p;
                break;
            }
        }
        QRect r = units_.to_pixels(c.x, c.y, c.cx, c.cy);
        if (c.kind == ControlKind::Icon)
            r.setSize(QSize(32, 32));  // an icon control sizes to its icon
        item->setGeometry(r);
        item->setProperty("control_id", c.id);
        if (c.id != IDC_STATIC) items_[c.id] = item;
        controls_.push_back(item);
        if (c.style & WS_TABSTOP) {
            item->setFocusPolicy(Qt::StrongFocus);
            if (previous_tab != nullptr) QWidget::setTabOrder(previous_tab, item);
            previous_tab = item;
        } else if (c.kind != ControlKind::PushButton && c.kind != ControlKind::CheckBox) {
            item->setFocusPolicy(Qt::NoFocus);
        }
    }
    for (QWidget* g : group_boxes)
        g->lower();  // a group box frames the controls, never covers them

    system_menu_ = std::make_unique<CMenu>();
    if (t->style & WS_SYSMENU) {
        system_menu_->AppendMenu(MF_STRING, SC_MINIMIZE, "Minimieren");
        system_menu_->AppendMenu(MF_STRING, SC_CLOSE, "Schließen");
    }
    ended_ = false;
    if (OnInitDialog()) {
        for (const DialogControl& c : t->controls) {
            if (c.style & WS_TABSTOP) {
                QWidget* first = c.id != IDC_STATIC ? items_[c.id] : nullptr;
                if (first != nullptr) first->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    return true;
}

BOOL CDialog::OnInitDialog() {
    CDataExchange dx(*this);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

int CDialog::DoModal() {
    if (!build(nullptr)) return -1;
    if (ended_) return dialog_->result();
    const int result = dialog_->exec();
    DestroyWindow();
    return result;
}

bool CDialog::Create(const DialogUnits* units) {
    if (!build(units)) return false;
    dialog_->show();
    return true;
}

void CDialog::DestroyWindow() {
    if (dialog_ != nullptr) OnDestroy();
    items_.clear();
    controls_.clear();
    system_menu_.reset();
    if (dialog_ != nullptr) {
        QDialog* d = dialog_;
        dialog_ = nullptr;
        attach(nullptr);
        delete d;
    }
}

void CDialog::OnDropFiles(const std::vector<std::string>&) {}

void CDialog::DragAcceptFiles(BOOL accept) {
    accept_files_ = accept != FALSE;
    if (dialog_ != nullptr) dialog_->setAcceptDrops(accept_files_);
}

void CDialog::EndFromOutside() {
    if (dialog_ == nullptr) return;
    while (QWidget* popup = QApplication::activePopupWidget()) {
        if (!popup->close()) break;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QDialog*>(w);
        if (box != nullptr && box != dialog_ && box->isVisible()) box->reject();
    }
    SendMessage(WM_COMMAND, IDCANCEL, 0);
}

void CDialog::EndDialog(int result) {
    ended_ = true;
    if (dialog_ != nullptr) dialog_->done(result);
}

void CDialog::OnOK() {
    EndDialog(IDOK);
}
void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::Default(UINT command) {
    if (dialog_ == nullptr) return;
    switch (command & 0xFFF0) {
        case SC_MINIMIZE: dialog_->showMinimized(); break;
        case SC_CLOSE: SendMessage(WM_COMMAND, IDCANCEL, 0); break;
        default: break;
    }
}

void CDialog::dispatch_command(int id, UINT code) {
    SendMessage(WM_COMMAND, static_cast<WPARAM>((code << 16) | (static_cast<UINT>(id) & 0xFFFF)),
                0);
}

LRESULT CDialog::SendMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COMMAND) {
        const int id = static_cast<int>(wparam & 0xFFFF);
        if (const MessageMapEntry* e = find_entry(WM_COMMAND, id)) {
            (this->*e->handler)();
        } else if (id == IDOK) {
            OnOK();
        } else if (id == IDCANCEL) {
            OnCancel();
        }
        return 0;
    }
    if (message == WM_SYSCOMMAND) {
        if (const MessageMapEntry* e = find_entry(WM_SYSCOMMAND, 0)) {
            (this->*e->sys_handler)(static_cast<UINT>(wparam), lparam);
        } else {
            Default(static_cast<UINT>(wparam));
        }
        return 0;
    }
    if (const MessageMapEntry* e = find_entry(message, 0)) (this->*e->handler)();
    return 0;
}

QWidget* CDialog::GetDlgItem(int id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

CMenu* CDialog::GetSystemMenu(BOOL) {
    return system_menu_.get();
}

void CDialog::show_system_menu(const QPoint& global_pos) {
    if (system_menu_ == nullptr || dialog_ == nullptr) return;
    QMenu menu(dialog_);
    for (const CMenu::Item& item : system_menu_->items()) {
        if (item.flags & MF_SEPARATOR) {
            menu.addSeparator();
        } else {
            QAction* action = menu.addAction(QString::fromUtf8(item.text));
            if (item.checkable) {
                action->setCheckable(true);
                action->setChecked((item.flags & MF_CHECKED) != 0);
            }
            const UINT id = item.id;
            QObject::connect(action, &QAction::triggered, dialog_,
                             [this, id] { SendMessage(WM_SYSCOMMAND, id, 0); });
        }
    }
    menu.exec(global_pos);
}

int CDialog::MessageBox(const CString& text, const CString& caption, UINT) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(caption), QString::fromUtf8(text),
                    QMessageBox::Ok, dialog_);
    box.exec();
    return IDOK;
}

void CDialog::SetIcon(const QIcon& icon, BOOL) {
    if (dialog_ != nullptr) dialog_->setWindowIcon(icon);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    control.attach(dx->dialog().GetDlgItem(id));
}

}  // namespace afx

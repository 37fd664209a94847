#include "ui/framework/cfiledialog.h"

#include <QApplication>
#include <QFileDialog>

namespace afx {

namespace {

std::string trimmed(const std::string& s) {
    const std::size_t from = s.find_first_not_of(' ');
    if (from == std::string::npos) return {};
    return s.substr(from, s.find_last_not_of(' ') - from + 1);
}

// One entry of the filter as Qt's file dialog takes it: the text it shows,
// whose last parenthesised part gives the patterns. A description that
// already ends in its patterns, as "SID-Files (*.SID)" does, is shown as
// written; any other gets them appended. Qt matches the patterns without
// regard to case, as the system's dialog does, so *.SID finds tune.sid.
std::string name_filter(const std::string& description, const std::string& patterns) {
    std::string list = patterns;
    for (char& c : list) {
        if (c == ';') c = ' ';
    }
    const std::string text = trimmed(description);
    if (text.size() >= list.size() + 2 && text.ends_with("(" + list + ")")) return text;
    return text + " (" + list + ")";
}

}  // namespace

CFileDialog::CFileDialog(BOOL open, const char*, const char* file_name, std::uint32_t,
                         const char* filter, CWnd* parent)
    : open_(open), file_name_(file_name != nullptr ? file_name : ""), parent_(parent) {
    // "Description|pattern|Description|pattern|": pairs, '|' for the NULs.
    std::vector<std::string> fields;
    std::string field;
    for (const char* c = filter != nullptr ? filter : ""; *c != '\0'; ++c) {
        if (*c == '|') {
            fields.push_back(field);
            field.clear();
        } else {
            field += *c;
        }
    }
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
        filters_.push_back(name_filter(fields[i], fields[i + 1]));
    }
}

int CFileDialog::DoModal() {
    QWidget* owner = parent_ != nullptr ? parent_->widget() : QApplication::activeWindow();
    QFileDialog dialog(
        owner, m_ofn.lpstrTitle != nullptr ? QString::fromUtf8(m_ofn.lpstrTitle) : QString());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(open_ ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open_ ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QStringList filters;
    for (const std::string& f : filters_) filters << QString::fromStdString(f);
    dialog.setNameFilters(filters);
    if (!file_name_.empty()) dialog.selectFile(QString::fromStdString(file_name_));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
    path_ = dialog.selectedFiles().front().toStdString();
    return IDOK;
}

}  // namespace afx

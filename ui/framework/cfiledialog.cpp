#include "ui/framework/cfiledialog.h"

#include <QApplication>
#include <QFileDialog>
#include <sstream>

namespace afx {

namespace {

std::string both_cases(const std::string& patterns) {
    std::istringstream in(patterns);
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    auto upper = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    std::string parts;
    for (std::string item; std::getline(in, item, ';');) {
        for (const std::string& v : {item, lower(item), upper(item)}) {
            if ((" " + parts + " ").find(" " + v + " ") == std::string::npos)
                parts += (parts.empty() ? "" : " ") + v;
        }
    }
    return parts;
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
        filters_.push_back(fields[i] + " (" + both_cases(fields[i + 1]) + ")");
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

#include "ui/about_dlg.h"

#include "ui/resource.h"

namespace zirpel::ui {

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX, nullptr) {}

}  // namespace zirpel::ui

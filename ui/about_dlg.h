// The About box: template 100, no members, OK and Esc end it.
#pragma once

#include "ui/framework/cdialog.h"

namespace zirpel::ui {

class CAboutDlg : public afx::CDialog {
  public:
    CAboutDlg();
};

}  // namespace zirpel::ui

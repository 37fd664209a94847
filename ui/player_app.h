// The application object and the two static objects of the player.
#pragma once

#include "ui/framework/cwinapp.h"
#include "ui/player_dlg.h"

namespace zirpel::ui {

class CPlayerApp : public afx::CWinApp {
  public:
    afx::BOOL InitInstance() override;
};

extern CPlayerApp theApp;
extern CPlayerDlg theDlg;

}  // namespace zirpel::ui

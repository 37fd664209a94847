#include "ui/player_app.h"

#include "output/transport.h"
#include "ui/resources.h"

namespace zirpel::ui {

// Constructed in this order at start-up, destroyed the other way at exit.
CPlayerApp theApp;
CPlayerDlg theDlg;

afx::BOOL CPlayerApp::InitInstance() {
    register_resources();
    Enable3dControls();
    m_pMainWnd = &theDlg;
    theDlg.DoModal();
    // However the dialog ended (Esc and the close box run OnCancel, Enter
    // takes the default OK path), no playback outlives it.
    transport_stop();
    transport_set_front_end({});
    return afx::FALSE;
}

}  // namespace zirpel::ui

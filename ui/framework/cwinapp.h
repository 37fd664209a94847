// The application object: constructed statically, its InitInstance runs the
// program's main dialog; the program ends when it returns.
#pragma once

#include "ui/framework/afx.h"
#include "ui/framework/cwnd.h"

namespace afx {

class CWinApp {
  public:
    CWinApp();
    virtual ~CWinApp();
    virtual BOOL InitInstance();
    // No visible effect here: Qt draws its controls in 3-D by itself.
    void Enable3dControls() {}

    CWnd* m_pMainWnd = nullptr;
};

CWinApp* AfxGetApp();

// The start-up: the Qt application, the dialog font registered where it is
// installed, then InitInstance.
int AfxWinMain(int argc, char** argv);

// Where the application looks for Tahoma (Debian's fonts-wine).
inline constexpr const char* kTahomaPath = "/usr/share/wine/fonts/tahoma.ttf";
// Registers Tahoma with Qt when the file is there; returns whether it is.
bool register_dialog_font();

}  // namespace afx

#include "ui/framework/cwinapp.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>

namespace afx {

namespace {
CWinApp* the_app = nullptr;
}

CWinApp::CWinApp() {
    the_app = this;
}
CWinApp::~CWinApp() {
    if (the_app == this) the_app = nullptr;
}
BOOL CWinApp::InitInstance() {
    return FALSE;
}

CWinApp* AfxGetApp() {
    return the_app;
}

bool register_dialog_font() {
    static int id =
        QFile::exists(kTahomaPath) ? QFontDatabase::addApplicationFont(kTahomaPath) : -1;
    return id >= 0;
}

int AfxWinMain(int argc, char** argv) {
    QApplication app(argc, argv);
    register_dialog_font();
    if (the_app != nullptr) the_app->InitInstance();
    return 0;
}

}  // namespace afx

#include "ui/resources.h"

#include "ui/framework/cwnd.h"
#include "ui/resource.h"
#include "ui/zirpel.xpm"

namespace zirpel::ui {

using namespace afx;
using K = ControlKind;

// The main dialog, 163 x 79 dialog units, German, 8 pt Tahoma.
const DialogTemplate kPlayerDialog = {
    IDD_PLAYER_DIALOG,
    0,
    0,
    163,
    79,
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFONT,
    WS_EX_APPWINDOW,
    "Tahoma",
    8,
    kPlayerCaption,
    {
        // clang-format off
        {IDC_OPEN,      K::PushButton, "&Open",            10, 50, 45, 15, WS_TABSTOP},
        {IDC_PLAY,      K::PushButton, "&Play",            65, 50, 40, 15, WS_TABSTOP},
        {IDC_HARDSID,   K::CheckBox,   "&Hardsid Support", 90, 67, 65, 10, BS_AUTOCHECKBOX | WS_TABSTOP, WS_EX_RIGHT},
        {IDC_STOP,      K::PushButton, "&Stop",           115, 50, 40, 15, WS_TABSTOP},
        {IDC_STATIC,    K::Static,     "Load:",            10, 10, 20, 10, SS_LEFT | WS_GROUP},
        {IDC_STATIC,    K::Static,     "Init:",            10, 21, 15, 10, SS_LEFT | WS_GROUP},
        {IDC_STATIC,    K::Static,     "Play:",            10, 32, 15, 10, SS_LEFT | WS_GROUP},
        {IDC_LOAD_ADDR, K::Static,     "$0000",            30, 10, 25, 10, SS_LEFT | WS_GROUP},
        {IDC_INIT_ADDR, K::Static,     "$0000",            30, 21, 25, 10, SS_LEFT | WS_GROUP},
        {IDC_PLAY_ADDR, K::Static,     "$0000",            30, 32, 25, 10, SS_LEFT | WS_GROUP},
        {IDC_NEXT,      K::PushButton, "&Next",           113,  9, 35, 10, WS_TABSTOP},
        {IDC_STATIC,    K::GroupBox,   "Subsong",         105,  0, 50, 45, BS_GROUPBOX},
        {IDC_PREVIOUS,  K::PushButton, "Pre&vious",       113, 31, 35, 10, WS_TABSTOP},
        {IDC_SUBSONG,   K::Static,     "1 of 1",          115, 20, 30, 10, SS_CENTER | WS_GROUP},
        {IDC_STATIC,    K::GroupBox,   "Info",              5,  0, 55, 45, BS_GROUPBOX},
        {IDC_CPU_LOAD,  K::Progress,   "Progress1",        10, 70, 70,  5, WS_BORDER | PBS_SMOOTH},
        // clang-format on
    },
};

// The About box, 230 x 74 dialog units.
const DialogTemplate kAboutBox = {
    IDD_ABOUTBOX,
    0,
    0,
    230,
    74,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    "Tahoma",
    8,
    "Info über Zirpel",
    {
        // clang-format off
        {IDC_STATIC, K::Icon,       "",             11, 17,  20, 20, SS_ICON, 0, IDR_MAINFRAME},
        {IDC_STATIC, K::Static,     "Zirpel v0.92", 40, 10,  80,  8, SS_LEFT | SS_NOPREFIX | WS_GROUP},
        {IDC_STATIC, K::Static,     "(c) 1999 by the Zirpel developers\rQuestions and bug reports: the Zirpel issue tracker",
                                                    40, 25, 175, 20, SS_LEFT | WS_GROUP},
        {IDOK,       K::PushButton, "OK",          155,  5,  50, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
        {IDC_STATIC, K::Static,     "6510 emulation and 6581 software renderer written for Zirpel",
                                                    40, 50, 170, 15, SS_LEFT | WS_GROUP},
        // clang-format on
    },
};

void register_resources() {
    register_template(&kPlayerDialog);
    register_template(&kAboutBox);
    register_string(IDS_ABOUTBOX, "Inf&o über Zirpel...");
    register_icon(IDR_MAINFRAME, zirpel_xpm);
}

}  // namespace zirpel::ui

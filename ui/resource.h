// Resource identifiers of the player.
#pragma once

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_PLAYER_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;

inline constexpr int IDC_OPEN = 1000;
inline constexpr int IDC_PLAY = 1001;
inline constexpr int IDC_HARDSID = 1002;
inline constexpr int IDC_STOP = 1003;
inline constexpr int IDC_LOAD_ADDR = 1004;
inline constexpr int IDC_INIT_ADDR = 1005;
inline constexpr int IDC_PLAY_ADDR = 1006;
inline constexpr int IDC_NEXT = 1008;
inline constexpr int IDC_PREVIOUS = 1009;
inline constexpr int IDC_CPU_LOAD = 1010;
inline constexpr int IDC_SUBSONG = 1011;

inline constexpr unsigned IDM_ABOUTBOX = 0x0010;  // low four bits 0, below the system's 0xF000
inline constexpr unsigned IDM_NMOS_CPU = 0x0020;
inline constexpr unsigned IDM_PSID_PACING = 0x0030;
inline constexpr unsigned IDM_CHIP_SID = 0x0040;
inline constexpr unsigned IDM_C64_MODE = 0x0070;
inline constexpr unsigned IDM_ALL_SONGS = 0x0050;

// The main dialog's caption as the template has it, before any Open.
inline constexpr const char* kPlayerCaption = "Zirpel v0.91 (c) '99 by the Zirpel developers";

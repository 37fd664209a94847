// The player's resources: both dialog templates, the string table, the icon
// and the version information, registered with the class-library stand-in.
#pragma once

#include "ui/framework/dialog_template.h"

namespace zirpel::ui {

extern const afx::DialogTemplate kPlayerDialog;  // IDD_PLAYER_DIALOG
extern const afx::DialogTemplate kAboutBox;      // IDD_ABOUTBOX

inline constexpr const char* kCaptionSuffix = " - Zirpel v0.91";

void register_resources();

}  // namespace zirpel::ui

// Dialog templates as data, in dialog units, and their conversion to pixels
// from the dialog font's average character size, as the class library lays
// out a dialog: x and width scale by base_x / 4, y and height by base_y / 8.
#pragma once

#include <QFont>
#include <QRect>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/framework/afx.h"

namespace afx {

enum class ControlKind { PushButton, CheckBox, GroupBox, Static, Icon, Progress };

struct DialogControl {
    int id;
    ControlKind kind;
    const char* text;  // UTF-8; '&' marks a mnemonic
    int x, y, cx, cy;
    std::uint32_t style;  // WS_, BS_, SS_, PBS_ bits beyond WS_CHILD | WS_VISIBLE
    std::uint32_t ex_style = 0;
    int icon = 0;  // SS_ICON: the icon's resource identifier
};

struct DialogTemplate {
    int id;
    int x, y, cx, cy;
    std::uint32_t style;
    std::uint32_t ex_style;
    const char* font_face;
    int point_size;
    const char* caption;
    std::vector<DialogControl> controls;  // template order = tab order
};

void register_template(const DialogTemplate* tmpl);
const DialogTemplate* find_template(int id);

struct DialogUnits {
    int base_x;  // average character width of the dialog font, in pixels
    int base_y;  // character height, in pixels
    static DialogUnits of(const QFont& font);
    QRect to_pixels(int x, int y, int cx, int cy) const;
};

// The font a template asks for: its face where the system has it (an
// application font counts), else the system's sans-serif, at its size.
QFont dialog_font(const DialogTemplate& tmpl);

}  // namespace afx

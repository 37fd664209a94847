#include "ui/framework/dialog_template.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>
#include <map>

namespace afx {

namespace {
std::map<int, const DialogTemplate*>& templates() {
    static std::map<int, const DialogTemplate*> all;
    return all;
}

int mul_div(int a, int b, int c) {
    return static_cast<int>((static_cast<long long>(a) * b + c / 2) / c);
}
}  // namespace

void register_template(const DialogTemplate* tmpl) {
    templates()[tmpl->id] = tmpl;
}

const DialogTemplate* find_template(int id) {
    auto it = templates().find(id);
    return it == templates().end() ? nullptr : it->second;
}

DialogUnits DialogUnits::of(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return DialogUnits{(width / 26 + 1) / 2, metrics.height()};
}

QRect DialogUnits::to_pixels(int x, int y, int cx, int cy) const {
    return QRect(mul_div(x, base_x, 4), mul_div(y, base_y, 8), mul_div(cx, base_x, 4),
                 mul_div(cy, base_y, 8));
}

QFont dialog_font(const DialogTemplate& tmpl) {
    const QString face = QString::fromUtf8(tmpl.font_face);
    QFont font = QFontDatabase::families().contains(face)
                     ? QFont(face)
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(tmpl.point_size);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

}  // namespace afx

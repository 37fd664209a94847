#include "engine/text.h"

namespace zirpel {

namespace {

// The UTF-8 sequence at text[i]: its code point and length, or length 0
// when the bytes there are no whole, shortest-form sequence.
struct Decoded {
    char32_t c = 0;
    std::size_t length = 0;
};

Decoded decode(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t c = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07, least = 0x10000;
    } else {
        return {};
    }
    if (i + length > text.size()) return {};
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return {};
        c = c << 6 | (byte(k) & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
    return {c, length};
}

}  // namespace

std::string printable_text(std::string_view utf8, std::size_t most) {
    std::string out;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < utf8.size(); ++shown) {
        if (shown == most) {
            out += "...";
            break;
        }
        const Decoded d = decode(utf8, i);
        if (d.length == 0 || !printable_char(d.c)) {
            out += '?';
            i += d.length == 0 ? 1 : d.length;
        } else {
            out.append(utf8.substr(i, d.length));
            i += d.length;
        }
    }
    return out;
}

}  // namespace zirpel

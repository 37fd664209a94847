#include "cli/psid_header.h"

namespace zirpel::cli {

namespace {

std::uint16_t be16(const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

}  // namespace

std::string latin1_to_utf8(const unsigned char* field, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size && field[i] != 0; ++i) {
        const unsigned char c = field[i];
        if (c < 0x80) {
            out += static_cast<char>(c < 0x20 || c == 0x7F ? '?' : c);
        } else if (c < 0xA0) {
            out += '?';  // C1 control codes have no printable form
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

PsidHeader parse_psid_header(const std::vector<unsigned char>& b) {
    PsidHeader h;
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = b[i];
        h.magic += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    h.version = be16(b, 4);
    h.data_offset = be16(b, 6);
    h.load_address_field = be16(b, 8);
    h.init_address = be16(b, 10);
    h.play_address = be16(b, 12);
    h.songs = be16(b, 14);
    h.start_song = be16(b, 16);
    h.speed = static_cast<std::uint32_t>(b[18]) << 24 | static_cast<std::uint32_t>(b[19]) << 16 |
              static_cast<std::uint32_t>(b[20]) << 8 | b[21];
    if (b.size() >= 0x76) {
        h.has_texts = true;
        h.title = latin1_to_utf8(&b[0x16], 32);
        h.author = latin1_to_utf8(&b[0x36], 32);
        h.released = latin1_to_utf8(&b[0x56], 32);
    }
    if (h.version >= 2 && b.size() >= 0x78) {
        h.has_flags = true;
        h.flags = be16(b, 0x76);
    }
    const std::size_t data = b[7];  // the player reads only the low byte
    h.file_size = static_cast<long long>(b.size());
    if (data + 2 <= b.size()) {
        h.data_load_address = static_cast<std::uint16_t>(b[data] | b[data + 1] << 8);
        h.data_size = h.file_size - static_cast<long long>(data) - 2;
    }
    return h;
}

}  // namespace zirpel::cli

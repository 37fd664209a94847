#include "engine/psid_header.h"

#include <algorithm>
#include <cstring>

#include "engine/text.h"

namespace zirpel {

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
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    // The control characters, C1 ones included, have no printable form.
    return printable_text(out);
}

std::string utf8_to_latin1(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The length of the sequence starting here; a stray continuation
        // byte or a byte that starts no sequence counts as one character.
        std::size_t length = 1;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
        }
        bool whole = i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (!whole) length = 1;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (length == 2 && whole && c <= 0xC3) {
            // U+0080 to U+00FF: the one byte it is in Latin-1.
            out += static_cast<char>(((c & 0x03) << 6) | (text[i + 1] & 0x3F));
        } else {
            out += '?';
        }
        i += length;
    }
    return out;
}

PsidHeader parse_psid_header(const std::vector<unsigned char>& b) {
    PsidHeader h;
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = b[i];
        h.magic += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    using namespace psid_layout;
    h.version = be16(b, kVersion);
    h.data_offset = be16(b, kDataOffset);
    h.load_address_field = be16(b, kLoadAddress);
    h.init_address = be16(b, kInitAddress);
    h.play_address = be16(b, kPlayAddress);
    h.songs = be16(b, kSongs);
    h.start_song = be16(b, kStartSong);
    h.speed = static_cast<std::uint32_t>(be16(b, kSpeed)) << 16 | be16(b, kSpeed + 2);
    if (b.size() >= kVersion1Size) {
        h.has_texts = true;
        h.title = latin1_to_utf8(&b[kTitle], kTextSize);
        h.author = latin1_to_utf8(&b[kAuthor], kTextSize);
        h.released = latin1_to_utf8(&b[kReleased], kTextSize);
    }
    if (h.version >= 2 && b.size() >= kFlags + 2) {
        h.has_flags = true;
        h.flags = be16(b, kFlags);
    }
    // As the loader reads them: only where the data begins after them.
    const bool sid_fields = h.version <= 0xFF && b[kPsidDataOffsetLow] >= kVersion2Size;
    if (sid_fields && h.version >= 3 && b.size() > kSecondSid) {
        h.second_sid = b[kSecondSid];
        h.sid_bytes = 1;
    }
    if (sid_fields && h.version >= 4 && b.size() > kThirdSid) {
        h.third_sid = b[kThirdSid];
        h.sid_bytes = 2;
    }
    const std::size_t data = b[kPsidDataOffsetLow];  // the player reads only the low byte
    h.file_size = static_cast<long long>(b.size());
    if (data + 2 <= b.size()) {
        h.data_load_address = static_cast<std::uint16_t>(b[data] | b[data + 1] << 8);
        h.data_size = h.file_size - static_cast<long long>(data) - 2;
    }
    return h;
}

std::vector<std::uint8_t> psid_header_bytes(const PsidHeader& h, std::size_t size) {
    using namespace psid_layout;
    std::vector<std::uint8_t> b(std::max(size, kVersion2Size), 0);
    std::memcpy(&b[kMagic], h.magic.data(), std::min<std::size_t>(h.magic.size(), 4));
    auto be16 = [&b](std::size_t at, std::uint16_t v) {
        b[at] = static_cast<std::uint8_t>(v >> 8);
        b[at + 1] = static_cast<std::uint8_t>(v);
    };
    be16(kVersion, h.version);
    be16(kDataOffset, h.data_offset);
    be16(kLoadAddress, h.load_address_field);
    be16(kInitAddress, h.init_address);
    be16(kPlayAddress, h.play_address);
    be16(kSongs, h.songs);
    be16(kStartSong, h.start_song);
    be16(kSpeed, static_cast<std::uint16_t>(h.speed >> 16));
    be16(kSpeed + 2, static_cast<std::uint16_t>(h.speed));
    auto text = [&b](std::size_t at, const std::string& utf8) {
        const std::string t = utf8_to_latin1(utf8);
        std::memcpy(&b[at], t.data(), std::min(t.size(), kTextSize));
    };
    text(kTitle, h.title);
    text(kAuthor, h.author);
    text(kReleased, h.released);
    if (h.version >= 2) be16(kFlags, h.flags);
    if (h.version >= 3) b[kSecondSid] = h.second_sid;
    if (h.version >= 4) b[kThirdSid] = h.third_sid;
    b.resize(size);
    return b;
}

}  // namespace zirpel

// A golden PSID v2 header built field by field, for tests to change one
// field at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "engine/psid_header.h"

namespace zirpel::test {

struct PsidBuilder {
    std::uint16_t version = 2;
    std::uint16_t data_offset = 0x7C;
    std::uint16_t load_field = 0;
    std::uint16_t init = 0x1000;
    std::uint16_t play = 0x1003;
    std::uint16_t songs = 3;
    std::uint16_t start = 2;
    std::uint32_t speed = 0;
    const char* magic = "PSID";
    std::uint16_t load_address = 0x1000;  // the two bytes in front of the data
    static constexpr std::uint8_t kCode[] = {0xA9, 0x0F, 0x8D,
                                             0x18, 0xD4, 0x60};  // LDA #15, STA $D418, RTS
    std::vector<std::uint8_t> data{std::begin(kCode), std::end(kCode)};
    bool with_load_address = true;

    std::vector<std::uint8_t> bytes() const {
        PsidHeader h;
        h.magic = magic;
        h.version = version;
        h.data_offset = data_offset;
        h.load_address_field = load_field;
        h.init_address = init;
        h.play_address = play;
        h.songs = songs;
        h.start_song = start;
        h.speed = speed;
        h.title = "Golden Tune";
        h.author = "Zirpel Tests";
        h.released = "2026 Zirpel";
        std::vector<std::uint8_t> b = psid_header_bytes(h, data_offset > 0x7C ? data_offset : 0x7C);
        b.resize(data_offset & 0xFF);  // the player reads the data at the low byte
        if (b.size() < 0x16) b.resize(0x16);
        if (with_load_address) {
            b.push_back(static_cast<std::uint8_t>(load_address));
            b.push_back(static_cast<std::uint8_t>(load_address >> 8));
            b.insert(b.end(), data.begin(), data.end());
        }
        return b;
    }
};

}  // namespace zirpel::test

// A golden PSID v2 header built field by field, for tests to change one
// field at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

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
        std::vector<std::uint8_t> b(data_offset > 0x7C ? data_offset : 0x7C, 0);
        std::memcpy(b.data(), magic, 4);
        auto be16 = [&b](std::size_t at, std::uint16_t v) {
            b[at] = static_cast<std::uint8_t>(v >> 8);
            b[at + 1] = static_cast<std::uint8_t>(v);
        };
        be16(4, version);
        be16(6, data_offset);
        be16(8, load_field);
        be16(10, init);
        be16(12, play);
        be16(14, songs);
        be16(16, start);
        be16(18, static_cast<std::uint16_t>(speed >> 16));
        be16(20, static_cast<std::uint16_t>(speed));
        std::memcpy(&b[0x16], "Golden Tune", 11);
        std::memcpy(&b[0x36], "Zirpel Tests", 12);
        std::memcpy(&b[0x56], "2026 Zirpel", 11);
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

// Tunes of our own with two and three SIDs: each SID at its address plays
// one triangle of its own pitch on voice 1 at full volume, set up by the
// init routine; the header (version 3 or 4) names the SIDs' addresses and
// models.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/psid_fixture.h"

namespace zirpel::test {

struct SidVoiceOfOurOwn {
    std::uint16_t address;  // the SID's base: $D400, $D420, $DE00 ...
    std::uint16_t freq;     // voice 1's frequency register
};

// Frequency register values far apart: 240.5, 360.8 and 481.1 Hz at the PAL
// clock (the datasheet's Fout = Fn x Fclk / 2^24).
inline constexpr std::uint16_t kFreqOne = 0x1000, kFreqTwo = 0x1800, kFreqThree = 0x2000;

inline double sid_hz(std::uint16_t freq) {
    return freq * 985248.0 / 16777216.0;
}

// second_byte, third_byte: the header's bytes $7A and $7B; flags the whole
// flags word; rsid: an RSID tune, played on the C64 machine; version: the
// header's (3 reads $7A alone, 2 neither).
inline std::vector<std::uint8_t> multi_sid_tune(const std::vector<SidVoiceOfOurOwn>& sids,
                                                std::uint8_t second_byte, std::uint8_t third_byte,
                                                std::uint16_t flags = 0x0014, bool rsid = false,
                                                std::uint16_t version = 4) {
    PsidBuilder b;
    b.version = version;
    b.magic = rsid ? "RSID" : "PSID";
    b.init = 0x1000;
    b.play = rsid ? 0 : 0x1100;
    b.songs = 1;
    b.start = 1;
    b.data.assign(0x101, 0x60);  // RTS, at init's end and at play
    std::size_t at = 0;
    auto sta = [&](std::uint8_t value, std::uint16_t address) {
        const std::uint8_t code[] = {0xA9, value, 0x8D, static_cast<std::uint8_t>(address),
                                     static_cast<std::uint8_t>(address >> 8)};
        for (const std::uint8_t c : code) b.data[at++] = c;
    };
    for (const SidVoiceOfOurOwn& s : sids) {
        sta(0x0F, static_cast<std::uint16_t>(s.address + 0x18));  // volume 15
        sta(0x00, static_cast<std::uint16_t>(s.address + 0x05));  // attack 0, decay 0
        sta(0xF0, static_cast<std::uint16_t>(s.address + 0x06));  // sustain 15
        sta(static_cast<std::uint8_t>(s.freq), s.address);
        sta(static_cast<std::uint8_t>(s.freq >> 8), static_cast<std::uint16_t>(s.address + 1));
        sta(0x11, static_cast<std::uint16_t>(s.address + 0x04));  // triangle, gate on
    }
    if (rsid) {
        // An RSID tune's init returns to the machine's idle loop; it plays on
        // by the registers it left.
        b.data[at] = 0x60;
    }
    std::vector<std::uint8_t> bytes = b.bytes();
    bytes[0x76] = static_cast<std::uint8_t>(flags >> 8);
    bytes[0x77] = static_cast<std::uint8_t>(flags);
    bytes[0x7A] = second_byte;
    bytes[0x7B] = third_byte;
    return bytes;
}

}  // namespace zirpel::test

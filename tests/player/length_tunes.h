// Tunes of our own with known lengths, as PSID files: one that loops, one
// that ends (three ways), one that never repeats. Each is a JMP table at
// $1000 (init at $1010, play at $1030) and a few variables at $1100.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "player/psid_fixture.h"

namespace zirpel::test {

inline std::vector<std::uint8_t> tune_with(const std::vector<std::uint8_t>& init,
                                           const std::vector<std::uint8_t>& play) {
    PsidBuilder b;
    b.init = 0x1000;
    b.play = 0x1003;
    b.songs = 1;
    b.start = 1;
    b.data.assign(0x80, 0xEA);
    const std::uint8_t jumps[] = {0x4C, 0x10, 0x10, 0x4C, 0x30, 0x10};  // JMP $1010, JMP $1030
    std::copy(std::begin(jumps), std::end(jumps), b.data.begin());
    std::copy(init.begin(), init.end(), b.data.begin() + 0x10);
    std::copy(play.begin(), play.end(), b.data.begin() + 0x30);
    return b.bytes();
}

// Voice 1 a gated sawtooth at full volume and sustain, release nibble r.
inline std::vector<std::uint8_t> gated_voice_init(std::uint8_t release = 0) {
    return {0xA9, 0x0F,
            0x8D, 0x18,
            0xD4,  // LDA #$0F, STA $D418
            0xA9, 0x21,
            0x8D, 0x04,
            0xD4,  // LDA #$21, STA $D404
            0xA9, static_cast<std::uint8_t>(0xF0 | release),
            0x8D, 0x06,
            0xD4,  // STA $D406
            0xA9, 0x00,
            0x8D, 0x00,
            0x11, 0x8D,
            0x01, 0x11,  // pos = c = 0
            0x60};
}

// The song position pos ($1100) counts the play calls and sets voice 1's
// frequency; from call start + period it goes back to start, so what is
// heard loops from call `start` with `period` calls. A second counter c
// ($1101) runs 0, 1, 2 into the pulse width, which the loop does not reset:
// the machine's whole state repeats only every lcm(period, 3) calls.
inline std::vector<std::uint8_t> looping_tune(std::uint8_t start, std::uint8_t period) {
    return tune_with(gated_voice_init(),
                     {
                         0xEE, 0x01,
                         0x11,  // INC c
                         0xAD, 0x01,
                         0x11,        // LDA c
                         0xC9, 0x03,  // CMP #3
                         0xD0, 0x05,  // BNE +5
                         0xA9, 0x00,  // LDA #0
                         0x8D, 0x01,
                         0x11,  // STA c
                         0xAD, 0x01,
                         0x11,  // LDA c
                         0x8D, 0x02,
                         0xD4,  // STA $D402
                         0xEE, 0x00,
                         0x11,  // INC pos
                         0xAD, 0x00,
                         0x11,                                             // LDA pos
                         0xC9, static_cast<std::uint8_t>(start + period),  // CMP #start+period
                         0xD0, 0x05,                                       // BNE +5
                         0xA9, start,                                      // LDA #start
                         0x8D, 0x00,
                         0x11,  // STA pos
                         0xAD, 0x00,
                         0x11,  // LDA pos
                         0x8D, 0x01,
                         0xD4,  // STA $D401
                         0x60,
                     });
}

enum class Ending { GateOff, VolumeZero };

// Plays `calls` play calls (the frequency rising), then ends the note with
// the gate or the volume. `counting`: a 16-bit counter at $1102 goes on
// after the end, so the machine's state does not repeat for 65536 calls.
inline std::vector<std::uint8_t> ending_tune(std::uint8_t calls, Ending how, std::uint8_t release,
                                             bool counting) {
    std::vector<std::uint8_t> play = {
        0xAD, 0x00,  0x11,  // LDA pos
        0xC9, calls,        // CMP #calls
        0xF0, 0x0A,         // BEQ done
        0xEE, 0x00,  0x11,  // INC pos
        0xAD, 0x00,  0x11,  // LDA pos
        0x8D, 0x01,  0xD4,  // STA $D401
        0x60,
    };
    if (how == Ending::GateOff) {
        play.insert(play.end(), {0xA9, 0x20, 0x8D, 0x04, 0xD4});  // done: gate off
    } else {
        play.insert(play.end(), {0xA9, 0x00, 0x8D, 0x18, 0xD4});  // done: volume 0
    }
    if (counting) {
        play.insert(play.end(), {0xEE, 0x02, 0x11, 0xD0, 0x03, 0xEE, 0x03, 0x11});
    }
    play.push_back(0x60);
    return tune_with(gated_voice_init(release), play);
}

// Voice 1's frequency counts up by one every play call: no note comes
// twice within 65536 calls (21 minutes).
inline std::vector<std::uint8_t> endless_tune() {
    return tune_with(gated_voice_init(), {
                                             0xEE,
                                             0x00,
                                             0xD4,  // INC $D400
                                             0xD0,
                                             0x03,  // BNE +3
                                             0xEE,
                                             0x01,
                                             0xD4,  // INC $D401
                                             0x60,
                                         });
}

}  // namespace zirpel::test

// Tunes of our own with known lengths, as PSID files: one that loops, one
// that ends (three ways), one that never repeats. Each is a JMP table at
// $1000 (init at $1010, play at $1030) and a few variables at $1100.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/clock.h"
#include "engine/pacing.h"
#include "engine/psid_fixture.h"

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

// A tune of tune_with() put on the CIA timer at about 1000 calls a second:
// speed byte 3, and an init call that sets latch 985 ($03D9) before it sets
// up the voice.
inline std::vector<std::uint8_t> on_fast_cia_timer(std::vector<std::uint8_t> bytes) {
    const std::size_t code = PsidBuilder{}.data_offset + 2;
    const std::uint8_t set_latch[] = {0xA9, 0xD9, 0x8D, 0x04, 0xDC,  // LDA #$D9, STA $DC04
                                      0xA9, 0x03, 0x8D, 0x05, 0xDC,  // LDA #$03, STA $DC05
                                      0x4C, 0x10, 0x10};             // JMP $1010: the voice
    std::copy(std::begin(set_latch), std::end(set_latch), bytes.begin() + code + 0x60);
    bytes[code + 1] = 0x60;  // init: JMP $1060
    bytes[0x15] = 0x03;      // speed byte 3: subsong 1 on the CIA timer
    return bytes;
}

// A tune whose scan runs long: on the CIA timer at about 1000 calls a
// second (speed byte 3; the init call sets latch 985, then the voice), its
// play routine counts voice 1's frequency on and, past 16 bits, a byte at
// $1102, so its state does not repeat within the 10-minute limit (600,000
// calls), and then waits in a loop of 800 cycles.
inline std::vector<std::uint8_t> slow_tune() {
    return on_fast_cia_timer(tune_with(gated_voice_init(), {
                                                               0xEE, 0x00, 0xD4,  // INC $D400
                                                               0xD0, 0x08,        // BNE wait
                                                               0xEE, 0x01, 0xD4,  // INC $D401
                                                               0xD0, 0x03,        // BNE wait
                                                               0xEE, 0x02, 0x11,  // INC $1102
                                                               0xA2, 0xA0,        // wait: LDX #160
                                                               0xCA,              // DEX
                                                               0xD0, 0xFD,        // BNE DEX
                                                               0x60,              // RTS
                                                           }));
}

// A tune that makes a length scan as costly as a tune can: paced by the
// CIA timer at its fastest (999 calls a second), each play call sets a new
// pitch from a 24-bit counter (so its state never repeats within 10
// minutes) and then loops until the 1,000,000-cycle bound stops it. A full
// scan would run 600,000 such calls.
inline std::vector<std::uint8_t> hostile_tune() {
    return on_fast_cia_timer(
        tune_with(gated_voice_init(), {
                                          0xEE, 0x00, 0x11,  // INC $1100
                                          0xD0, 0x08,        // BNE set
                                          0xEE, 0x01, 0x11,  // INC $1101
                                          0xD0, 0x03,        // BNE set
                                          0xEE, 0x02, 0x11,  // INC $1102
                                          0xAD, 0x00, 0x11,  // set: LDA $1100
                                          0x8D, 0x00, 0xD4,  // STA $D400
                                          0xAD, 0x01, 0x11,  // LDA $1101
                                          0x8D, 0x01, 0xD4,  // STA $D401
                                          0x4C, 0x49, 0x10,  // JMP $1049: itself
                                      }));
}

// The play calls in the slow tune's 10 minutes, one per 986 cycles: what a
// scan of it runs when it is not cancelled.
inline constexpr std::int64_t kSlowTuneCalls =
    (600 * std::int64_t{kPalClockHz} + kCiaShortestPeriod - 1) / kCiaShortestPeriod;

// The looping tune on the C64 machine: play address 0, and an init that
// stops CIA 1's interrupts, sets the VIC's raster interrupt at line 2 (the
// machine enters init in line 1, at cycle 96 of the frame: line 2 begins 30
// cycles later, so that each frame of the player, counted from init, holds
// one match) and points the IRQ vector at a handler that acknowledges it and calls the
// play routine: one play call a frame. With `samples`, the handler first
// writes the volume register ten times from a counter of its own that runs
// on every frame, as a tune playing samples through it does.
inline std::vector<std::uint8_t> machine_looping_tune(std::uint8_t start, std::uint8_t period,
                                                      bool samples = false) {
    std::vector<std::uint8_t> bytes = looping_tune(start, period);
    bytes[0x0C] = bytes[0x0D] = 0;  // play address 0: the tune runs on the machine
    bytes[PsidBuilder{}.data_offset + 2 + 1] = 0x80;  // init: JMP $1080
    const std::uint8_t code[] = {
        0x78,                          // $1080 SEI
        0xA9, 0x7F, 0x8D, 0x0D, 0xDC,  // LDA #$7F, STA $DC0D: no CIA 1 interrupts
        0xAD, 0x0D, 0xDC,              // LDA $DC0D: and none pending
        0xA9, 0x02, 0x8D, 0x12, 0xD0,  // LDA #2, STA $D012: raster line 2
        0xA9, 0x1B, 0x8D, 0x11, 0xD0,  // LDA #$1B, STA $D011 (line bit 8 clear)
        0xA9, 0x01, 0x8D, 0x1A, 0xD0,  // LDA #1, STA $D01A: raster interrupt on
        0xA9, 0xB0, 0x8D, 0x14, 0x03,  // LDA #<$10B0, STA $0314
        0xA9, 0x10, 0x8D, 0x15, 0x03,  // LDA #>$10B0, STA $0315
        0x4C, 0x10, 0x10,              // JMP $1010: the voice's setup, which returns
    };
    std::vector<std::uint8_t> handler = {0xA9, 0x01, 0x8D, 0x19, 0xD0};  // LDA #1, STA $D019
    if (samples) {
        handler.insert(handler.end(), {
                                          0xA2, 0x0A,        // LDX #10
                                          0xA5, 0xFB,        // LDA $FB
                                          0x8D, 0x18, 0xD4,  // STA $D418
                                          0xCA,              // DEX
                                          0xD0, 0xF8,        // BNE LDA $FB
                                          0xE6, 0xFB,        // INC $FB
                                      });
    }
    handler.insert(handler.end(), {
                                      0x20, 0x30, 0x10,  // JSR $1030: the play routine
                                      0x4C, 0x81, 0xEA,  // JMP $EA81: the system ROM's exit
                                  });
    bytes.resize(PsidBuilder{}.data_offset + 2 + 0xE0, 0xEA);
    const std::size_t at = PsidBuilder{}.data_offset + 2;
    std::copy(std::begin(code), std::end(code), bytes.begin() + at + 0x80);
    std::copy(handler.begin(), handler.end(), bytes.begin() + at + 0xB0);
    return bytes;
}

// The looping tune on the C64 machine paced by CIA 1's timer A as the
// system ROM leaves it, 60 interrupts a second: init points the IRQ vector
// at a handler that calls the play routine and leaves through the ROM's
// exit that acknowledges the timer. Its calls fall at another place in each
// frame, so a pass sets its notes a frame earlier or later than the last.
// The frequency is pos EOR $55, a tune that goes up and down.
inline std::vector<std::uint8_t> cia_machine_looping_tune(std::uint8_t start, std::uint8_t period) {
    std::vector<std::uint8_t> bytes = looping_tune(start, period);
    const std::uint8_t set_freq[] = {0xAD, 0x00, 0x11, 0x8D, 0x01, 0xD4};  // LDA pos, STA $D401
    const auto at_freq =
        std::search(bytes.begin(), bytes.end(), std::begin(set_freq), std::end(set_freq)) + 3;
    bytes.insert(at_freq, {0x49, 0x55});  // EOR #$55
    // The NOPs before $1080 take up the two bytes.
    bytes.erase(bytes.begin() + PsidBuilder{}.data_offset + 2 + 0x7E,
                bytes.begin() + PsidBuilder{}.data_offset + 2 + 0x80);
    bytes[0x0C] = bytes[0x0D] = 0;                    // play address 0
    bytes[PsidBuilder{}.data_offset + 2 + 1] = 0x80;  // init: JMP $1080
    const std::uint8_t code[] = {
        0x78,                          // $1080 SEI
        0xA9, 0xB0, 0x8D, 0x14, 0x03,  // LDA #<$10B0, STA $0314
        0xA9, 0x10, 0x8D, 0x15, 0x03,  // LDA #>$10B0, STA $0315
        0x4C, 0x10, 0x10,              // JMP $1010: the voice's setup, which returns
    };
    const std::uint8_t handler[] = {
        0x20, 0x30, 0x10,  // $10B0 JSR $1030: the play routine
        0x4C, 0x7E, 0xEA,  // JMP $EA7E: acknowledge CIA 1 and leave
    };
    bytes.resize(PsidBuilder{}.data_offset + 2 + 0xE0, 0xEA);
    const std::size_t at = PsidBuilder{}.data_offset + 2;
    std::copy(std::begin(code), std::end(code), bytes.begin() + at + 0x80);
    std::copy(std::begin(handler), std::end(handler), bytes.begin() + at + 0xB0);
    return bytes;
}

// The machine tune that plays samples, heard only through them: its voice
// is never gated, and each frame the interrupt handler writes the volume
// register ten times with ten values (10 down to 1), as a tune playing
// samples through it does.
inline std::vector<std::uint8_t> machine_samples_only_tune() {
    std::vector<std::uint8_t> bytes = machine_looping_tune(30, 77, true);
    const auto patch = [&bytes](std::vector<std::uint8_t> from, std::vector<std::uint8_t> to) {
        const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
        if (at != bytes.end()) std::copy(to.begin(), to.end(), at);
    };
    patch({0xA9, 0x21, 0x8D, 0x04, 0xD4}, {0xA9, 0x20, 0x8D, 0x04, 0xD4});  // no gate: LDA #$20
    patch({0xA5, 0xFB, 0x8D, 0x18, 0xD4}, {0x8A, 0xEA, 0x8D, 0x18, 0xD4});  // TXA, NOP, STA $D418
    return bytes;
}

}  // namespace zirpel::test

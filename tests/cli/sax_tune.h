// A tune heard only on the NMOS 6510, for the tests of the processor's
// choice.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "engine/psid_fixture.h"

namespace zirpel::test {

// Init stores A AND X at $0400 with an undocumented SAX, then sets the
// volume to X (`volume`) and starts a sawtooth. The player's own 6510 skips
// the opcode and runs its operand bytes as code: $00 is a BRK through the
// zero vector, which ends the call before any SID write. Play, at $1020, is
// an RTS.
inline PsidBuilder sax_tune(std::uint8_t volume) {
    PsidBuilder b;
    b.init = 0x1000;
    b.play = 0x1020;
    b.data.assign(0x40, 0xEA);
    const std::uint8_t init[] = {0xA9, 0x0F, 0xA2, volume,        // LDA #$0F, LDX #volume
                                 0x8F, 0x00, 0x04,                // SAX $0400
                                 0x8E, 0x18, 0xD4,                // STX $D418
                                 0xA9, 0xF0, 0x8D, 0x06,   0xD4,  // LDA #$F0, STA $D406
                                 0xA9, 0x10, 0x8D, 0x01,   0xD4,  // LDA #$10, STA $D401
                                 0xA9, 0x21, 0x8D, 0x04,   0xD4,  // LDA #$21, STA $D404
                                 0x60};
    std::copy(std::begin(init), std::end(init), b.data.begin());
    b.data[0x20] = 0x60;  // play: RTS
    return b;
}

}  // namespace zirpel::test

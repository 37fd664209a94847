// The two 6510s the instruction set is instantiated for.
//
// ZirpelVariant is the player's own processor: V = N xor C, no decimal mode,
// a stack that saturates at both ends, JSR and RTS using the address after
// the call (high byte pulled first), BRK and PHP pushing p as it is, RTI
// pulling the same layout, JMP ($xxFF) reading its high byte from the next
// page, undocumented opcodes as free one-byte no-ops and its own store costs
// (abs,X 4, abs,Y 4 or 5, (zp),Y 5).
//
// NmosVariant is the NMOS chip: all 256 opcodes with their cycle counts,
// decimal mode, page-1 stack wrapping, the chip's return addresses and
// status bits, read-modify-write double writes and the JAM opcodes.
#pragma once

#include <cstdint>

namespace zirpel {

namespace variant_detail {
// NMOS cycle counts, page crossings not included (+1 for reads in abs,X,
// abs,Y and (zp),Y that cross; branches +1 taken, +2 taken into another
// page). The JAM opcodes count the 3 cycles before the chip stops.
// clang-format off
inline constexpr std::uint8_t kNmosCycles[256] = {
//  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 3, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6,  // 0
    2, 5, 3, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 1
    6, 6, 3, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,  // 2
    2, 5, 3, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 3
    6, 6, 3, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,  // 4
    2, 5, 3, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 5
    6, 6, 3, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,  // 6
    2, 5, 3, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 7
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // 8
    2, 6, 3, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,  // 9
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // A
    2, 5, 3, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4,  // B
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // C
    2, 5, 3, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // D
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // E
    2, 5, 3, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // F
};

// The player's costs: the chip's for the 151 documented opcodes but its
// three store modes, 0 for the rest.
inline constexpr std::uint8_t kZirpelCycles[256] = {
//  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 0, 0, 0, 3, 5, 0, 3, 2, 2, 0, 0, 4, 6, 0,  // 0
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // 1
    6, 6, 0, 0, 3, 3, 5, 0, 4, 2, 2, 0, 4, 4, 6, 0,  // 2
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // 3
    6, 6, 0, 0, 0, 3, 5, 0, 3, 2, 2, 0, 3, 4, 6, 0,  // 4
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // 5
    6, 6, 0, 0, 0, 3, 5, 0, 4, 2, 2, 0, 5, 4, 6, 0,  // 6
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // 7
    0, 6, 0, 0, 3, 3, 3, 0, 2, 0, 2, 0, 4, 4, 4, 0,  // 8
    2, 5, 0, 0, 4, 4, 4, 0, 2, 4, 2, 0, 0, 4, 0, 0,  // 9
    2, 6, 2, 0, 3, 3, 3, 0, 2, 2, 2, 0, 4, 4, 4, 0,  // A
    2, 5, 0, 0, 4, 4, 4, 0, 2, 4, 2, 0, 4, 4, 4, 0,  // B
    2, 6, 0, 0, 3, 3, 5, 0, 2, 2, 2, 0, 4, 4, 6, 0,  // C
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // D
    2, 6, 0, 0, 3, 3, 5, 0, 2, 2, 2, 0, 4, 4, 6, 0,  // E
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // F
};
// clang-format on
}  // namespace variant_detail

struct ZirpelVariant {
    static constexpr const std::uint8_t (&kCycles)[256] = variant_detail::kZirpelCycles;
    static constexpr bool kOverflowIsNXorC = true;
    static constexpr bool kDecimalMode = false;
    static constexpr bool kWrappingStack = false;
    static constexpr bool kChipReturnAddresses = false;
    static constexpr bool kChipStatusBits = false;  // B and bit 5 pushed as set, never stored
    static constexpr bool kIndirectPageWrap = false;
    static constexpr bool kStoreAbsYPenalty = true;
    static constexpr bool kDoubleWrite = false;
    static constexpr bool kUndocumented = false;
    static constexpr std::uint8_t kMagic = 0;
};

struct NmosVariant {
    static constexpr const std::uint8_t (&kCycles)[256] = variant_detail::kNmosCycles;
    static constexpr bool kOverflowIsNXorC = false;
    static constexpr bool kDecimalMode = true;
    static constexpr bool kWrappingStack = true;
    static constexpr bool kChipReturnAddresses = true;
    static constexpr bool kChipStatusBits = true;
    static constexpr bool kIndirectPageWrap = true;
    static constexpr bool kStoreAbsYPenalty = false;
    static constexpr bool kDoubleWrite = true;
    static constexpr bool kUndocumented = true;
    // The constant that ANE ($8B) and LXA ($AB) OR into a; it varies from
    // chip to chip, $EE is a common one.
    static constexpr std::uint8_t kMagic = 0xEE;
};

}  // namespace zirpel

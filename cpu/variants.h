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
// status bits, read-modify-write double writes, the JAM opcodes and, to a bus
// that asks for them, the dummy reads of every bus cycle.
#pragma once

#include <array>
#include <cstdint>

#include "cpu/opcodes.h"

namespace zirpel {

namespace variant_detail {
// A cost column of the opcode table as an array: the chip's counts (page
// crossings and taken branches not included; the JAM opcodes count the 3
// cycles before the chip stops) and the player's own costs (the chip's for
// the 151 documented opcodes but its three store modes, 0 for the rest).
template <std::uint8_t Opcode::*Column>
constexpr std::array<std::uint8_t, 256> cost_column() {
    std::array<std::uint8_t, 256> costs{};
    for (int k = 0; k < 256; ++k) costs[k] = kOpcodes[k].*Column;
    return costs;
}
inline constexpr std::array<std::uint8_t, 256> kNmosCycles = cost_column<&Opcode::nmos_cycles>();
inline constexpr std::array<std::uint8_t, 256> kZirpelCycles = cost_column<&Opcode::own_cycles>();
}  // namespace variant_detail

struct ZirpelVariant {
    static constexpr const std::array<std::uint8_t, 256>& kCycles = variant_detail::kZirpelCycles;
    static constexpr bool kOverflowIsNXorC = true;
    static constexpr bool kDecimalMode = false;
    static constexpr bool kWrappingStack = false;
    static constexpr bool kChipReturnAddresses = false;
    static constexpr bool kChipStatusBits = false;  // B and bit 5 pushed as set, never stored
    static constexpr bool kIndirectPageWrap = false;
    static constexpr bool kStoreAbsYPenalty = true;
    static constexpr bool kDoubleWrite = false;
    static constexpr bool kUndocumented = false;
    static constexpr bool kDummyReads = false;
    static constexpr std::uint8_t kMagic = 0;
};

struct NmosVariant {
    static constexpr const std::array<std::uint8_t, 256>& kCycles = variant_detail::kNmosCycles;
    static constexpr bool kOverflowIsNXorC = false;
    static constexpr bool kDecimalMode = true;
    static constexpr bool kWrappingStack = true;
    static constexpr bool kChipReturnAddresses = true;
    static constexpr bool kChipStatusBits = true;
    static constexpr bool kIndirectPageWrap = true;
    static constexpr bool kStoreAbsYPenalty = false;
    static constexpr bool kDoubleWrite = true;
    static constexpr bool kUndocumented = true;
    // The reads whose byte the chip drops (cpu/opcodes.h), for a bus that
    // sees them.
    static constexpr bool kDummyReads = true;
    // The constant that ANE ($8B) and LXA ($AB) OR into a; it varies from
    // chip to chip, $EE is a common one.
    static constexpr std::uint8_t kMagic = 0xEE;
};

}  // namespace zirpel

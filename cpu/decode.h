// Opcode decoding as the player's 6510 knows it: two constant 256-entry
// tables, taken from the opcode table (cpu/opcodes.h). The 151 documented
// opcodes map to their mnemonic and addressing mode; the other 105 are
// Undefined and are skipped by the CPU.
#pragma once

#include <array>

#include "cpu/opcodes.h"

namespace zirpel {

namespace decode_detail {
constexpr std::array<Mnemonic, 256> documented_mnemonics() {
    std::array<Mnemonic, 256> t{};
    for (int k = 0; k < 256; ++k) {
        t[k] = kOpcodes[k].documented ? kOpcodes[k].mnemonic : Mnemonic::Undefined;
    }
    return t;
}
constexpr std::array<AddrMode, 256> documented_modes() {
    std::array<AddrMode, 256> t{};
    for (int k = 0; k < 256; ++k) {
        t[k] = kOpcodes[k].documented ? kOpcodes[k].mode : AddrMode::Undefined;
    }
    return t;
}
inline constexpr std::array<Mnemonic, 256> kInstruction = documented_mnemonics();
inline constexpr std::array<AddrMode, 256> kMode = documented_modes();
}  // namespace decode_detail

inline constexpr const std::array<Mnemonic, 256>& opcode_instruction = decode_detail::kInstruction;
inline constexpr const std::array<AddrMode, 256>& opcode_mode = decode_detail::kMode;

}  // namespace zirpel

// Opcode decoding: two constant 256-entry tables, laid out like the
// published NMOS 6502 opcode matrix (row = high nibble, column = low nibble).
// The 151 documented opcodes map to their mnemonic and addressing mode; the
// other 105 are Undefined and are skipped by the CPU.
#pragma once

#include <cstdint>

namespace zirpel {

// The 56 documented mnemonics in alphabetical order, then Undefined.
// clang-format off
enum class Mnemonic : std::int32_t {
    ADC, AND, ASL, BCC, BCS, BEQ, BIT, BMI, BNE, BPL, BRK, BVC, BVS, CLC,
    CLD, CLI, CLV, CMP, CPX, CPY, DEC, DEX, DEY, EOR, INC, INX, INY, JMP,
    JSR, LDA, LDX, LDY, LSR, NOP, ORA, PHA, PHP, PLA, PLP, ROL, ROR, RTI,
    RTS, SBC, SEC, SED, SEI, STA, STX, STY, TAX, TAY, TSX, TXA, TXS, TYA,
    Undefined,
};
// clang-format on

enum class AddrMode : std::int32_t {
    Implied = 0,
    Immediate = 1,
    Absolute = 2,
    AbsoluteX = 3,
    AbsoluteY = 4,
    ZeroPage = 6,
    ZeroPageX = 7,
    ZeroPageY = 8,
    Indirect = 9,
    IndirectX = 10,
    IndirectY = 11,
    Accumulator = 12,
    Relative = 13,
    Undefined = 56,
};

namespace decode_detail {
// clang-format off
using enum Mnemonic;
inline constexpr Mnemonic X = Mnemonic::Undefined;
inline constexpr Mnemonic kInstruction[256] = {
//       0    1    2    3    4    5    6    7    8    9    A    B    C    D    E    F
/* 0 */ BRK, ORA, X,   X,   X,   ORA, ASL, X,   PHP, ORA, ASL, X,   X,   ORA, ASL, X,
/* 1 */ BPL, ORA, X,   X,   X,   ORA, ASL, X,   CLC, ORA, X,   X,   X,   ORA, ASL, X,
/* 2 */ JSR, AND, X,   X,   BIT, AND, ROL, X,   PLP, AND, ROL, X,   BIT, AND, ROL, X,
/* 3 */ BMI, AND, X,   X,   X,   AND, ROL, X,   SEC, AND, X,   X,   X,   AND, ROL, X,
/* 4 */ RTI, EOR, X,   X,   X,   EOR, LSR, X,   PHA, EOR, LSR, X,   JMP, EOR, LSR, X,
/* 5 */ BVC, EOR, X,   X,   X,   EOR, LSR, X,   CLI, EOR, X,   X,   X,   EOR, LSR, X,
/* 6 */ RTS, ADC, X,   X,   X,   ADC, ROR, X,   PLA, ADC, ROR, X,   JMP, ADC, ROR, X,
/* 7 */ BVS, ADC, X,   X,   X,   ADC, ROR, X,   SEI, ADC, X,   X,   X,   ADC, ROR, X,
/* 8 */ X,   STA, X,   X,   STY, STA, STX, X,   DEY, X,   TXA, X,   STY, STA, STX, X,
/* 9 */ BCC, STA, X,   X,   STY, STA, STX, X,   TYA, STA, TXS, X,   X,   STA, X,   X,
/* A */ LDY, LDA, LDX, X,   LDY, LDA, LDX, X,   TAY, LDA, TAX, X,   LDY, LDA, LDX, X,
/* B */ BCS, LDA, X,   X,   LDY, LDA, LDX, X,   CLV, LDA, TSX, X,   LDY, LDA, LDX, X,
/* C */ CPY, CMP, X,   X,   CPY, CMP, DEC, X,   INY, CMP, DEX, X,   CPY, CMP, DEC, X,
/* D */ BNE, CMP, X,   X,   X,   CMP, DEC, X,   CLD, CMP, X,   X,   X,   CMP, DEC, X,
/* E */ CPX, SBC, X,   X,   CPX, SBC, INC, X,   INX, SBC, NOP, X,   CPX, SBC, INC, X,
/* F */ BEQ, SBC, X,   X,   X,   SBC, INC, X,   SED, SBC, X,   X,   X,   SBC, INC, X,
};

inline constexpr AddrMode imp = AddrMode::Implied,   imm = AddrMode::Immediate,
                          abs = AddrMode::Absolute,  abx = AddrMode::AbsoluteX,
                          aby = AddrMode::AbsoluteY, zp  = AddrMode::ZeroPage,
                          zpx = AddrMode::ZeroPageX, zpy = AddrMode::ZeroPageY,
                          ind = AddrMode::Indirect,  izx = AddrMode::IndirectX,
                          izy = AddrMode::IndirectY, acc = AddrMode::Accumulator,
                          rel = AddrMode::Relative,  u   = AddrMode::Undefined;
inline constexpr AddrMode kMode[256] = {
//       0    1    2    3    4    5    6    7    8    9    A    B    C    D    E    F
/* 0 */ imp, izx, u,   u,   u,   zp,  zp,  u,   imp, imm, acc, u,   u,   abs, abs, u,
/* 1 */ rel, izy, u,   u,   u,   zpx, zpx, u,   imp, aby, u,   u,   u,   abx, abx, u,
/* 2 */ abs, izx, u,   u,   zp,  zp,  zp,  u,   imp, imm, acc, u,   abs, abs, abs, u,
/* 3 */ rel, izy, u,   u,   u,   zpx, zpx, u,   imp, aby, u,   u,   u,   abx, abx, u,
/* 4 */ imp, izx, u,   u,   u,   zp,  zp,  u,   imp, imm, acc, u,   abs, abs, abs, u,
/* 5 */ rel, izy, u,   u,   u,   zpx, zpx, u,   imp, aby, u,   u,   u,   abx, abx, u,
/* 6 */ imp, izx, u,   u,   u,   zp,  zp,  u,   imp, imm, acc, u,   ind, abs, abs, u,
/* 7 */ rel, izy, u,   u,   u,   zpx, zpx, u,   imp, aby, u,   u,   u,   abx, abx, u,
/* 8 */ u,   izx, u,   u,   zp,  zp,  zp,  u,   imp, u,   imp, u,   abs, abs, abs, u,
/* 9 */ rel, izy, u,   u,   zpx, zpx, zpy, u,   imp, aby, imp, u,   u,   abx, u,   u,
/* A */ imm, izx, imm, u,   zp,  zp,  zp,  u,   imp, imm, imp, u,   abs, abs, abs, u,
/* B */ rel, izy, u,   u,   zpx, zpx, zpy, u,   imp, aby, imp, u,   abx, abx, aby, u,
/* C */ imm, izx, u,   u,   zp,  zp,  zp,  u,   imp, imm, imp, u,   abs, abs, abs, u,
/* D */ rel, izy, u,   u,   u,   zpx, zpx, u,   imp, aby, u,   u,   u,   abx, abx, u,
/* E */ imm, izx, u,   u,   zp,  zp,  zp,  u,   imp, imm, imp, u,   abs, abs, abs, u,
/* F */ rel, izy, u,   u,   u,   zpx, zpx, u,   imp, aby, u,   u,   u,   abx, abx, u,
};
// clang-format on
}  // namespace decode_detail

inline constexpr const Mnemonic (&opcode_instruction)[256] = decode_detail::kInstruction;
inline constexpr const AddrMode (&opcode_mode)[256] = decode_detail::kMode;

}  // namespace zirpel

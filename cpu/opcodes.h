// The 6510's 256 opcodes in one table, one row each in opcode order, laid out
// to be read against a published NMOS 6502 opcode chart: mnemonic (the
// undocumented operations by their usual names), addressing mode, the NMOS
// chip's cycle count, the player's own 6510's cost, whether the player's 6510
// documents the opcode, and when the instruction touches its data.
//
// Everything else is derived from it: the decoder's tables (cpu/decode.h),
// the two variants' costs (cpu/variants.h), and the instruction set, which
// picks each opcode's addressing and operation from its row
// (cpu/instruction_set.h).
//
// Bus cycles count from the opcode fetch, cycle 0; the operand bytes follow
// at 1 and 2. The data access lies in the table, as the cycle-by-cycle
// tables of the 6502 give it for an instruction that crosses no page:
//   Read    the byte at the effective address is read at `data` (the operand
//           byte itself for immediate); an indexed read (abs,X, abs,Y,
//           (zp),Y) that crosses a page reads one cycle later, and the
//           instruction takes that cycle more;
//   Write   the byte is written at `data`;
//   Modify  read at `data`, the unchanged byte written back at data + 1, the
//           result at data + 2 (the last cycle);
//   None    no data operand: implied, accumulator, branches, jumps, the
//           stack (whose accesses the instruction set times itself).
// The data access of every instruction falls in its last cycle, a
// read-modify-write's read three cycles before its end.
//
// The chip uses the bus on every cycle. The cycles the table's data access,
// the operand bytes, pointers, stack accesses and vectors leave free are
// reads whose byte it drops; dummy_reads() below gives them for each row,
// from the same tables, and a check at the end of the table makes sure that
// with them every cycle of the chip's count is a bus access.
#pragma once

#include <cstdint>

namespace zirpel {

// The 56 documented mnemonics in alphabetical order, then Undefined (what the
// decoder reports for an undocumented opcode), then the NMOS chip's
// undocumented operations. Its undocumented NOPs and the second SBC ($EB) go
// by NOP and SBC.
// clang-format off
enum class Mnemonic : std::int32_t {
    ADC, AND, ASL, BCC, BCS, BEQ, BIT, BMI, BNE, BPL, BRK, BVC, BVS, CLC,
    CLD, CLI, CLV, CMP, CPX, CPY, DEC, DEX, DEY, EOR, INC, INX, INY, JMP,
    JSR, LDA, LDX, LDY, LSR, NOP, ORA, PHA, PHP, PLA, PLP, ROL, ROR, RTI,
    RTS, SBC, SEC, SED, SEI, STA, STX, STY, TAX, TAY, TSX, TXA, TXS, TYA,
    Undefined,
    SLO, RLA, SRE, RRA, SAX, LAX, DCP, ISC, ANC, ALR, ARR, ANE, LXA, SBX,
    SHA, SHX, SHY, TAS, LAS, JAM,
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

enum class Access : std::uint8_t { None, Read, Write, Modify };

struct Opcode {
    std::uint8_t code;  // the row's own opcode, checked against its place
    Mnemonic mnemonic;
    AddrMode mode;
    std::uint8_t nmos_cycles;  // page crossings and taken branches not counted
    std::uint8_t own_cycles;   // the player's 6510; 0 where it skips the opcode
    bool documented;           // by the player's 6510, which skips the rest
    Access access;
    std::uint8_t data;  // the cycle of the data access (see above); 0 for None
};

namespace opcode_detail {
// clang-format off
using enum Mnemonic;
inline constexpr AddrMode imp = AddrMode::Implied,   imm = AddrMode::Immediate,
                          abs = AddrMode::Absolute,  abx = AddrMode::AbsoluteX,
                          aby = AddrMode::AbsoluteY, zp  = AddrMode::ZeroPage,
                          zpx = AddrMode::ZeroPageX, zpy = AddrMode::ZeroPageY,
                          ind = AddrMode::Indirect,  izx = AddrMode::IndirectX,
                          izy = AddrMode::IndirectY, acc = AddrMode::Accumulator,
                          rel = AddrMode::Relative;
inline constexpr bool doc = true, und = false;
inline constexpr Access no = Access::None, rd = Access::Read, wr = Access::Write,
                        rmw = Access::Modify;

inline constexpr Opcode kTable[256] = {
//   op    name mode nmos own  doc  data
    {0x00, BRK, imp, 7,   7,   doc, no,  0},
    {0x01, ORA, izx, 6,   6,   doc, rd,  5},
    {0x02, JAM, imp, 3,   0,   und, no,  0},  // the chip stops after 3 cycles
    {0x03, SLO, izx, 8,   0,   und, rmw, 5},
    {0x04, NOP, zp,  3,   0,   und, rd,  2},
    {0x05, ORA, zp,  3,   3,   doc, rd,  2},
    {0x06, ASL, zp,  5,   5,   doc, rmw, 2},
    {0x07, SLO, zp,  5,   0,   und, rmw, 2},
    {0x08, PHP, imp, 3,   3,   doc, no,  0},
    {0x09, ORA, imm, 2,   2,   doc, rd,  1},
    {0x0A, ASL, acc, 2,   2,   doc, no,  0},
    {0x0B, ANC, imm, 2,   0,   und, rd,  1},
    {0x0C, NOP, abs, 4,   0,   und, rd,  3},
    {0x0D, ORA, abs, 4,   4,   doc, rd,  3},
    {0x0E, ASL, abs, 6,   6,   doc, rmw, 3},
    {0x0F, SLO, abs, 6,   0,   und, rmw, 3},

    {0x10, BPL, rel, 2,   2,   doc, no,  0},
    {0x11, ORA, izy, 5,   5,   doc, rd,  4},
    {0x12, JAM, imp, 3,   0,   und, no,  0},
    {0x13, SLO, izy, 8,   0,   und, rmw, 5},
    {0x14, NOP, zpx, 4,   0,   und, rd,  3},
    {0x15, ORA, zpx, 4,   4,   doc, rd,  3},
    {0x16, ASL, zpx, 6,   6,   doc, rmw, 3},
    {0x17, SLO, zpx, 6,   0,   und, rmw, 3},
    {0x18, CLC, imp, 2,   2,   doc, no,  0},
    {0x19, ORA, aby, 4,   4,   doc, rd,  3},
    {0x1A, NOP, imp, 2,   0,   und, no,  0},
    {0x1B, SLO, aby, 7,   0,   und, rmw, 4},
    {0x1C, NOP, abx, 4,   0,   und, rd,  3},
    {0x1D, ORA, abx, 4,   4,   doc, rd,  3},
    {0x1E, ASL, abx, 7,   7,   doc, rmw, 4},
    {0x1F, SLO, abx, 7,   0,   und, rmw, 4},

    {0x20, JSR, abs, 6,   6,   doc, no,  0},
    {0x21, AND, izx, 6,   6,   doc, rd,  5},
    {0x22, JAM, imp, 3,   0,   und, no,  0},
    {0x23, RLA, izx, 8,   0,   und, rmw, 5},
    {0x24, BIT, zp,  3,   3,   doc, rd,  2},
    {0x25, AND, zp,  3,   3,   doc, rd,  2},
    {0x26, ROL, zp,  5,   5,   doc, rmw, 2},
    {0x27, RLA, zp,  5,   0,   und, rmw, 2},
    {0x28, PLP, imp, 4,   4,   doc, no,  0},
    {0x29, AND, imm, 2,   2,   doc, rd,  1},
    {0x2A, ROL, acc, 2,   2,   doc, no,  0},
    {0x2B, ANC, imm, 2,   0,   und, rd,  1},
    {0x2C, BIT, abs, 4,   4,   doc, rd,  3},
    {0x2D, AND, abs, 4,   4,   doc, rd,  3},
    {0x2E, ROL, abs, 6,   6,   doc, rmw, 3},
    {0x2F, RLA, abs, 6,   0,   und, rmw, 3},

    {0x30, BMI, rel, 2,   2,   doc, no,  0},
    {0x31, AND, izy, 5,   5,   doc, rd,  4},
    {0x32, JAM, imp, 3,   0,   und, no,  0},
    {0x33, RLA, izy, 8,   0,   und, rmw, 5},
    {0x34, NOP, zpx, 4,   0,   und, rd,  3},
    {0x35, AND, zpx, 4,   4,   doc, rd,  3},
    {0x36, ROL, zpx, 6,   6,   doc, rmw, 3},
    {0x37, RLA, zpx, 6,   0,   und, rmw, 3},
    {0x38, SEC, imp, 2,   2,   doc, no,  0},
    {0x39, AND, aby, 4,   4,   doc, rd,  3},
    {0x3A, NOP, imp, 2,   0,   und, no,  0},
    {0x3B, RLA, aby, 7,   0,   und, rmw, 4},
    {0x3C, NOP, abx, 4,   0,   und, rd,  3},
    {0x3D, AND, abx, 4,   4,   doc, rd,  3},
    {0x3E, ROL, abx, 7,   7,   doc, rmw, 4},
    {0x3F, RLA, abx, 7,   0,   und, rmw, 4},

    {0x40, RTI, imp, 6,   6,   doc, no,  0},
    {0x41, EOR, izx, 6,   6,   doc, rd,  5},
    {0x42, JAM, imp, 3,   0,   und, no,  0},
    {0x43, SRE, izx, 8,   0,   und, rmw, 5},
    {0x44, NOP, zp,  3,   0,   und, rd,  2},
    {0x45, EOR, zp,  3,   3,   doc, rd,  2},
    {0x46, LSR, zp,  5,   5,   doc, rmw, 2},
    {0x47, SRE, zp,  5,   0,   und, rmw, 2},
    {0x48, PHA, imp, 3,   3,   doc, no,  0},
    {0x49, EOR, imm, 2,   2,   doc, rd,  1},
    {0x4A, LSR, acc, 2,   2,   doc, no,  0},
    {0x4B, ALR, imm, 2,   0,   und, rd,  1},
    {0x4C, JMP, abs, 3,   3,   doc, no,  0},
    {0x4D, EOR, abs, 4,   4,   doc, rd,  3},
    {0x4E, LSR, abs, 6,   6,   doc, rmw, 3},
    {0x4F, SRE, abs, 6,   0,   und, rmw, 3},

    {0x50, BVC, rel, 2,   2,   doc, no,  0},
    {0x51, EOR, izy, 5,   5,   doc, rd,  4},
    {0x52, JAM, imp, 3,   0,   und, no,  0},
    {0x53, SRE, izy, 8,   0,   und, rmw, 5},
    {0x54, NOP, zpx, 4,   0,   und, rd,  3},
    {0x55, EOR, zpx, 4,   4,   doc, rd,  3},
    {0x56, LSR, zpx, 6,   6,   doc, rmw, 3},
    {0x57, SRE, zpx, 6,   0,   und, rmw, 3},
    {0x58, CLI, imp, 2,   2,   doc, no,  0},
    {0x59, EOR, aby, 4,   4,   doc, rd,  3},
    {0x5A, NOP, imp, 2,   0,   und, no,  0},
    {0x5B, SRE, aby, 7,   0,   und, rmw, 4},
    {0x5C, NOP, abx, 4,   0,   und, rd,  3},
    {0x5D, EOR, abx, 4,   4,   doc, rd,  3},
    {0x5E, LSR, abx, 7,   7,   doc, rmw, 4},
    {0x5F, SRE, abx, 7,   0,   und, rmw, 4},

    {0x60, RTS, imp, 6,   6,   doc, no,  0},
    {0x61, ADC, izx, 6,   6,   doc, rd,  5},
    {0x62, JAM, imp, 3,   0,   und, no,  0},
    {0x63, RRA, izx, 8,   0,   und, rmw, 5},
    {0x64, NOP, zp,  3,   0,   und, rd,  2},
    {0x65, ADC, zp,  3,   3,   doc, rd,  2},
    {0x66, ROR, zp,  5,   5,   doc, rmw, 2},
    {0x67, RRA, zp,  5,   0,   und, rmw, 2},
    {0x68, PLA, imp, 4,   4,   doc, no,  0},
    {0x69, ADC, imm, 2,   2,   doc, rd,  1},
    {0x6A, ROR, acc, 2,   2,   doc, no,  0},
    {0x6B, ARR, imm, 2,   0,   und, rd,  1},
    {0x6C, JMP, ind, 5,   5,   doc, no,  0},
    {0x6D, ADC, abs, 4,   4,   doc, rd,  3},
    {0x6E, ROR, abs, 6,   6,   doc, rmw, 3},
    {0x6F, RRA, abs, 6,   0,   und, rmw, 3},

    {0x70, BVS, rel, 2,   2,   doc, no,  0},
    {0x71, ADC, izy, 5,   5,   doc, rd,  4},
    {0x72, JAM, imp, 3,   0,   und, no,  0},
    {0x73, RRA, izy, 8,   0,   und, rmw, 5},
    {0x74, NOP, zpx, 4,   0,   und, rd,  3},
    {0x75, ADC, zpx, 4,   4,   doc, rd,  3},
    {0x76, ROR, zpx, 6,   6,   doc, rmw, 3},
    {0x77, RRA, zpx, 6,   0,   und, rmw, 3},
    {0x78, SEI, imp, 2,   2,   doc, no,  0},
    {0x79, ADC, aby, 4,   4,   doc, rd,  3},
    {0x7A, NOP, imp, 2,   0,   und, no,  0},
    {0x7B, RRA, aby, 7,   0,   und, rmw, 4},
    {0x7C, NOP, abx, 4,   0,   und, rd,  3},
    {0x7D, ADC, abx, 4,   4,   doc, rd,  3},
    {0x7E, ROR, abx, 7,   7,   doc, rmw, 4},
    {0x7F, RRA, abx, 7,   0,   und, rmw, 4},

    {0x80, NOP, imm, 2,   0,   und, rd,  1},
    {0x81, STA, izx, 6,   6,   doc, wr,  5},
    {0x82, NOP, imm, 2,   0,   und, rd,  1},
    {0x83, SAX, izx, 6,   0,   und, wr,  5},
    {0x84, STY, zp,  3,   3,   doc, wr,  2},
    {0x85, STA, zp,  3,   3,   doc, wr,  2},
    {0x86, STX, zp,  3,   3,   doc, wr,  2},
    {0x87, SAX, zp,  3,   0,   und, wr,  2},
    {0x88, DEY, imp, 2,   2,   doc, no,  0},
    {0x89, NOP, imm, 2,   0,   und, rd,  1},
    {0x8A, TXA, imp, 2,   2,   doc, no,  0},
    {0x8B, ANE, imm, 2,   0,   und, rd,  1},
    {0x8C, STY, abs, 4,   4,   doc, wr,  3},
    {0x8D, STA, abs, 4,   4,   doc, wr,  3},
    {0x8E, STX, abs, 4,   4,   doc, wr,  3},
    {0x8F, SAX, abs, 4,   0,   und, wr,  3},

    // The player's 6510 stores in abs,X, abs,Y and (zp),Y a cycle cheaper.
    {0x90, BCC, rel, 2,   2,   doc, no,  0},
    {0x91, STA, izy, 6,   5,   doc, wr,  5},
    {0x92, JAM, imp, 3,   0,   und, no,  0},
    {0x93, SHA, izy, 6,   0,   und, wr,  5},
    {0x94, STY, zpx, 4,   4,   doc, wr,  3},
    {0x95, STA, zpx, 4,   4,   doc, wr,  3},
    {0x96, STX, zpy, 4,   4,   doc, wr,  3},
    {0x97, SAX, zpy, 4,   0,   und, wr,  3},
    {0x98, TYA, imp, 2,   2,   doc, no,  0},
    {0x99, STA, aby, 5,   4,   doc, wr,  4},
    {0x9A, TXS, imp, 2,   2,   doc, no,  0},
    {0x9B, TAS, aby, 5,   0,   und, wr,  4},
    {0x9C, SHY, abx, 5,   0,   und, wr,  4},
    {0x9D, STA, abx, 5,   4,   doc, wr,  4},
    {0x9E, SHX, aby, 5,   0,   und, wr,  4},
    {0x9F, SHA, aby, 5,   0,   und, wr,  4},

    {0xA0, LDY, imm, 2,   2,   doc, rd,  1},
    {0xA1, LDA, izx, 6,   6,   doc, rd,  5},
    {0xA2, LDX, imm, 2,   2,   doc, rd,  1},
    {0xA3, LAX, izx, 6,   0,   und, rd,  5},
    {0xA4, LDY, zp,  3,   3,   doc, rd,  2},
    {0xA5, LDA, zp,  3,   3,   doc, rd,  2},
    {0xA6, LDX, zp,  3,   3,   doc, rd,  2},
    {0xA7, LAX, zp,  3,   0,   und, rd,  2},
    {0xA8, TAY, imp, 2,   2,   doc, no,  0},
    {0xA9, LDA, imm, 2,   2,   doc, rd,  1},
    {0xAA, TAX, imp, 2,   2,   doc, no,  0},
    {0xAB, LXA, imm, 2,   0,   und, rd,  1},
    {0xAC, LDY, abs, 4,   4,   doc, rd,  3},
    {0xAD, LDA, abs, 4,   4,   doc, rd,  3},
    {0xAE, LDX, abs, 4,   4,   doc, rd,  3},
    {0xAF, LAX, abs, 4,   0,   und, rd,  3},

    {0xB0, BCS, rel, 2,   2,   doc, no,  0},
    {0xB1, LDA, izy, 5,   5,   doc, rd,  4},
    {0xB2, JAM, imp, 3,   0,   und, no,  0},
    {0xB3, LAX, izy, 5,   0,   und, rd,  4},
    {0xB4, LDY, zpx, 4,   4,   doc, rd,  3},
    {0xB5, LDA, zpx, 4,   4,   doc, rd,  3},
    {0xB6, LDX, zpy, 4,   4,   doc, rd,  3},
    {0xB7, LAX, zpy, 4,   0,   und, rd,  3},
    {0xB8, CLV, imp, 2,   2,   doc, no,  0},
    {0xB9, LDA, aby, 4,   4,   doc, rd,  3},
    {0xBA, TSX, imp, 2,   2,   doc, no,  0},
    {0xBB, LAS, aby, 4,   0,   und, rd,  3},
    {0xBC, LDY, abx, 4,   4,   doc, rd,  3},
    {0xBD, LDA, abx, 4,   4,   doc, rd,  3},
    {0xBE, LDX, aby, 4,   4,   doc, rd,  3},
    {0xBF, LAX, aby, 4,   0,   und, rd,  3},

    {0xC0, CPY, imm, 2,   2,   doc, rd,  1},
    {0xC1, CMP, izx, 6,   6,   doc, rd,  5},
    {0xC2, NOP, imm, 2,   0,   und, rd,  1},
    {0xC3, DCP, izx, 8,   0,   und, rmw, 5},
    {0xC4, CPY, zp,  3,   3,   doc, rd,  2},
    {0xC5, CMP, zp,  3,   3,   doc, rd,  2},
    {0xC6, DEC, zp,  5,   5,   doc, rmw, 2},
    {0xC7, DCP, zp,  5,   0,   und, rmw, 2},
    {0xC8, INY, imp, 2,   2,   doc, no,  0},
    {0xC9, CMP, imm, 2,   2,   doc, rd,  1},
    {0xCA, DEX, imp, 2,   2,   doc, no,  0},
    {0xCB, SBX, imm, 2,   0,   und, rd,  1},
    {0xCC, CPY, abs, 4,   4,   doc, rd,  3},
    {0xCD, CMP, abs, 4,   4,   doc, rd,  3},
    {0xCE, DEC, abs, 6,   6,   doc, rmw, 3},
    {0xCF, DCP, abs, 6,   0,   und, rmw, 3},

    {0xD0, BNE, rel, 2,   2,   doc, no,  0},
    {0xD1, CMP, izy, 5,   5,   doc, rd,  4},
    {0xD2, JAM, imp, 3,   0,   und, no,  0},
    {0xD3, DCP, izy, 8,   0,   und, rmw, 5},
    {0xD4, NOP, zpx, 4,   0,   und, rd,  3},
    {0xD5, CMP, zpx, 4,   4,   doc, rd,  3},
    {0xD6, DEC, zpx, 6,   6,   doc, rmw, 3},
    {0xD7, DCP, zpx, 6,   0,   und, rmw, 3},
    {0xD8, CLD, imp, 2,   2,   doc, no,  0},
    {0xD9, CMP, aby, 4,   4,   doc, rd,  3},
    {0xDA, NOP, imp, 2,   0,   und, no,  0},
    {0xDB, DCP, aby, 7,   0,   und, rmw, 4},
    {0xDC, NOP, abx, 4,   0,   und, rd,  3},
    {0xDD, CMP, abx, 4,   4,   doc, rd,  3},
    {0xDE, DEC, abx, 7,   7,   doc, rmw, 4},
    {0xDF, DCP, abx, 7,   0,   und, rmw, 4},

    {0xE0, CPX, imm, 2,   2,   doc, rd,  1},
    {0xE1, SBC, izx, 6,   6,   doc, rd,  5},
    {0xE2, NOP, imm, 2,   0,   und, rd,  1},
    {0xE3, ISC, izx, 8,   0,   und, rmw, 5},
    {0xE4, CPX, zp,  3,   3,   doc, rd,  2},
    {0xE5, SBC, zp,  3,   3,   doc, rd,  2},
    {0xE6, INC, zp,  5,   5,   doc, rmw, 2},
    {0xE7, ISC, zp,  5,   0,   und, rmw, 2},
    {0xE8, INX, imp, 2,   2,   doc, no,  0},
    {0xE9, SBC, imm, 2,   2,   doc, rd,  1},
    {0xEA, NOP, imp, 2,   2,   doc, no,  0},
    {0xEB, SBC, imm, 2,   0,   und, rd,  1},
    {0xEC, CPX, abs, 4,   4,   doc, rd,  3},
    {0xED, SBC, abs, 4,   4,   doc, rd,  3},
    {0xEE, INC, abs, 6,   6,   doc, rmw, 3},
    {0xEF, ISC, abs, 6,   0,   und, rmw, 3},

    {0xF0, BEQ, rel, 2,   2,   doc, no,  0},
    {0xF1, SBC, izy, 5,   5,   doc, rd,  4},
    {0xF2, JAM, imp, 3,   0,   und, no,  0},
    {0xF3, ISC, izy, 8,   0,   und, rmw, 5},
    {0xF4, NOP, zpx, 4,   0,   und, rd,  3},
    {0xF5, SBC, zpx, 4,   4,   doc, rd,  3},
    {0xF6, INC, zpx, 6,   6,   doc, rmw, 3},
    {0xF7, ISC, zpx, 6,   0,   und, rmw, 3},
    {0xF8, SED, imp, 2,   2,   doc, no,  0},
    {0xF9, SBC, aby, 4,   4,   doc, rd,  3},
    {0xFA, NOP, imp, 2,   0,   und, no,  0},
    {0xFB, ISC, aby, 7,   0,   und, rmw, 4},
    {0xFC, NOP, abx, 4,   0,   und, rd,  3},
    {0xFD, SBC, abx, 4,   4,   doc, rd,  3},
    {0xFE, INC, abx, 7,   7,   doc, rmw, 4},
    {0xFF, ISC, abx, 7,   0,   und, rmw, 4},
};
// clang-format on

// Rows in opcode order; the player's 6510 costs nothing exactly where it
// skips; the two costs differ only in the cheaper stores.
constexpr bool table_holds_together() {
    for (int k = 0; k < 256; ++k) {
        const Opcode& o = kTable[k];
        if (o.code != k) return false;
        if (o.documented != (o.own_cycles != 0)) return false;
        if (o.documented && o.own_cycles != o.nmos_cycles &&
            !(o.mnemonic == STA && o.own_cycles + 1 == o.nmos_cycles)) {
            return false;
        }
        if ((o.access == Access::None) != (o.data == 0)) return false;
    }
    return true;
}
static_assert(table_holds_together());
}  // namespace opcode_detail

inline constexpr const Opcode (&kOpcodes)[256] = opcode_detail::kTable;

// The dummy reads of an opcode on the NMOS chip: the cycle of each, -1 where
// it makes none.
//   next_byte  the byte after the opcode, read while the opcode is decoded:
//              implied and accumulator instructions, the stack instructions
//              and RTS and RTI (BRK reads it too, as its padding byte, and
//              steps over it);
//   stack      the stack at s, read while s is being moved: PLA, PLP, RTS,
//              RTI before their pulls, JSR before its pushes;
//   returned   RTS: the pulled address, read before it is incremented;
//   base       zp,X, zp,Y and (zp,X): the zero-page address before the index
//              is added, read while it is added;
//   unfixed    abs,X, abs,Y and (zp),Y: the address with the index added to
//              its low byte only, read while the carry goes into the high
//              byte: by a store or a read-modify-write always (its data access
//              waits for the fix), by a read only when the index crosses a
//              page (the read of the right address follows one cycle later);
//              a taken branch into another page likewise, at cycle 3;
//   taken      a taken branch: the opcode at its fall-through address, read
//              while the offset is added.
// An interrupt (IRQ, NMI) takes BRK's cycles with its opcode fetch and its
// padding read both made as dummy reads of pc, which stays where it is. A
// JAM's cycles after its opcode fetch are not modelled.
struct DummyReads {
    std::int8_t next_byte = -1;
    std::int8_t stack = -1;
    std::int8_t returned = -1;
    std::int8_t base = -1;
    std::int8_t unfixed = -1;
    std::int8_t taken = -1;
};

constexpr DummyReads dummy_reads(const Opcode& o) {
    using enum Mnemonic;
    DummyReads d;
    const Mnemonic m = o.mnemonic;
    switch (o.mode) {
        case AddrMode::Implied:
        case AddrMode::Accumulator:
            if (m != JAM) d.next_byte = 1;
            break;
        case AddrMode::ZeroPageX:
        case AddrMode::ZeroPageY:
        case AddrMode::IndirectX: d.base = 2; break;
        case AddrMode::AbsoluteX:
        case AddrMode::AbsoluteY:
        case AddrMode::IndirectY:
            d.unfixed = static_cast<std::int8_t>(o.access == Access::Read ? o.data : o.data - 1);
            break;
        case AddrMode::Relative:
            d.taken = 2;
            d.unfixed = 3;
            break;
        default: break;
    }
    if (m == PLA || m == PLP || m == RTS || m == RTI || m == JSR) d.stack = 2;
    if (m == RTS) d.returned = 5;
    return d;
}

namespace opcode_detail {
// The bus cycles of a row that crosses no page and takes no branch: the
// opcode fetch, operand bytes, pointer, data, stack and vector accesses and
// the dummy reads. For every opcode but the JAMs this is the chip's count.
constexpr int bus_cycles(const Opcode& o) {
    using enum Mnemonic;
    int n = 1;
    switch (o.mode) {
        case AddrMode::Immediate:
        case AddrMode::ZeroPage:
        case AddrMode::ZeroPageX:
        case AddrMode::ZeroPageY:
        case AddrMode::Relative: n += 1; break;
        case AddrMode::IndirectX:
        case AddrMode::IndirectY: n += 3; break;  // the operand and the pointer's two bytes
        case AddrMode::Absolute:
        case AddrMode::AbsoluteX:
        case AddrMode::AbsoluteY: n += 2; break;
        case AddrMode::Indirect: n += 4; break;
        default: break;
    }
    n += o.access == Access::Modify ? 3 : o.access == Access::None ? 0 : 1;
    if (o.mode == AddrMode::Immediate) n -= 1;  // the operand is the data
    switch (o.mnemonic) {
        case PHA:
        case PHP:
        case PLA:
        case PLP: n += 1; break;
        case JSR:
        case RTS: n += 2; break;
        case RTI: n += 3; break;
        case BRK: n += 3 + 2; break;  // three pushes, the vector
        default: break;
    }
    const DummyReads d = dummy_reads(o);
    for (const std::int8_t at : {d.next_byte, d.stack, d.returned, d.base}) n += at >= 0 ? 1 : 0;
    if (d.unfixed >= 0 && o.access != Access::Read && o.mode != AddrMode::Relative) ++n;
    return n;
}

constexpr bool every_cycle_on_the_bus() {
    for (const Opcode& o : kTable) {
        if (o.mnemonic != Mnemonic::JAM && bus_cycles(o) != o.nmos_cycles) return false;
    }
    return true;
}
static_assert(every_cycle_on_the_bus());
}  // namespace opcode_detail

// Expands M(h, l) for the 256 opcodes $hl in order, h and l hex digits, so
// that M can form the opcode as 0x##h##l and a name as op_##h##l: the
// dispatch is generated from here rather than written out per opcode.
// clang-format off
#define ZIRPEL_OPCODE_ROW(M, h) \
    M(h, 0) M(h, 1) M(h, 2) M(h, 3) M(h, 4) M(h, 5) M(h, 6) M(h, 7) \
    M(h, 8) M(h, 9) M(h, A) M(h, B) M(h, C) M(h, D) M(h, E) M(h, F)
#define ZIRPEL_FOR_EACH_OPCODE(M) \
    ZIRPEL_OPCODE_ROW(M, 0) ZIRPEL_OPCODE_ROW(M, 1) ZIRPEL_OPCODE_ROW(M, 2) ZIRPEL_OPCODE_ROW(M, 3) \
    ZIRPEL_OPCODE_ROW(M, 4) ZIRPEL_OPCODE_ROW(M, 5) ZIRPEL_OPCODE_ROW(M, 6) ZIRPEL_OPCODE_ROW(M, 7) \
    ZIRPEL_OPCODE_ROW(M, 8) ZIRPEL_OPCODE_ROW(M, 9) ZIRPEL_OPCODE_ROW(M, A) ZIRPEL_OPCODE_ROW(M, B) \
    ZIRPEL_OPCODE_ROW(M, C) ZIRPEL_OPCODE_ROW(M, D) ZIRPEL_OPCODE_ROW(M, E) ZIRPEL_OPCODE_ROW(M, F)
// clang-format on

}  // namespace zirpel

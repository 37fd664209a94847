// The decode tables against the published NMOS 6502 matrix, derived here from
// the opcode's aaabbbcc bit fields rather than copied from the tables.
#include "cpu/decode.h"

#include <gtest/gtest.h>

#include <utility>

namespace zirpel {
namespace {

using M = Mnemonic;
using A = AddrMode;
using Entry = std::pair<M, A>;
constexpr Entry kNone{M::Undefined, A::Undefined};

Entry expected_group_01(int aaa, int bbb) {
    constexpr M ops[8] = {M::ORA, M::AND, M::EOR, M::ADC, M::STA, M::LDA, M::CMP, M::SBC};
    constexpr A modes[8] = {A::IndirectX, A::ZeroPage,  A::Immediate, A::Absolute,
                            A::IndirectY, A::ZeroPageX, A::AbsoluteY, A::AbsoluteX};
    if (ops[aaa] == M::STA && modes[bbb] == A::Immediate) return kNone;
    return {ops[aaa], modes[bbb]};
}

Entry expected_group_10(int aaa, int bbb) {
    constexpr M ops[8] = {M::ASL, M::ROL, M::LSR, M::ROR, M::STX, M::LDX, M::DEC, M::INC};
    const M op = ops[aaa];
    const bool x_register = op == M::STX || op == M::LDX;
    switch (bbb) {
        case 0: return op == M::LDX ? Entry{op, A::Immediate} : kNone;
        case 1: return {op, A::ZeroPage};
        case 2: {
            constexpr M implied[4] = {M::TXA, M::TAX, M::DEX, M::NOP};
            return aaa < 4 ? Entry{op, A::Accumulator} : Entry{implied[aaa - 4], A::Implied};
        }
        case 3: return {op, A::Absolute};
        case 5: return {op, x_register ? A::ZeroPageY : A::ZeroPageX};
        case 6:
            if (op == M::STX) return {M::TXS, A::Implied};
            if (op == M::LDX) return {M::TSX, A::Implied};
            return kNone;
        case 7:
            if (op == M::STX) return kNone;
            return {op, op == M::LDX ? A::AbsoluteY : A::AbsoluteX};
        default: return kNone;
    }
}

Entry expected_group_00(int aaa, int bbb) {
    switch (bbb) {
        case 0: {
            constexpr Entry row[8] = {{M::BRK, A::Implied},
                                      {M::JSR, A::Absolute},
                                      {M::RTI, A::Implied},
                                      {M::RTS, A::Implied},
                                      kNone,
                                      {M::LDY, A::Immediate},
                                      {M::CPY, A::Immediate},
                                      {M::CPX, A::Immediate}};
            return row[aaa];
        }
        case 1: {
            constexpr M row[8] = {M::Undefined, M::BIT, M::Undefined, M::Undefined,
                                  M::STY,       M::LDY, M::CPY,       M::CPX};
            return row[aaa] == M::Undefined ? kNone : Entry{row[aaa], A::ZeroPage};
        }
        case 2: {
            constexpr M row[8] = {M::PHP, M::PLP, M::PHA, M::PLA, M::DEY, M::TAY, M::INY, M::INX};
            return {row[aaa], A::Implied};
        }
        case 3: {
            if (aaa == 0) return kNone;
            if (aaa == 3) return {M::JMP, A::Indirect};
            constexpr M row[8] = {M::Undefined, M::BIT, M::JMP, M::Undefined,
                                  M::STY,       M::LDY, M::CPY, M::CPX};
            return {row[aaa], A::Absolute};
        }
        case 4: {
            constexpr M row[8] = {M::BPL, M::BMI, M::BVC, M::BVS, M::BCC, M::BCS, M::BNE, M::BEQ};
            return {row[aaa], A::Relative};
        }
        case 5:
            if (aaa == 4) return {M::STY, A::ZeroPageX};
            if (aaa == 5) return {M::LDY, A::ZeroPageX};
            return kNone;
        case 6: {
            constexpr M row[8] = {M::CLC, M::SEC, M::CLI, M::SEI, M::TYA, M::CLV, M::CLD, M::SED};
            return {row[aaa], A::Implied};
        }
        case 7: return aaa == 5 ? Entry{M::LDY, A::AbsoluteX} : kNone;
    }
    return kNone;
}

Entry expected(int opcode) {
    const int aaa = opcode >> 5, bbb = (opcode >> 2) & 7, cc = opcode & 3;
    switch (cc) {
        case 0: return expected_group_00(aaa, bbb);
        case 1: return expected_group_01(aaa, bbb);
        case 2: return expected_group_10(aaa, bbb);
        default: return kNone;
    }
}

TEST(DecodeTables, MatchThePublishedOpcodeMatrix) {
    int documented = 0;
    for (int opcode = 0; opcode < 256; ++opcode) {
        SCOPED_TRACE(opcode);
        const Entry want = expected(opcode);
        EXPECT_EQ(static_cast<int>(opcode_instruction[opcode]), static_cast<int>(want.first));
        if (want.first != M::Undefined) {
            ++documented;
            EXPECT_EQ(static_cast<int>(opcode_mode[opcode]), static_cast<int>(want.second));
        }
    }
    EXPECT_EQ(documented, 151);
}

}  // namespace
}  // namespace zirpel

// The decode tables and the opcode table they come from against the
// published NMOS 6502 matrix, derived here from the opcode's aaabbbcc bit
// fields rather than copied from the tables; the data-access columns against
// the chip's published costs per addressing mode.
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

// The undocumented opcodes by the names and modes the NMOS 6502's published
// descriptions give them.
Entry expected_undocumented(int opcode) {
    const int aaa = opcode >> 5, bbb = (opcode >> 2) & 7, cc = opcode & 3;
    constexpr A group_11_modes[8] = {A::IndirectX, A::ZeroPage,  A::Immediate, A::Absolute,
                                     A::IndirectY, A::ZeroPageX, A::AbsoluteY, A::AbsoluteX};
    switch (cc) {
        case 3: {
            if (bbb == 2) {
                constexpr M immediate[8] = {M::ANC, M::ANC, M::ALR, M::ARR,
                                            M::ANE, M::LXA, M::SBX, M::SBC};
                return {immediate[aaa], A::Immediate};
            }
            constexpr M ops[8] = {M::SLO, M::RLA, M::SRE, M::RRA, M::SAX, M::LAX, M::DCP, M::ISC};
            const M op = ops[aaa];
            // SAX and LAX index page zero with Y, LAX abs with Y; the stores
            // without a store mode of their own are the unstable ones.
            if (op == M::SAX && bbb == 4) return {M::SHA, A::IndirectY};
            if (op == M::SAX && bbb == 6) return {M::TAS, A::AbsoluteY};
            if (op == M::SAX && bbb == 7) return {M::SHA, A::AbsoluteY};
            if (op == M::LAX && bbb == 6) return {M::LAS, A::AbsoluteY};
            if ((op == M::SAX || op == M::LAX) && bbb == 5) return {op, A::ZeroPageY};
            if (op == M::LAX && bbb == 7) return {op, A::AbsoluteY};
            return {op, group_11_modes[bbb]};
        }
        case 2:
            if (bbb == 0 && aaa < 4) return {M::JAM, A::Implied};
            if (bbb == 0) return {M::NOP, A::Immediate};
            if (bbb == 4) return {M::JAM, A::Implied};
            if (bbb == 6) return {M::NOP, A::Implied};
            if (bbb == 7) return {M::SHX, A::AbsoluteY};
            return kNone;
        case 1: return {M::NOP, A::Immediate};  // $89, STA's immediate
        default:
            switch (bbb) {
                case 0: return {M::NOP, A::Immediate};
                case 1: return {M::NOP, A::ZeroPage};
                case 3: return {M::NOP, A::Absolute};
                case 5: return {M::NOP, A::ZeroPageX};
                case 7: return aaa == 4 ? Entry{M::SHY, A::AbsoluteX} : Entry{M::NOP, A::AbsoluteX};
                default: return kNone;
            }
    }
}

TEST(OpcodeTable, NamesEveryOpcodeAsThePublishedMatrixDoes) {
    int undocumented = 0;
    for (int opcode = 0; opcode < 256; ++opcode) {
        SCOPED_TRACE(opcode);
        const Opcode& o = kOpcodes[opcode];
        EXPECT_EQ(o.code, opcode);
        const Entry documented = expected(opcode);
        EXPECT_EQ(o.documented, documented.first != M::Undefined);
        const Entry want = o.documented ? documented : expected_undocumented(opcode);
        EXPECT_EQ(static_cast<int>(o.mnemonic), static_cast<int>(want.first));
        EXPECT_EQ(static_cast<int>(o.mode), static_cast<int>(want.second));
        if (!o.documented) ++undocumented;
    }
    EXPECT_EQ(undocumented, 105);
}

// What an instruction does with its data, by mnemonic.
Access expected_access(M m, A mode) {
    switch (m) {
        case M::STA:
        case M::STX:
        case M::STY:
        case M::SAX:
        case M::SHA:
        case M::SHX:
        case M::SHY:
        case M::TAS: return Access::Write;
        case M::ASL:
        case M::ROL:
        case M::LSR:
        case M::ROR:
        case M::INC:
        case M::DEC:
        case M::SLO:
        case M::RLA:
        case M::SRE:
        case M::RRA:
        case M::DCP:
        case M::ISC: return mode == A::Accumulator ? Access::None : Access::Modify;
        case M::JMP:
        case M::JSR:
        case M::JAM: return Access::None;
        default: return mode == A::Implied || mode == A::Relative ? Access::None : Access::Read;
    }
}

// The chip's cost of a data instruction without a page crossing, by mode,
// and the cycle of its data access: a read or write in the last cycle, a
// read-modify-write's read three before the end and its writes after it.
TEST(OpcodeTable, DataAccessesFallWhereTheChipMakesThem) {
    struct ModeCosts {
        A mode;
        int read, write, modify;
    };
    constexpr ModeCosts kCosts[] = {
        {A::Immediate, 2, 0, 0}, {A::ZeroPage, 3, 3, 5},  {A::ZeroPageX, 4, 4, 6},
        {A::ZeroPageY, 4, 4, 6}, {A::Absolute, 4, 4, 6},  {A::AbsoluteX, 4, 5, 7},
        {A::AbsoluteY, 4, 5, 7}, {A::IndirectX, 6, 6, 8}, {A::IndirectY, 5, 6, 8},
    };
    for (int opcode = 0; opcode < 256; ++opcode) {
        SCOPED_TRACE(opcode);
        const Opcode& o = kOpcodes[opcode];
        ASSERT_EQ(static_cast<int>(o.access),
                  static_cast<int>(expected_access(o.mnemonic, o.mode)));
        if (o.access == Access::None) continue;
        const ModeCosts* costs = nullptr;
        for (const ModeCosts& c : kCosts) {
            if (c.mode == o.mode) costs = &c;
        }
        ASSERT_NE(costs, nullptr);
        switch (o.access) {
            case Access::Read:
                EXPECT_EQ(o.nmos_cycles, costs->read);
                EXPECT_EQ(o.data, costs->read - 1);
                break;
            case Access::Write:
                EXPECT_EQ(o.nmos_cycles, costs->write);
                EXPECT_EQ(o.data, costs->write - 1);
                break;
            case Access::Modify:
                EXPECT_EQ(o.nmos_cycles, costs->modify);
                EXPECT_EQ(o.data, costs->modify - 3);
                break;
            case Access::None: break;
        }
    }
}

}  // namespace
}  // namespace zirpel

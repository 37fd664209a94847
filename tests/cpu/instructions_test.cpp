// Flags, results, stack bytes and cycles of the instruction groups, with the
// points where this processor differs from an NMOS 6502.
#include <array>

#include "cpu/decode.h"
#include "program_case.h"

namespace zirpel::test {
namespace {

constexpr std::uint8_t N = kFlagNegative, V = kFlagOverflow, B = kFlagBreak, D = kFlagDecimal,
                       I = kFlagInterrupt, Z = kFlagZero, C = kFlagCarry;

using InstructionTest = ProgramTest;
TEST_P(InstructionTest, Runs) {
    run_case(GetParam());
}

// clang-format off
const ProgramCase kArithmetic[] = {
    // V is N xor C of the result, not signed overflow.
    {.name = "Adc7FPlus01", .code = {0x69, 0x01}, .before = {.a = 0x7F},
     .cycles = 2, .after = {.pc = 0x1002, .a = 0x80, .p = N | V}},
    {.name = "Adc01PlusFF", .code = {0x69, 0xFF}, .before = {.a = 0x01},
     .cycles = 2, .after = {.pc = 0x1002, .a = 0x00, .p = V | Z | C}},
    {.name = "AdcWithCarryIn", .code = {0x69, 0x20}, .before = {.a = 0x10, .p = C},
     .cycles = 2, .after = {.pc = 0x1002, .a = 0x31}},
    {.name = "AdcIgnoresDecimalFlag", .code = {0x69, 0x01}, .before = {.a = 0x09, .p = D},
     .cycles = 2, .after = {.pc = 0x1002, .a = 0x0A, .p = D}},
    {.name = "AdcClearsStaleV", .code = {0x65, 0x10}, .before = {.a = 0x01, .p = V},
     .memory = {{0x0010, 0x01}}, .cycles = 3, .after = {.pc = 0x1002, .a = 0x02}},
    {.name = "Sbc05Minus03", .code = {0xE9, 0x03}, .before = {.a = 0x05, .p = C},
     .cycles = 2, .after = {.pc = 0x1002, .a = 0x02, .p = V | C}},
    {.name = "Sbc50MinusB0", .code = {0xE9, 0xB0}, .before = {.a = 0x50, .p = C},
     .cycles = 2, .after = {.pc = 0x1002, .a = 0xA0, .p = N | V}},
    {.name = "SbcWithBorrow", .code = {0xE9, 0x01}, .before = {.a = 0x01},
     .cycles = 2, .after = {.pc = 0x1002, .a = 0xFF, .p = N | V}},
    {.name = "SbcIgnoresDecimalFlag", .code = {0xE9, 0x01}, .before = {.a = 0x10, .p = C | D},
     .cycles = 2, .after = {.pc = 0x1002, .a = 0x0F, .p = V | D | C}},
    {.name = "AndToZero", .code = {0x29, 0x0F}, .before = {.a = 0xF0, .p = N},
     .cycles = 2, .after = {.pc = 0x1002, .a = 0x00, .p = Z}},
    {.name = "OraSetsN", .code = {0x09, 0x80}, .before = {.a = 0x01},
     .cycles = 2, .after = {.pc = 0x1002, .a = 0x81, .p = N}},
    {.name = "EorToZero", .code = {0x49, 0xFF}, .before = {.a = 0xFF, .p = C},
     .cycles = 2, .after = {.pc = 0x1002, .a = 0x00, .p = Z | C}},
    {.name = "BitZeroPage", .code = {0x24, 0x10}, .before = {.a = 0x3F},
     .memory = {{0x0010, 0xC0}}, .cycles = 3, .after = {.pc = 0x1002, .a = 0x3F, .p = N | V | Z}},
    {.name = "BitAbsoluteClearsNVZ", .code = {0x2C, 0x00, 0x20}, .before = {.a = 0x01, .p = N | V | Z | C},
     .memory = {{0x2000, 0x01}}, .cycles = 4, .after = {.pc = 0x1003, .a = 0x01, .p = C}},
    {.name = "CmpEqual", .code = {0xC9, 0x10}, .before = {.a = 0x10},
     .cycles = 2, .after = {.pc = 0x1002, .a = 0x10, .p = Z | C}},
    {.name = "CmpLess", .code = {0xC9, 0x20}, .before = {.a = 0x10, .p = C},
     .cycles = 2, .after = {.pc = 0x1002, .a = 0x10, .p = N}},
    {.name = "CmpUnsignedGreater", .code = {0xC9, 0x01}, .before = {.a = 0xFF},
     .cycles = 2, .after = {.pc = 0x1002, .a = 0xFF, .p = N | C}},
    {.name = "CpxUsesX", .code = {0xE0, 0x05}, .before = {.x = 0x10},
     .cycles = 2, .after = {.pc = 0x1002, .x = 0x10, .p = C}},
    {.name = "CpyUsesY", .code = {0xC0, 0x20}, .before = {.y = 0x10},
     .cycles = 2, .after = {.pc = 0x1002, .y = 0x10, .p = N}},
    {.name = "CpxZeroPage", .code = {0xE4, 0x10}, .before = {.a = 0x77, .x = 0x40},
     .memory = {{0x0010, 0x40}}, .cycles = 3, .after = {.pc = 0x1002, .a = 0x77, .x = 0x40, .p = Z | C}},
};

const ProgramCase kShifts[] = {
    {.name = "Asl80", .code = {0x06, 0x10}, .before = {}, .memory = {{0x0010, 0x80}},
     .cycles = 5, .after = {.pc = 0x1002, .p = Z | C}, .memory_after = {{0x0010, 0x00}}},
    {.name = "Lsr01", .code = {0x4A}, .before = {.a = 0x01, .p = N},
     .cycles = 2, .after = {.pc = 0x1001, .a = 0x00, .p = Z | C}},
    {.name = "LsrNeverSetsN", .code = {0x4A}, .before = {.a = 0xFE},
     .cycles = 2, .after = {.pc = 0x1001, .a = 0x7F}},
    {.name = "Ror01WithCarry", .code = {0x6A}, .before = {.a = 0x01, .p = C},
     .cycles = 2, .after = {.pc = 0x1001, .a = 0x80, .p = N | C}},
    {.name = "Rol80WithoutCarry", .code = {0x2A}, .before = {.a = 0x80},
     .cycles = 2, .after = {.pc = 0x1001, .a = 0x00, .p = Z | C}},
    {.name = "Rol40WithCarry", .code = {0x2E, 0x00, 0x20}, .before = {.p = C},
     .memory = {{0x2000, 0x40}}, .cycles = 6, .after = {.pc = 0x1003, .p = N},
     .memory_after = {{0x2000, 0x81}}},
    {.name = "DecToFF", .code = {0xC6, 0x10}, .before = {}, .memory = {{0x0010, 0x00}},
     .cycles = 5, .after = {.pc = 0x1002, .p = N}, .memory_after = {{0x0010, 0xFF}}},
};

const ProgramCase kRegisters[] = {
    {.name = "InxWraps", .code = {0xE8}, .before = {.x = 0xFF},
     .cycles = 2, .after = {.pc = 0x1001, .x = 0x00, .p = Z}},
    {.name = "DeyWraps", .code = {0x88}, .before = {.y = 0x00},
     .cycles = 2, .after = {.pc = 0x1001, .y = 0xFF, .p = N}},
    {.name = "InyDex", .code = {0xC8, 0xCA}, .before = {.x = 0x01, .y = 0x7F}, .steps = 2,
     .cycles = 4, .after = {.pc = 0x1002, .x = 0x00, .y = 0x80, .p = Z}},
    {.name = "TaxSetsZ", .code = {0xAA}, .before = {.a = 0x00, .x = 0x55, .p = N},
     .cycles = 2, .after = {.pc = 0x1001, .a = 0x00, .x = 0x00, .p = Z}},
    {.name = "TayTxaTya", .code = {0xA8, 0xA9, 0x00, 0x98}, .before = {.a = 0x90}, .steps = 3,
     .cycles = 6, .after = {.pc = 0x1004, .a = 0x90, .y = 0x90, .p = N}},
    {.name = "TxaSetsZN", .code = {0x8A}, .before = {.a = 0x01, .x = 0x80},
     .cycles = 2, .after = {.pc = 0x1001, .a = 0x80, .x = 0x80, .p = N}},
    {.name = "TxsTouchesNoFlag", .code = {0x9A}, .before = {.x = 0x00, .p = N},
     .cycles = 2, .after = {.pc = 0x1001, .s = 0x00, .p = N}},
    {.name = "TsxSetsZN", .code = {0xBA}, .before = {.s = 0x80},
     .cycles = 2, .after = {.pc = 0x1001, .x = 0x80, .s = 0x80, .p = N}},
    {.name = "LdxLdySetZN", .code = {0xA2, 0x00, 0xA0, 0x80}, .before = {.x = 1, .y = 1}, .steps = 2,
     .cycles = 4, .after = {.pc = 0x1004, .y = 0x80, .p = N}},
    {.name = "SetFlags", .code = {0x38, 0xF8, 0x78}, .before = {}, .steps = 3,
     .cycles = 6, .after = {.pc = 0x1003, .p = D | I | C}},
    {.name = "ClearFlags", .code = {0x18, 0xD8, 0x58, 0xB8}, .before = {.p = 0xFF}, .steps = 4,
     .cycles = 8, .after = {.pc = 0x1004, .p = 0xFF & ~(C | D | I | V)}},
    {.name = "Nop", .code = {0xEA}, .before = {.a = 1, .x = 2, .y = 3, .p = 0x5A},
     .cycles = 2, .after = {.pc = 0x1001, .a = 1, .x = 2, .y = 3, .p = 0x5A}},
};

const ProgramCase kStack[] = {
    {.name = "PhpPushesPUnchanged", .code = {0x08}, .before = {.p = 0x00},
     .memory = {{0x01FD, 0xEE}},
     .cycles = 3, .after = {.pc = 0x1001, .s = 0xFC}, .memory_after = {{0x01FD, 0x00}}},
    {.name = "PlpLoadsAllEightBits", .code = {0x28}, .before = {.s = 0xFC},
     .memory = {{0x01FD, 0xFF}}, .cycles = 4, .after = {.pc = 0x1001, .s = 0xFD, .p = 0xFF}},
    {.name = "PhaThenPla", .code = {0x48, 0xA9, 0x01, 0x68}, .before = {.a = 0x80}, .steps = 3,
     .cycles = 9, .after = {.pc = 0x1004, .a = 0x80, .p = N}, .memory_after = {{0x01FD, 0x80}}},
    {.name = "PlaSetsZ", .code = {0x68}, .before = {.a = 0x33, .s = 0x10},
     .memory = {{0x0111, 0x00}}, .cycles = 4, .after = {.pc = 0x1001, .s = 0x11, .p = Z}},
    {.name = "PhaAtBottomSaturates", .code = {0x48, 0x48}, .before = {.a = 0x42, .s = 0x00}, .steps = 2,
     .cycles = 6, .after = {.pc = 0x1002, .a = 0x42, .s = 0x00}, .memory_after = {{0x0100, 0x42}}},
    {.name = "PlaAtTopSaturates", .code = {0x68, 0x68}, .before = {.s = 0xFF},
     .memory = {{0x01FF, 0x07}}, .steps = 2, .cycles = 8, .after = {.pc = 0x1002, .a = 0x07, .s = 0xFF}},
};

const ProgramCase kJumps[] = {
    {.name = "JmpAbsolute", .code = {0x4C, 0x00, 0x30}, .before = {},
     .cycles = 3, .after = {.pc = 0x3000}},
    {.name = "JmpIndirectAcrossPage", .code = {0x6C, 0xFF, 0x10}, .before = {},
     .memory = {{0x10FF, 0x00}, {0x1100, 0x40}}, .cycles = 5, .after = {.pc = 0x4000}},
    {.name = "JmpIndirectAtFFFF", .code = {0x6C, 0xFF, 0xFF}, .before = {},
     .memory = {{0xFFFF, 0x00}, {0x0000, 0x50}}, .cycles = 5, .after = {.pc = 0x5000}},
    {.name = "JsrPushesReturnAddress", .code = {0x20, 0x34, 0x12}, .before = {.s = 0xFD},
     .cycles = 6, .after = {.pc = 0x1234, .s = 0xFB},
     .memory_after = {{0x01FD, 0x03}, {0x01FC, 0x10}}},
    {.name = "JsrThenRts", .code = {0x20, 0x34, 0x12}, .before = {.s = 0xFD},
     .memory = {{0x1234, 0x60}}, .steps = 2, .cycles = 12, .after = {.pc = 0x1003, .s = 0xFD}},
    {.name = "JsrPushesBeforeReadingItsOperand", .code = {0x20, 0x00, 0x30},
     .before = {.pc = 0x01FB, .s = 0xFD},
     // The pushes land on the operand bytes at $01FC/$01FD: the new pc is
     // read from the return address $01FE just pushed.
     .cycles = 6, .after = {.pc = 0xFE01, .s = 0xFB},
     .memory_after = {{0x01FD, 0xFE}, {0x01FC, 0x01}}},
    {.name = "RtsAddsNothing", .code = {0x60}, .before = {.s = 0xF0},
     .memory = {{0x01F1, 0x20}, {0x01F2, 0x00}}, .cycles = 6, .after = {.pc = 0x2000, .s = 0xF2}},
    {.name = "BrkPushesAndLoadsVector", .code = {0x00}, .before = {.pc = 0x2000, .s = 0xFD, .p = C},
     .memory = {{0xFFFE, 0x34}, {0xFFFF, 0x12}},
     .cycles = 7, .after = {.pc = 0x1234, .s = 0xFA, .p = B | C},
     .memory_after = {{0x01FD, 0x01}, {0x01FC, 0x20}, {0x01FB, C}}},
    {.name = "BrkLeavesI", .code = {0x00}, .before = {.pc = 0x2000, .s = 0xFD, .p = I},
     .cycles = 7, .after = {.pc = 0x0000, .s = 0xFA, .p = B | I}, .memory_after = {{0x01FB, I}}},
    {.name = "BrkThenRtiResumesAfterOpcode", .code = {0x00}, .before = {.pc = 0x2000, .s = 0xFD, .p = N},
     .memory = {{0xFFFE, 0x00}, {0xFFFF, 0x30}, {0x3000, 0x40}},
     .steps = 2, .cycles = 13, .after = {.pc = 0x2001, .s = 0xFD, .p = N}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Arithmetic, InstructionTest, ::testing::ValuesIn(kArithmetic), case_name);
INSTANTIATE_TEST_SUITE_P(Shifts, InstructionTest, ::testing::ValuesIn(kShifts), case_name);
INSTANTIATE_TEST_SUITE_P(Registers, InstructionTest, ::testing::ValuesIn(kRegisters), case_name);
INSTANTIATE_TEST_SUITE_P(Stack, InstructionTest, ::testing::ValuesIn(kStack), case_name);
INSTANTIATE_TEST_SUITE_P(Jumps, InstructionTest, ::testing::ValuesIn(kJumps), case_name);

using BranchTest = MachineTest;

TEST_F(BranchTest, EachConditionTakesAndSkips) {
    struct Branch {
        std::uint8_t opcode, flag;
        bool taken_when_set;
    };
    const Branch branches[] = {{0x90, C, false}, {0xB0, C, true}, {0xF0, Z, true},
                               {0xD0, Z, false}, {0x30, N, true}, {0x10, N, false},
                               {0x50, V, false}, {0x70, V, true}};
    for (const Branch& b : branches) {
        for (bool set : {false, true}) {
            SCOPED_TRACE(testing::Message() << "opcode " << int(b.opcode) << " flag set " << set);
            load(0x1000, {b.opcode, 0x10});
            const std::uint8_t other = static_cast<std::uint8_t>(0xFF & ~b.flag);
            set_regs({.pc = 0x1000, .p = static_cast<std::uint8_t>(set ? 0xFF : other)});
            const bool taken = set == b.taken_when_set;
            EXPECT_EQ(cpu_execute(machine_), taken ? 3 : 2);
            EXPECT_EQ(cpu_registers.pc, taken ? 0x1012 : 0x1002);
        }
    }
}

TEST_F(BranchTest, PageCrossingCostsOneMore) {
    struct Case {
        std::uint16_t at;
        std::uint8_t offset;
        std::uint8_t p;
        std::int32_t cycles;
        std::uint16_t pc;
    };
    const Case cases[] = {
        {0x10F0, 0x20, 0, 4, 0x1112},  // forward into the next page
        {0x10F0, 0xFE, 0, 3, 0x10F0},  // back onto itself
        {0x10F0, 0x20, Z, 2, 0x10F2},  // not taken
        {0x1002, 0x80, 0, 4, 0x0F84},  // back into the previous page
        {0xFFF0, 0x20, 0, 4, 0x0012},  // forward across $FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        load(c.at, {0xD0, c.offset});  // BNE
        set_regs({.pc = c.at, .p = c.p});
        EXPECT_EQ(cpu_execute(machine_), c.cycles);
        EXPECT_EQ(cpu_registers.pc, c.pc);
    }
}

using UndocumentedTest = MachineTest;

TEST_F(UndocumentedTest, EveryUndefinedOpcodeIsAFreeOneByteNop) {
    int undefined = 0;
    for (int opcode = 0; opcode < 256; ++opcode) {
        if (opcode_instruction[opcode] != Mnemonic::Undefined) continue;
        ++undefined;
        SCOPED_TRACE(opcode);
        for (std::size_t i = 0; i < sizeof ram_image.bytes; ++i) {
            ram_image.bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
        }
        ram_image.bytes[0x1000] = static_cast<std::uint8_t>(opcode);
        const RamImage before_ram = ram_image;
        const Regs before{.pc = 0x1000, .a = 0x12, .x = 0x34, .y = 0x56, .s = 0x78, .p = 0x9A};
        set_regs(before);
        EXPECT_EQ(cpu_execute(machine_), 0);
        Regs after = before;
        after.pc = 0x1001;
        EXPECT_EQ(regs(), after);
        EXPECT_EQ(std::memcmp(&before_ram, &ram_image, sizeof ram_image), 0);
    }
    EXPECT_EQ(undefined, 105);
    EXPECT_TRUE(sid_calls().empty());
}

}  // namespace
}  // namespace zirpel::test

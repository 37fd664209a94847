// Effective addresses and cycle costs of every addressing mode, through the
// read, read-modify-write and store paths.
#include "program_case.h"

namespace zirpel::test {
namespace {

using AddressingTest = ProgramTest;
TEST_P(AddressingTest, Runs) {
    run_case(GetParam());
}

// clang-format off
const ProgramCase kReads[] = {
    {.name = "Immediate", .code = {0xA9, 0x42}, .before = {},
     .cycles = 2, .after = {.pc = 0x1002, .a = 0x42}},
    {.name = "ZeroPage", .code = {0xA5, 0x10}, .before = {}, .memory = {{0x0010, 0x80}},
     .cycles = 3, .after = {.pc = 0x1002, .a = 0x80, .p = kFlagNegative}},
    {.name = "ZeroPageXWrapsInPageZero", .code = {0xB5, 0xF0}, .before = {.x = 0x20},
     .memory = {{0x0010, 0x11}, {0x0110, 0x99}},
     .cycles = 4, .after = {.pc = 0x1002, .a = 0x11, .x = 0x20}},
    {.name = "ZeroPageYWrapsInPageZero", .code = {0xB6, 0xF0}, .before = {.y = 0x20},
     .memory = {{0x0010, 0x22}, {0x0110, 0x99}},
     .cycles = 4, .after = {.pc = 0x1002, .x = 0x22, .y = 0x20}},
    {.name = "Absolute", .code = {0xAD, 0x34, 0x12}, .before = {}, .memory = {{0x1234, 0x01}},
     .cycles = 4, .after = {.pc = 0x1003, .a = 0x01}},
    {.name = "AbsoluteXCrossingPage", .code = {0xBD, 0xFF, 0x10}, .before = {.x = 1},
     .memory = {{0x1100, 0x55}},
     .cycles = 5, .after = {.pc = 0x1003, .a = 0x55, .x = 1}},
    {.name = "AbsoluteXSamePage", .code = {0xBD, 0xFF, 0x10}, .before = {.x = 0},
     .memory = {{0x10FF, 0x66}},
     .cycles = 4, .after = {.pc = 0x1003, .a = 0x66}},
    {.name = "AbsoluteXWrapsTo0000", .code = {0xBD, 0xFF, 0xFF}, .before = {.x = 1},
     .memory = {{0x0000, 0x77}},
     .cycles = 5, .after = {.pc = 0x1003, .a = 0x77, .x = 1}},
    {.name = "AbsoluteYCrossingPage", .code = {0xB9, 0xFF, 0x10}, .before = {.y = 1},
     .memory = {{0x1100, 0x12}},
     .cycles = 5, .after = {.pc = 0x1003, .a = 0x12, .y = 1}},
    {.name = "AbsoluteYSamePage", .code = {0xB9, 0x00, 0x20}, .before = {.y = 0xFF},
     .memory = {{0x20FF, 0x13}},
     .cycles = 4, .after = {.pc = 0x1003, .a = 0x13, .y = 0xFF}},
    {.name = "IndirectYPointerWrapsInPageZero", .code = {0xB1, 0xFF}, .before = {},
     .memory = {{0x00FF, 0x00}, {0x0000, 0x20}, {0x0100, 0x30}, {0x2000, 0xAB}},
     .cycles = 5, .after = {.pc = 0x1002, .a = 0xAB, .p = kFlagNegative}},
    {.name = "IndirectYCrossingPage", .code = {0xB1, 0x80}, .before = {.y = 0x10},
     .memory = {{0x0080, 0xF8}, {0x0081, 0x20}, {0x2108, 0x01}},
     .cycles = 6, .after = {.pc = 0x1002, .a = 0x01, .y = 0x10}},
    {.name = "IndirectXPointerAtFF", .code = {0xA1, 0xFF}, .before = {.x = 0},
     .memory = {{0x00FF, 0x34}, {0x0000, 0x12}, {0x1234, 0x3C}},
     .cycles = 6, .after = {.pc = 0x1002, .a = 0x3C}},
    {.name = "IndirectXIndexWraps", .code = {0xA1, 0xFF}, .before = {.x = 2},
     .memory = {{0x0001, 0x00}, {0x0002, 0x30}, {0x3000, 0x5A}, {0x0101, 0x40}},
     .cycles = 6, .after = {.pc = 0x1002, .a = 0x5A, .x = 2}},
    {.name = "OperandBytesWrapPastFFFF", .code = {0xAD}, .before = {.pc = 0xFFFF},
     .memory = {{0x0000, 0x10}, {0x0001, 0x20}, {0x2010, 0x07}},
     .cycles = 4, .after = {.pc = 0x0002, .a = 0x07}},
};

const ProgramCase kStores[] = {
    {.name = "StaZeroPage", .code = {0x85, 0x10}, .before = {.a = 0x42},
     .cycles = 3, .after = {.pc = 0x1002, .a = 0x42}, .memory_after = {{0x0010, 0x42}}},
    {.name = "StaZeroPageX", .code = {0x95, 0xF0}, .before = {.a = 0x42, .x = 0x20},
     .cycles = 4, .after = {.pc = 0x1002, .a = 0x42, .x = 0x20},
     .memory_after = {{0x0010, 0x42}, {0x0110, 0x00}}},
    {.name = "StxZeroPageY", .code = {0x96, 0xF0}, .before = {.x = 0x42, .y = 0x20},
     .cycles = 4, .after = {.pc = 0x1002, .x = 0x42, .y = 0x20}, .memory_after = {{0x0010, 0x42}}},
    {.name = "StaAbsolute", .code = {0x8D, 0x18, 0xD4}, .before = {.a = 0x0F},
     .cycles = 4, .after = {.pc = 0x1003, .a = 0x0F}, .memory_after = {{0xD418, 0x0F}},
     .sid = {{24, 0x0F}}},
    {.name = "StaAbsoluteXCrossingCostsFour", .code = {0x9D, 0xFF, 0x10}, .before = {.a = 0x42, .x = 1},
     .cycles = 4, .after = {.pc = 0x1003, .a = 0x42, .x = 1}, .memory_after = {{0x1100, 0x42}}},
    {.name = "StaAbsoluteYCrossingCostsFive", .code = {0x99, 0xFF, 0x10}, .before = {.a = 0x42, .y = 1},
     .cycles = 5, .after = {.pc = 0x1003, .a = 0x42, .y = 1}, .memory_after = {{0x1100, 0x42}}},
    {.name = "StaAbsoluteYSamePageCostsFour", .code = {0x99, 0xFF, 0x10}, .before = {.a = 0x42},
     .cycles = 4, .after = {.pc = 0x1003, .a = 0x42}, .memory_after = {{0x10FF, 0x42}}},
    {.name = "StaIndirectX", .code = {0x81, 0x10}, .before = {.a = 0x42, .x = 4},
     .memory = {{0x0014, 0x00}, {0x0015, 0x30}},
     .cycles = 6, .after = {.pc = 0x1002, .a = 0x42, .x = 4}, .memory_after = {{0x3000, 0x42}}},
    {.name = "StaIndirectYCrossingCostsFive", .code = {0x91, 0x80}, .before = {.a = 0x42, .y = 0x10},
     .memory = {{0x0080, 0xF8}, {0x0081, 0x20}},
     .cycles = 5, .after = {.pc = 0x1002, .a = 0x42, .y = 0x10}, .memory_after = {{0x2108, 0x42}}},
    {.name = "StaIndirectYSamePageCostsFive", .code = {0x91, 0x80}, .before = {.a = 0x42, .y = 0x01},
     .memory = {{0x0080, 0x00}, {0x0081, 0xD4}},
     .cycles = 5, .after = {.pc = 0x1002, .a = 0x42, .y = 0x01}, .memory_after = {{0xD401, 0x42}},
     .sid = {{1, 0x42}}},
    {.name = "StxIntoRegister31", .code = {0x8E, 0x1F, 0xD4}, .before = {.x = 0x00},
     .memory = {{0xD41F, 0x99}},
     .cycles = 4, .after = {.pc = 0x1003}, .memory_after = {{0xD41F, 0x00}}, .sid = {{31, 0x00}}},
};

const ProgramCase kReadModifyWrites[] = {
    {.name = "AslAccumulator", .code = {0x0A}, .before = {.a = 0x81},
     .cycles = 2, .after = {.pc = 0x1001, .a = 0x02, .p = kFlagCarry}},
    {.name = "IncZeroPage", .code = {0xE6, 0x10}, .before = {}, .memory = {{0x0010, 0x41}},
     .cycles = 5, .after = {.pc = 0x1002}, .memory_after = {{0x0010, 0x42}}},
    {.name = "IncZeroPageXWraps", .code = {0xF6, 0xF0}, .before = {.x = 0x20},
     .memory = {{0x0010, 0x41}, {0x0110, 0x07}},
     .cycles = 6, .after = {.pc = 0x1002, .x = 0x20},
     .memory_after = {{0x0010, 0x42}, {0x0110, 0x07}}},
    {.name = "IncAbsolute", .code = {0xEE, 0x34, 0x12}, .before = {}, .memory = {{0x1234, 0xFF}},
     .cycles = 6, .after = {.pc = 0x1003, .p = kFlagZero}, .memory_after = {{0x1234, 0x00}}},
    {.name = "IncAbsoluteXCrossingCostsSeven", .code = {0xFE, 0xFF, 0x10}, .before = {.x = 1},
     .memory = {{0x1100, 0x7F}},
     .cycles = 7, .after = {.pc = 0x1003, .x = 1, .p = kFlagNegative},
     .memory_after = {{0x1100, 0x80}, {0x10FF, 0x00}}},
    {.name = "IncAbsoluteXSamePageCostsSeven", .code = {0xFE, 0xFF, 0x10}, .before = {.x = 0},
     .memory = {{0x10FF, 0x7F}},
     .cycles = 7, .after = {.pc = 0x1003, .p = kFlagNegative},
     .memory_after = {{0x10FF, 0x80}, {0x1100, 0x00}}},
    {.name = "IncOnSidRegisterWritesOnceWithNewValue", .code = {0xEE, 0x18, 0xD4}, .before = {},
     .memory = {{0xD418, 0x0E}},
     .cycles = 6, .after = {.pc = 0x1003}, .memory_after = {{0xD418, 0x0F}}, .sid = {{24, 0x0F}}},
    {.name = "DecAbsoluteXIntoSidWindow", .code = {0xDE, 0xFF, 0xD3}, .before = {.x = 0x20},
     .memory = {{0xD41F, 0x00}},
     .cycles = 7, .after = {.pc = 0x1003, .x = 0x20, .p = kFlagNegative},
     .memory_after = {{0xD41F, 0xFF}}, .sid = {{31, 0xFF}}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Reads, AddressingTest, ::testing::ValuesIn(kReads), case_name);
INSTANTIATE_TEST_SUITE_P(Stores, AddressingTest, ::testing::ValuesIn(kStores), case_name);
INSTANTIATE_TEST_SUITE_P(ReadModifyWrite, AddressingTest, ::testing::ValuesIn(kReadModifyWrites),
                         case_name);

}  // namespace
}  // namespace zirpel::test

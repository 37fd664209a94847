// Routine calls: the sentinel return address, how a run ends, and the bound.

#include "cpu_fixture.h"

namespace zirpel::test {
namespace {

using RoutineTest = MachineTest;

TEST_F(RoutineTest, PowerOnSetsStackTopAndClearsTheRest) {
    set_regs({.pc = 0x1234, .a = 1, .x = 2, .y = 3, .s = 4, .p = 5});
    cpu_registers.cycles = 99;
    ram_image.bytes[0x01FF] = 0xAA;
    cpu_power_on(machine_);
    EXPECT_EQ(regs(), (Regs{.pc = 0, .s = 0xFF}));
    EXPECT_EQ(cpu_registers.cycles, 99);
    EXPECT_EQ(ram_image.bytes[0x01FF], 0xAA);
}

TEST_F(RoutineTest, EndsWhenPcReachesTheSentinel) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> code;  // at $1000
        std::vector<Poke> memory;
        std::int32_t cycles;
    };
    const Case cases[] = {
        {"SingleRts", {0x60}, {}, 6},
        {"StoreToVolume", {0xA9, 0x00, 0x8D, 0x18, 0xD4, 0x60}, {}, 12},
        // JSR $1010; LDA #1; RTS / $1010: LDX #2; RTS
        {"NestedCall",
         {0x20, 0x10, 0x10, 0xA9, 0x01, 0x60},
         {{0x1010, 0xA2}, {0x1011, 0x02}, {0x1012, 0x60}},
         22},
        {"BrkWithZeroVector", {0xA9, 0x01, 0x00, 0xEA}, {}, 9},
        {"JmpToZero", {0x4C, 0x00, 0x00}, {}, 3},
        {"RtiPullingZeros",
         {0x40},
         {},
         6},  // p and pc from the two zero bytes; the last pull saturates
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        poke(c.memory);
        load(0x1000, c.code);
        EXPECT_EQ(cpu_run_routine(machine_, 0x1000, 0, 0, 0, kPlayCycleBound), c.cycles);
        EXPECT_EQ(cpu_registers.pc, 0);
    }
}

TEST_F(RoutineTest, SetsUpRegistersAndTheZeroReturnAddress) {
    // STA $0400; STX $0401; STY $0402; PHP; PLA; STA $0403; RTS
    load(0x1000, {0x8D, 0x00, 0x04, 0x8E, 0x01, 0x04, 0x8C, 0x02, 0x04, 0x08, 0x68, 0x8D, 0x03,
                  0x04, 0x60});
    set_regs({.p = 0xFF});
    ram_image.bytes[0x01FE] = ram_image.bytes[0x01FF] = 0x55;
    cpu_run_routine(machine_, 0x1000, 2, 0, 0, kInitCycleBound);
    EXPECT_EQ(ram_image.bytes[0x0400], 2);
    EXPECT_EQ(ram_image.bytes[0x0401], 0);
    EXPECT_EQ(ram_image.bytes[0x0402], 0);
    EXPECT_EQ(ram_image.bytes[0x0403], 0);  // p starts at 0
    EXPECT_EQ(ram_image.bytes[0x01FE], 0);
    EXPECT_EQ(ram_image.bytes[0x01FF], 0);
    EXPECT_EQ(cpu_registers.s, 0xFF);
    EXPECT_EQ(sid_calls(), std::vector<SidCall>{});
}

TEST_F(RoutineTest, StoresReachTheSidDoor) {
    load(0x1000, {0xA9, 0x00, 0x8D, 0x18, 0xD4, 0x60});
    cpu_run_routine(machine_, 0x1000, 0, 0, 0, kPlayCycleBound);
    EXPECT_EQ(ram_image.bytes[0xD418], 0);
    EXPECT_EQ(sid_calls(), (std::vector<SidCall>{{24, 0}}));
}

TEST_F(RoutineTest, AddressZeroRunsNothing) {
    for (std::size_t i = 0; i < sizeof ram_image.bytes; ++i) ram_image.bytes[i] = 0xEA;
    const RamImage before = ram_image;
    EXPECT_EQ(cpu_run_routine(machine_, 0x0000, 1, 2, 3, kPlayCycleBound), 0);
    for (std::size_t i = 0; i < sizeof ram_image.bytes; ++i) {
        const bool sentinel = i == 0x01FE || i == 0x01FF;
        ASSERT_EQ(ram_image.bytes[i], sentinel ? 0 : before.bytes[i]) << i;
    }
    EXPECT_EQ(regs(), (Regs{.pc = 0, .a = 1, .x = 2, .y = 3, .s = 0xFD}));
}

TEST_F(RoutineTest, OneByteInstructionAtFFFFWrapsToTheSentinel) {
    ram_image.bytes[0xFFFF] = 0xEA;
    EXPECT_EQ(cpu_run_routine(machine_, 0xFFFF, 0, 0, 0, kPlayCycleBound), 2);
}

TEST_F(RoutineTest, BoundStopsARoutineThatNeverReturns) {
    load(0x1000, {0x4C, 0x00, 0x10});  // JMP $1000, 3 cycles a turn
    struct Case {
        std::int32_t bound, total;
    };
    for (const Case c :
         {Case{1000, 1002}, Case{kPlayCycleBound, 1'000'002}, Case{kInitCycleBound, 50'000'001}}) {
        EXPECT_EQ(cpu_run_routine(machine_, 0x1000, 0, 0, 0, c.bound), c.total);
        EXPECT_EQ(cpu_registers.pc, 0x1000);
    }
    // The first instruction is always run: the test is made before each one.
    load(0x2000, {0x20, 0x00, 0x20});  // JSR $2000 forever: 6 cycles each
    EXPECT_EQ(cpu_run_routine(machine_, 0x2000, 0, 0, 0, 1), 6);
    EXPECT_EQ(cpu_run_routine(machine_, 0x2000, 0, 0, 0, 7), 12);
}

// Undocumented opcodes cost no cycles: a loop of them would never reach a
// cycle bound, so the same number also bounds the instructions run. (The
// fuzzer found such a tune, which took seconds per call; a 64 KiB one would
// take hours.)
TEST_F(RoutineTest, ALoopOfUndocumentedOpcodesIsBoundedToo) {
    for (int i = 0; i < 999; ++i) ram_image.bytes[0x1000 + i] = 0x02;
    load(0x1000 + 999, {0x4C, 0x00, 0x10});  // JMP $1000: 1000 instructions, 3 cycles a turn
    // Only the JMP costs cycles, so the cycles count the turns and pc says
    // where in a turn the call stopped: the instructions run, counted.
    // (The small bound first: without the count of instructions it ends
    // at once with 1500 cycles instead of hanging.)
    ASSERT_EQ(cpu_run_routine(machine_, 0x1000, 0, 0, 0, 1500), 3);  // a turn and 500 more
    EXPECT_EQ(cpu_registers.pc, 0x1000 + 500);
    EXPECT_EQ(cpu_run_routine(machine_, 0x1000, 0, 0, 0, kPlayCycleBound),
              3000);  // after 1,000,000 instructions
    EXPECT_EQ(cpu_registers.pc, 0x1000);
    EXPECT_EQ(cpu_run_routine(machine_, 0x1000, 0, 0, 0, kInitCycleBound), 150000);
    EXPECT_EQ(cpu_registers.pc, 0x1000);  // 50,000 turns
    // Documented code that returns is not touched by it: 2 cycles a NOP.
    for (int i = 0; i < 30000; ++i) ram_image.bytes[0x2000 + i] = 0xEA;
    ram_image.bytes[0x2000 + 30000] = 0x60;
    EXPECT_EQ(cpu_run_routine(machine_, 0x2000, 0, 0, 0, kPlayCycleBound), 60006);
}

}  // namespace
}  // namespace zirpel::test

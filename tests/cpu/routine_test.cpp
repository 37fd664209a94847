// Routine calls on both processors: the sentinel return address, how a run
// ends, and the bound.
#include <string>

#include "cpu_fixture.h"

namespace zirpel::test {
namespace {

using RoutineTest = MachineTest;

constexpr std::uint8_t N = kFlagNegative, U = kFlagUnused, B = kFlagBreak;

TEST_F(RoutineTest, PowerOnSetsStackTopAndClearsTheRest) {
    set_regs({.pc = 0x1234, .a = 1, .x = 2, .y = 3, .s = 4, .p = 5});
    cpu_registers.cycles = 99;
    ram_image.bytes[0x01FF] = 0xAA;
    cpu_power_on(machine_);
    EXPECT_EQ(regs(), (Regs{.pc = 0, .s = 0xFF}));
    EXPECT_EQ(cpu_registers.cycles, 99);
    EXPECT_EQ(ram_image.bytes[0x01FF], 0xAA);
}

// The routine-call cases, each run on both processors: the player's own
// 6510, which plants $0000 and whose RTS takes the address as pushed, and
// the NMOS one, which plants $FFFF for its final RTS to add one to. Where
// the two differ, the row gives both.
struct CallCase {
    const char* name;
    std::vector<std::uint8_t> code;  // at $1000
    std::vector<Poke> memory;
    std::int32_t zirpel_cycles, nmos_cycles;
    std::vector<SidCall> sid{};  // the same on both
};

const CallCase kReturningCalls[] = {
    {"SingleRts", {0x60}, {}, 6, 6},
    {"StoreToVolume", {0xA9, 0x0F, 0x8D, 0x18, 0xD4, 0x60}, {}, 12, 12, {{24, 0x0F}}},
    // JSR $1010; LDA #1; RTS / $1010: LDX #2; RTS
    {"NestedCall",
     {0x20, 0x10, 0x10, 0xA9, 0x01, 0x60},
     {{0x1010, 0xA2}, {0x1011, 0x02}, {0x1012, 0x60}},
     22,
     22},
    // RAM is zero: BRK takes pc from a vector of $0000.
    {"BrkWithZeroVector", {0xA9, 0x01, 0x00, 0xEA}, {}, 9, 9},
    {"JmpToZero", {0x4C, 0x00, 0x00}, {}, 3, 3},
    // RTI pulls p and pc from the planted return address. The player's: two
    // zero bytes, the last pull saturating at s = $FF. The chip's: p = $FF,
    // pc = $00FF (its high byte from $0100, the stack wrapping), where a BRK
    // of the zeroed RAM ends the call: 6 + 7.
    {"RtiPullingZeros", {0x40}, {}, 6, 13},
    // Inline data after a JSR: the callee pulls its return address, steps
    // over two bytes and returns past them.
    // $1000 JSR $1010; .byte 1, 2; RTS
    // $1010 PLA; CLC; ADC #2; TAX; PLA; ADC #0; PHA; TXA; PHA; RTS
    // On the chip (its JSR pushes the address of its last byte, high byte
    // first) that is $1005, whose RTS ends the call. The player's JSR pushes
    // the address after it, low byte first: the callee's sum lands in the
    // high byte and its RTS goes to $1203, a BRK of the zeroed RAM.
    {"InlineDataAfterJsr",
     {0x20, 0x10, 0x10, 0x01, 0x02, 0x60},
     {{0x1010, 0x68},
      {0x1011, 0x18},
      {0x1012, 0x69},
      {0x1013, 0x02},
      {0x1014, 0xAA},
      {0x1015, 0x68},
      {0x1016, 0x69},
      {0x1017, 0x00},
      {0x1018, 0x48},
      {0x1019, 0x8A},
      {0x101A, 0x48},
      {0x101B, 0x60}},
     6 + 4 + 2 + 2 + 2 + 4 + 2 + 3 + 2 + 3 + 6 + 7,
     6 + 4 + 2 + 2 + 2 + 4 + 2 + 3 + 2 + 3 + 6 + 6},
    // An RTI from a frame the routine pushed: $10, $0A, then p. The chip
    // pulls the low byte first and goes to $100A, whose RTS ends the call;
    // the player's takes $0A10, a BRK of the zeroed RAM.
    {"RtiToAPushedAddress",
     {0xA9, 0x10, 0x48, 0xA9, 0x0A, 0x48, 0x08, 0x40, 0x00, 0x00, 0x60},
     {},
     2 + 3 + 2 + 3 + 3 + 6 + 7,
     2 + 3 + 2 + 3 + 3 + 6 + 6},
};

constexpr CpuKind kBothProcessors[] = {CpuKind::Zirpel, CpuKind::Nmos};

TEST_F(RoutineTest, EndsWhenPcReachesTheSentinel) {
    for (const CallCase& c : kReturningCalls) {
        for (const CpuKind kind : kBothProcessors) {
            SCOPED_TRACE(std::string(c.name) + " on " + cpu_kind_name(kind));
            SetUp();
            kind_ = kind;
            poke(c.memory);
            load(0x1000, c.code);
            EXPECT_EQ(cpu_run_routine(machine_, kind_, 0x1000, 0, 0, 0, kPlayCycleBound),
                      kind == CpuKind::Nmos ? c.nmos_cycles : c.zirpel_cycles);
            EXPECT_EQ(cpu_registers.pc, 0);
            EXPECT_EQ(sid_calls(), c.sid);
        }
    }
}

TEST_F(RoutineTest, SetsUpRegistersAndTheReturnAddress) {
    struct Expected {
        std::uint8_t pushed_p;  // what PHP pushed
        std::uint8_t planted;   // both bytes of the planted return address
        std::uint8_t p;         // after the call
    };
    // p starts at 0 on the player's 6510, at bit 5 on the chip, whose PHP
    // adds B and bit 5; the player's plants $0000, the chip $FFFF.
    const Expected zirpel{0, 0x00, N}, nmos{B | U, 0xFF, U | N};
    for (const CpuKind kind : kBothProcessors) {
        SCOPED_TRACE(cpu_kind_name(kind));
        SetUp();
        kind_ = kind;
        const Expected& want = kind == CpuKind::Nmos ? nmos : zirpel;
        // STA $0400; STX $0401; STY $0402; PHP; PLA; STA $0403; TSX; STX $0404; RTS
        load(0x1000, {0x8D, 0x00, 0x04, 0x8E, 0x01, 0x04, 0x8C, 0x02, 0x04, 0x08, 0x68, 0x8D, 0x03,
                      0x04, 0xBA, 0x8E, 0x04, 0x04, 0x60});
        set_regs({.s = 0x12, .p = 0xFF});
        ram_image.bytes[0x01FE] = ram_image.bytes[0x01FF] = 0x55;
        cpu_run_routine(machine_, kind_, 0x1000, 7, 8, 9, kInitCycleBound);
        EXPECT_EQ(ram_image.bytes[0x0400], 7);
        EXPECT_EQ(ram_image.bytes[0x0401], 8);
        EXPECT_EQ(ram_image.bytes[0x0402], 9);
        EXPECT_EQ(ram_image.bytes[0x0403], want.pushed_p);
        EXPECT_EQ(ram_image.bytes[0x0404], 0xFD);  // s below the planted address
        EXPECT_EQ(ram_image.bytes[0x01FE], want.planted);
        EXPECT_EQ(ram_image.bytes[0x01FF], want.planted);
        EXPECT_EQ(cpu_registers.s, 0xFF);
        EXPECT_EQ(cpu_registers.p, want.p);  // N from TSX
        EXPECT_EQ(sid_calls(), std::vector<SidCall>{});
    }
}

TEST_F(RoutineTest, StoresReachTheSidDoor) {
    load(0x1000, {0xA9, 0x00, 0x8D, 0x18, 0xD4, 0x60});
    cpu_run_routine(machine_, kind_, 0x1000, 0, 0, 0, kPlayCycleBound);
    EXPECT_EQ(ram_image.bytes[0xD418], 0);
    EXPECT_EQ(sid_calls(), (std::vector<SidCall>{{24, 0}}));
}

TEST_F(RoutineTest, AddressZeroRunsNothing) {
    for (std::size_t i = 0; i < sizeof ram_image.bytes; ++i) ram_image.bytes[i] = 0xEA;
    const RamImage before = ram_image;
    EXPECT_EQ(cpu_run_routine(machine_, kind_, 0x0000, 1, 2, 3, kPlayCycleBound), 0);
    for (std::size_t i = 0; i < sizeof ram_image.bytes; ++i) {
        const bool sentinel = i == 0x01FE || i == 0x01FF;
        ASSERT_EQ(ram_image.bytes[i], sentinel ? 0 : before.bytes[i]) << i;
    }
    EXPECT_EQ(regs(), (Regs{.pc = 0, .a = 1, .x = 2, .y = 3, .s = 0xFD}));
}

TEST_F(RoutineTest, OneByteInstructionAtFFFFWrapsToTheSentinel) {
    ram_image.bytes[0xFFFF] = 0xEA;
    EXPECT_EQ(cpu_run_routine(machine_, kind_, 0xFFFF, 0, 0, 0, kPlayCycleBound), 2);
}

// Routines that never return, stopped by the bound, on both processors.
TEST_F(RoutineTest, BoundStopsARoutineThatNeverReturns) {
    struct Case {
        const char* name;
        std::uint16_t at;
        std::vector<std::uint8_t> code;
        std::int32_t bound;
        std::int32_t zirpel_total, nmos_total;
        std::uint16_t zirpel_pc, nmos_pc;
    };
    std::vector<std::uint8_t> nops(103, 0x1A);  // an undocumented NOP, 100 times
    nops[100] = 0x4C;                           // JMP $3000
    nops[101] = 0x00;
    nops[102] = 0x30;
    const std::vector<std::uint8_t> jmp_loop = {0x4C, 0x00, 0x10};  // JMP $1000, 3 cycles a turn
    const std::vector<std::uint8_t> jsr_loop = {0x20, 0x00, 0x20};  // JSR $2000, 6 cycles each
    // clang-format off
    const Case cases[] = {
        //  name                       at      code      bound            player's    chip's     pc after
        {"JmpLoop",                  0x1000, jmp_loop, 1000,            1002,       1002,      0x1000, 0x1000},
        {"JmpLoopPlayBound",         0x1000, jmp_loop, kPlayCycleBound, 1'000'002,  1'000'002, 0x1000, 0x1000},
        {"JmpLoopInitBound",         0x1000, jmp_loop, kInitCycleBound, 50'000'001, 50'000'001, 0x1000, 0x1000},
        // The first instruction is always run: the test is made before each one.
        {"JsrLoopFirstInstruction",  0x2000, jsr_loop, 1,               6,          6,         0x2000, 0x2000},
        {"JsrLoop",                  0x2000, jsr_loop, 7,               12,         12,        0x2000, 0x2000},
        // DCP ($10,X); JMP $2000. The last instruction may carry the total
        // past the bound: the chip's 8-cycle DCP. The player's 6510 skips
        // the DCP and runs its operand as BPL +$4C, taken, into the zeroed
        // RAM, whose BRK ends the call: 3 + 7.
        {"DcpLoop",                  0x2000, {0xC3, 0x10, 0x4C, 0x00, 0x20},
                                                       12,              10,         19,        0x0000, 0x2002},
        // 100 undocumented NOPs and a JMP back. They cost 2 cycles each on
        // the chip, which meets the cycle bound after 10 turns; nothing on
        // the player's 6510, whose bound on instructions (as many as the
        // cycle bound) stops it after 20 turns of 101 and 10 more NOPs.
        {"UndocumentedNopLoop",      0x3000, nops,     2030,            60,         2030,      0x300A, 0x3000},
    };
    // clang-format on
    for (const Case& c : cases) {
        for (const CpuKind kind : kBothProcessors) {
            SCOPED_TRACE(std::string(c.name) + " on " + cpu_kind_name(kind));
            SetUp();
            kind_ = kind;
            load(c.at, c.code);
            const bool nmos = kind == CpuKind::Nmos;
            EXPECT_EQ(cpu_run_routine(machine_, kind_, c.at, 0, 0, 0, c.bound),
                      nmos ? c.nmos_total : c.zirpel_total);
            EXPECT_EQ(cpu_registers.pc, nmos ? c.nmos_pc : c.zirpel_pc);
        }
    }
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
    ASSERT_EQ(cpu_run_routine(machine_, kind_, 0x1000, 0, 0, 0, 1500), 3);  // a turn and 500 more
    EXPECT_EQ(cpu_registers.pc, 0x1000 + 500);
    EXPECT_EQ(cpu_run_routine(machine_, kind_, 0x1000, 0, 0, 0, kPlayCycleBound),
              3000);  // after 1,000,000 instructions
    EXPECT_EQ(cpu_registers.pc, 0x1000);
    EXPECT_EQ(cpu_run_routine(machine_, kind_, 0x1000, 0, 0, 0, kInitCycleBound), 150000);
    EXPECT_EQ(cpu_registers.pc, 0x1000);  // 50,000 turns
    // Documented code that returns is not touched by it: 2 cycles a NOP.
    for (int i = 0; i < 30000; ++i) ram_image.bytes[0x2000 + i] = 0xEA;
    ram_image.bytes[0x2000 + 30000] = 0x60;
    EXPECT_EQ(cpu_run_routine(machine_, kind_, 0x2000, 0, 0, 0, kPlayCycleBound), 60006);
}

}  // namespace
}  // namespace zirpel::test

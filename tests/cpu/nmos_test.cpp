// The accurate NMOS 6510 as the player uses it and as a machine steps it:
// routine calls ending on a JAM (the cases both processors share are in
// routine_test.cpp), the double write of read-modify-write instructions,
// decimal mode with invalid digits, interrupts, the cycle of each bus read
// and write, and the two variants side by side on the same programs.
#include <cstdio>
#include <ostream>
#include <vector>

#include "cpu/nmos6510.h"
#include "cpu_fixture.h"

namespace zirpel::test {
namespace {

constexpr std::uint8_t N = kFlagNegative, V = kFlagOverflow, U = kFlagUnused, B = kFlagBreak,
                       D = kFlagDecimal, I = kFlagInterrupt, Z = kFlagZero, C = kFlagCarry;

// 64 KiB that records each access with the cycle the instruction set gives
// it. (The machine's bus, which the other tests use, takes no cycle.)
struct TimedBus {
    std::uint8_t mem[65536]{};
    struct R {
        std::uint16_t address;
        std::int32_t cycle;
        bool operator==(const R&) const = default;
    };
    struct W {
        std::uint16_t address;
        std::uint8_t value;
        std::int32_t cycle;
        bool operator==(const W&) const = default;
    };
    std::vector<R> reads;
    std::vector<W> writes;
    // Out of line: the instruction set has hundreds of reads and writes,
    // each of which would otherwise inline a push_back.
    [[gnu::noinline]] std::uint8_t read(std::uint16_t a, std::int32_t cycle) {
        reads.push_back({a, cycle});
        return mem[a];
    }
    [[gnu::noinline]] void write(std::uint16_t a, std::uint8_t v, std::int32_t cycle) {
        mem[a] = v;
        writes.push_back({a, v, cycle});
    }
};

class NmosTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        kind_ = CpuKind::Nmos;
    }
    NmosStep step() {
        MachineBus bus{machine_};
        return nmos_step(cpu_registers, bus);
    }
};

TEST_F(NmosTest, AJamEndsTheCallAndTheNextCallStartsAfresh) {
    // INC $0400; JAM; the call ends on the JAM with its 3 cycles counted.
    const std::uint8_t jams[] = {0x02, 0x12, 0x22, 0x32, 0x42, 0x52,
                                 0x62, 0x72, 0x92, 0xB2, 0xD2, 0xF2};
    for (std::uint8_t jam : jams) {
        SCOPED_TRACE(int(jam));
        SetUp();
        ram_image.bytes[0x0400] = 0;
        load(0x1000, {0xEE, 0x00, 0x04, jam, 0x60});
        EXPECT_EQ(cpu_run_routine(machine_, kind_, 0x1000, 0, 0, 0, kPlayCycleBound), 6 + 3);
        EXPECT_EQ(cpu_registers.pc, 0x1003);
        EXPECT_EQ(ram_image.bytes[0x0400], 1);
        // The next call runs the routine from its start again.
        EXPECT_EQ(cpu_run_routine(machine_, kind_, 0x1000, 0, 0, 0, kPlayCycleBound), 6 + 3);
        EXPECT_EQ(ram_image.bytes[0x0400], 2);
        // A routine that returns is not held by an earlier JAM.
        EXPECT_EQ(cpu_run_routine(machine_, kind_, 0x1004, 0, 0, 0, kPlayCycleBound), 6);
        EXPECT_EQ(cpu_registers.pc, 0);
    }
    // Stepped, a jammed processor stays on its JAM.
    load(0x2000, {0x02});
    set_regs({.pc = 0x2000, .a = 5, .s = 0xF0, .p = U});
    for (int k = 0; k < 3; ++k) {
        const NmosStep st = step();
        EXPECT_TRUE(st.jammed);
        EXPECT_EQ(st.cycles, 3);
        EXPECT_EQ(regs(), (Regs{.pc = 0x2000, .a = 5, .s = 0xF0, .p = U}));
    }
}

// The chip writes the byte it read back first, then the result: the SID
// window sees both. The player's own 6510 writes once.
TEST_F(NmosTest, ReadModifyWriteWritesTheSidWindowTwice) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> code;  // at $1000, then RTS
        std::uint8_t x;
        std::vector<Poke> memory;
        std::vector<SidCall> nmos, zirpel;
    };
    const Case cases[] = {
        {"IncAbs", {0xEE, 0x18, 0xD4}, 0, {{0xD418, 0x0E}}, {{24, 0x0E}, {24, 0x0F}}, {{24, 0x0F}}},
        {"AslAbsX", {0x1E, 0x00, 0xD4}, 4, {{0xD404, 0x41}}, {{4, 0x41}, {4, 0x82}}, {{4, 0x82}}},
        {"LsrZeroPageIsRamOnly", {0x46, 0x10}, 0, {{0x0010, 0x02}}, {}, {}},
        // Mirrors of the window: $D7F8 is register 24 too.
        {"DecMirror",
         {0xCE, 0xF8, 0xD7},
         0,
         {{0xD7F8, 0x01}},
         {{24, 0x01}, {24, 0x00}},
         {{24, 0x00}}},
        // Undocumented SLO: the player's 6510 skips the opcode and runs its
        // operand bytes $04 $D4 as code (a skipped $04, then $D4 likewise).
        {"SloAbs", {0x0F, 0x04, 0xD4}, 0, {{0xD404, 0x81}}, {{4, 0x81}, {4, 0x02}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (CpuKind kind : {CpuKind::Nmos, CpuKind::Zirpel}) {
            SetUp();
            kind_ = kind;
            poke(c.memory);
            std::vector<std::uint8_t> code = c.code;
            code.push_back(0x60);
            load(0x1000, code);
            cpu_run_routine(machine_, kind_, 0x1000, 0, c.x, 0, kPlayCycleBound);
            EXPECT_EQ(sid_calls(), kind == CpuKind::Nmos ? c.nmos : c.zirpel)
                << cpu_kind_name(kind);
        }
    }
}

// Each bus write reaches a bus that asks with its cycle within the
// instruction.
TEST_F(NmosTest, WritesCarryTheirCycleWithinTheInstruction) {
    using W = TimedBus::W;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> code;  // at $0200
        std::int32_t cycles;
        std::vector<W> writes;
    };
    const Case cases[] = {
        {"StaAbs", {0x8D, 0x18, 0xD4}, 4, {{0xD418, 0x11, 3}}},
        {"StaAbsX", {0x9D, 0x00, 0xD4}, 5, {{0xD402, 0x11, 4}}},
        {"StaIndY", {0x91, 0x80}, 6, {{0x0003, 0x11, 5}}},
        {"IncZp", {0xE6, 0x90}, 5, {{0x0090, 0x7F, 3}, {0x0090, 0x80, 4}}},
        {"IncAbsX", {0xFE, 0x8E, 0x00}, 7, {{0x0090, 0x7F, 5}, {0x0090, 0x80, 6}}},
        {"Pha", {0x48}, 3, {{0x01F0, 0x11, 2}}},
        {"Jsr", {0x20, 0x00, 0x30}, 6, {{0x01F0, 0x02, 3}, {0x01EF, 0x02, 4}}},
        {"Brk", {0x00, 0xEA}, 7, {{0x01F0, 0x02, 2}, {0x01EF, 0x02, 3}, {0x01EE, U | B, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimedBus bus;
        bus.mem[0x0090] = 0x7F;
        bus.mem[0x0080] = 0x01;  // ($80),Y = $0001 + 2
        for (std::size_t i = 0; i < c.code.size(); ++i) bus.mem[0x0200 + i] = c.code[i];
        CpuRegisters r{};
        r.pc = 0x0200;
        r.a = 0x11;
        r.x = 2;
        r.y = 2;
        r.s = 0xF0;
        r.p = U;
        EXPECT_EQ(nmos_step(r, bus).cycles, c.cycles);
        EXPECT_EQ(bus.writes, c.writes);
    }
}

// Each bus read reaches a bus that asks with its cycle within the
// instruction, as the 6502's cycle-by-cycle tables place it: the opcode at
// 0, the operand bytes at 1 and 2 (JSR's high byte at 5, after its
// pushes), pointers, the data at the end, a page crossing one later, a
// read-modify-write's read three cycles before its end, pulls from 3 on,
// vectors at 5 and 6. The chip's dummy reads are not made: this bus does
// not ask for them (see EveryCycleReachesABusThatAsks).
TEST_F(NmosTest, ReadsCarryTheirCycleWithinTheInstruction) {
    using R = TimedBus::R;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> code;  // at $0200
        std::int32_t cycles;
        std::vector<R> reads;
    };
    const Case cases[] = {
        {"LdaImmediate", {0xA9, 0x05}, 2, {{0x0200, 0}, {0x0201, 1}}},
        {"LdaZeroPage", {0xA5, 0x90}, 3, {{0x0200, 0}, {0x0201, 1}, {0x0090, 2}}},
        {"LdaZeroPageX", {0xB5, 0x90}, 4, {{0x0200, 0}, {0x0201, 1}, {0x0092, 3}}},
        {"LdaAbs", {0xAD, 0x34, 0x12}, 4, {{0x0200, 0}, {0x0201, 1}, {0x0202, 2}, {0x1234, 3}}},
        {"LdaAbsX", {0xBD, 0x34, 0x12}, 4, {{0x0200, 0}, {0x0201, 1}, {0x0202, 2}, {0x1236, 3}}},
        {"LdaAbsXAcrossAPage",
         {0xBD, 0xFF, 0x12},
         5,
         {{0x0200, 0}, {0x0201, 1}, {0x0202, 2}, {0x1301, 4}}},
        {"LdxAbsYAcrossAPage",
         {0xBE, 0xFF, 0x12},
         5,
         {{0x0200, 0}, {0x0201, 1}, {0x0202, 2}, {0x1301, 4}}},
        // ($80) = $12FE; ($84) = $3456.
        {"LdaIndirectX",
         {0xA1, 0x82},
         6,
         {{0x0200, 0}, {0x0201, 1}, {0x0084, 3}, {0x0085, 4}, {0x3456, 5}}},
        {"LdaIndirectY",
         {0xB1, 0x84},
         5,
         {{0x0200, 0}, {0x0201, 1}, {0x0084, 2}, {0x0085, 3}, {0x3458, 4}}},
        {"LdaIndirectYAcrossAPage",
         {0xB1, 0x80},
         6,
         {{0x0200, 0}, {0x0201, 1}, {0x0080, 2}, {0x0081, 3}, {0x1300, 5}}},
        {"BitAbs", {0x2C, 0x34, 0x12}, 4, {{0x0200, 0}, {0x0201, 1}, {0x0202, 2}, {0x1234, 3}}},
        {"NopAbsXAcrossAPage",
         {0xFC, 0xFF, 0x12},
         5,
         {{0x0200, 0}, {0x0201, 1}, {0x0202, 2}, {0x1301, 4}}},
        {"IncZeroPage", {0xE6, 0x90}, 5, {{0x0200, 0}, {0x0201, 1}, {0x0090, 2}}},
        {"IncAbsX", {0xFE, 0x8E, 0x00}, 7, {{0x0200, 0}, {0x0201, 1}, {0x0202, 2}, {0x0090, 4}}},
        // No crossing cycle for a read-modify-write: its read is at 4 anyway.
        {"SloAbsYAcrossAPage",
         {0x1B, 0xFF, 0x12},
         7,
         {{0x0200, 0}, {0x0201, 1}, {0x0202, 2}, {0x1301, 4}}},
        {"DcpIndirectY",
         {0xD3, 0x84},
         8,
         {{0x0200, 0}, {0x0201, 1}, {0x0084, 2}, {0x0085, 3}, {0x3458, 5}}},
        {"StaAbsXReadsOnlyItsOperand",
         {0x9D, 0x00, 0x20},
         5,
         {{0x0200, 0}, {0x0201, 1}, {0x0202, 2}}},
        {"Pla", {0x68}, 4, {{0x0200, 0}, {0x01F1, 3}}},
        {"Plp", {0x28}, 4, {{0x0200, 0}, {0x01F1, 3}}},
        {"Rts", {0x60}, 6, {{0x0200, 0}, {0x01F1, 3}, {0x01F2, 4}}},
        {"Rti", {0x40}, 6, {{0x0200, 0}, {0x01F1, 3}, {0x01F2, 4}, {0x01F3, 5}}},
        {"Jsr", {0x20, 0x00, 0x30}, 6, {{0x0200, 0}, {0x0201, 1}, {0x0202, 5}}},
        {"JmpAbs", {0x4C, 0x00, 0x30}, 3, {{0x0200, 0}, {0x0201, 1}, {0x0202, 2}}},
        {"JmpIndirect",
         {0x6C, 0x84, 0x00},
         5,
         {{0x0200, 0}, {0x0201, 1}, {0x0202, 2}, {0x0084, 3}, {0x0085, 4}}},
        {"BranchTaken", {0xD0, 0x10}, 3, {{0x0200, 0}, {0x0201, 1}}},
        {"Brk", {0x00, 0xEA}, 7, {{0x0200, 0}, {0xFFFE, 5}, {0xFFFF, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimedBus bus;
        bus.mem[0x0080] = 0xFE;  // ($80) = $12FE
        bus.mem[0x0081] = 0x12;
        bus.mem[0x0084] = 0x56;  // ($84) = $3456
        bus.mem[0x0085] = 0x34;
        bus.mem[0x0090] = 0x7F;
        for (std::size_t i = 0; i < c.code.size(); ++i) bus.mem[0x0200 + i] = c.code[i];
        CpuRegisters r{};
        r.pc = 0x0200;
        r.a = 0x11;
        r.x = 2;
        r.y = 2;
        r.s = 0xF0;
        r.p = U;
        EXPECT_EQ(nmos_step(r, bus).cycles, c.cycles);
        EXPECT_EQ(bus.reads, c.reads);
    }
    // An interrupt entry reads its vector at 5 and 6, the reset its own.
    TimedBus bus;
    CpuRegisters r = nmos_reset(bus);
    EXPECT_EQ(bus.reads, (std::vector<R>{{0xFFFC, 5}, {0xFFFD, 6}}));
    bus.reads.clear();
    r.s = 0xF0;
    EXPECT_EQ(nmos_nmi(r, bus), 7);
    EXPECT_EQ(bus.reads, (std::vector<R>{{0xFFFA, 5}, {0xFFFB, 6}}));
}

// A bus that asks for every cycle and records each access in order.
struct EveryCycleBus {
    static constexpr bool kEveryBusCycle = true;
    std::uint8_t mem[65536]{};
    struct A {
        char kind;  // 'r' or 'w'
        std::uint16_t address;
        std::int32_t cycle;
        bool operator==(const A&) const = default;
    };
    std::vector<A> accesses;
    [[gnu::noinline]] std::uint8_t read(std::uint16_t a, std::int32_t cycle) {
        accesses.push_back({'r', a, cycle});
        return mem[a];
    }
    [[gnu::noinline]] void write(std::uint16_t a, std::uint8_t v, std::int32_t cycle) {
        mem[a] = v;
        accesses.push_back({'w', a, cycle});
    }
};

std::ostream& operator<<(std::ostream& os, const EveryCycleBus::A& a) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%c $%04X @%d", a.kind, a.address, a.cycle);
    return os << buf;
}

// To a bus that asks, the NMOS 6510 makes one access on every cycle, the
// chip's dummy reads included, as the published cycle-by-cycle tables of the
// 6502 list them: the byte after a one-byte opcode, the stack before a pull,
// the unindexed zero-page address, the address whose high byte is not yet
// fixed, RTS's read of the pulled address, a taken branch's reads, an
// interrupt's reads of pc and the reset's reads of the stack.
TEST_F(NmosTest, EveryCycleReachesABusThatAsks) {
    using A = EveryCycleBus::A;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> code;  // at $0200; x = y = 2, s = $F0
        std::vector<A> accesses;
    };
    const Case cases[] = {
        {"LdaAbsXInOnePage",
         {0xBD, 0x34, 0x12},
         {{'r', 0x0200, 0}, {'r', 0x0201, 1}, {'r', 0x0202, 2}, {'r', 0x1236, 3}}},
        // $12FF + 2: $1201 is read first, while the carry reaches the high byte.
        {"LdaAbsXAcrossAPage",
         {0xBD, 0xFF, 0x12},
         {{'r', 0x0200, 0},
          {'r', 0x0201, 1},
          {'r', 0x0202, 2},
          {'r', 0x1201, 3},
          {'r', 0x1301, 4}}},
        // ($80) = $12FE, + 2 = $1300; $1200 first.
        {"LdaIndirectYAcrossAPage",
         {0xB1, 0x80},
         {{'r', 0x0200, 0},
          {'r', 0x0201, 1},
          {'r', 0x0080, 2},
          {'r', 0x0081, 3},
          {'r', 0x1200, 4},
          {'r', 0x1300, 5}}},
        {"LdaZeroPageXReadsTheBase",
         {0xB5, 0x90},
         {{'r', 0x0200, 0}, {'r', 0x0201, 1}, {'r', 0x0090, 2}, {'r', 0x0092, 3}}},
        // ($84 + 2) = ($86) = $3456 (see below).
        {"LdaIndirectXReadsTheBase",
         {0xA1, 0x84},
         {{'r', 0x0200, 0},
          {'r', 0x0201, 1},
          {'r', 0x0084, 2},
          {'r', 0x0086, 3},
          {'r', 0x0087, 4},
          {'r', 0x3456, 5}}},
        // A store reads its address before it writes, crossing or not.
        {"StaAbsX",
         {0x9D, 0x00, 0x20},
         {{'r', 0x0200, 0},
          {'r', 0x0201, 1},
          {'r', 0x0202, 2},
          {'r', 0x2002, 3},
          {'w', 0x2002, 4}}},
        {"StaAbsYAcrossAPage",
         {0x99, 0xFF, 0x20},
         {{'r', 0x0200, 0},
          {'r', 0x0201, 1},
          {'r', 0x0202, 2},
          {'r', 0x2001, 3},
          {'w', 0x2101, 4}}},
        {"StaIndirectY",
         {0x91, 0x84},
         {{'r', 0x0200, 0},
          {'r', 0x0201, 1},
          {'r', 0x0084, 2},
          {'r', 0x0085, 3},
          {'r', 0x3458, 4},
          {'w', 0x3458, 5}}},
        {"IncAbsX",
         {0xFE, 0x8E, 0x00},
         {{'r', 0x0200, 0},
          {'r', 0x0201, 1},
          {'r', 0x0202, 2},
          {'r', 0x0090, 3},
          {'r', 0x0090, 4},
          {'w', 0x0090, 5},
          {'w', 0x0090, 6}}},
        {"Tax", {0xAA}, {{'r', 0x0200, 0}, {'r', 0x0201, 1}}},
        {"AslAccumulator", {0x0A}, {{'r', 0x0200, 0}, {'r', 0x0201, 1}}},
        {"Pha", {0x48}, {{'r', 0x0200, 0}, {'r', 0x0201, 1}, {'w', 0x01F0, 2}}},
        {"Pla", {0x68}, {{'r', 0x0200, 0}, {'r', 0x0201, 1}, {'r', 0x01F0, 2}, {'r', 0x01F1, 3}}},
        // The stack holds $2FFF: RTS reads it before going on at $3000.
        {"Rts",
         {0x60},
         {{'r', 0x0200, 0},
          {'r', 0x0201, 1},
          {'r', 0x01F0, 2},
          {'r', 0x01F1, 3},
          {'r', 0x01F2, 4},
          {'r', 0x2FFF, 5}}},
        {"Rti",
         {0x40},
         {{'r', 0x0200, 0},
          {'r', 0x0201, 1},
          {'r', 0x01F0, 2},
          {'r', 0x01F1, 3},
          {'r', 0x01F2, 4},
          {'r', 0x01F3, 5}}},
        {"Jsr",
         {0x20, 0x00, 0x30},
         {{'r', 0x0200, 0},
          {'r', 0x0201, 1},
          {'r', 0x01F0, 2},
          {'w', 0x01F0, 3},
          {'w', 0x01EF, 4},
          {'r', 0x0202, 5}}},
        {"BranchNotTaken", {0xF0, 0x10}, {{'r', 0x0200, 0}, {'r', 0x0201, 1}}},
        {"BranchTaken", {0xD0, 0x10}, {{'r', 0x0200, 0}, {'r', 0x0201, 1}, {'r', 0x0202, 2}}},
        // $0202 - 3 = $01FF: $02FF is read before the high byte is fixed.
        {"BranchTakenAcrossAPage",
         {0xD0, 0xFD},
         {{'r', 0x0200, 0}, {'r', 0x0201, 1}, {'r', 0x0202, 2}, {'r', 0x02FF, 3}}},
        {"Brk",
         {0x00, 0xEA},
         {{'r', 0x0200, 0},
          {'r', 0x0201, 1},
          {'w', 0x01F0, 2},
          {'w', 0x01EF, 3},
          {'w', 0x01EE, 4},
          {'r', 0xFFFE, 5},
          {'r', 0xFFFF, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EveryCycleBus bus;
        bus.mem[0x0080] = 0xFE;  // ($80) = $12FE
        bus.mem[0x0081] = 0x12;
        bus.mem[0x0084] = 0x56;  // ($84) = $3456
        bus.mem[0x0085] = 0x34;
        bus.mem[0x0086] = 0x56;  // ($86) = $3456
        bus.mem[0x0087] = 0x34;
        bus.mem[0x01F1] = 0xFF;  // RTS: $2FFF
        bus.mem[0x01F2] = 0x2F;
        for (std::size_t i = 0; i < c.code.size(); ++i) bus.mem[0x0200 + i] = c.code[i];
        CpuRegisters r{};
        r.pc = 0x0200;
        r.x = 2;
        r.y = 2;
        r.s = 0xF0;
        r.p = U;  // Z clear: BNE is taken, BEQ not
        EXPECT_EQ(nmos_step(r, bus).cycles, static_cast<std::int32_t>(c.accesses.size()));
        EXPECT_EQ(bus.accesses, c.accesses);
    }
    // An interrupt reads pc twice without moving it, then pushes; the reset
    // reads where it would push.
    EveryCycleBus bus;
    CpuRegisters r{};
    r.pc = 0x0200;
    r.s = 0xF0;
    r.p = U;
    EXPECT_EQ(nmos_nmi(r, bus), 7);
    EXPECT_EQ(bus.accesses, (std::vector<A>{{'r', 0x0200, 0},
                                            {'r', 0x0200, 1},
                                            {'w', 0x01F0, 2},
                                            {'w', 0x01EF, 3},
                                            {'w', 0x01EE, 4},
                                            {'r', 0xFFFA, 5},
                                            {'r', 0xFFFB, 6}}));
    bus.accesses.clear();
    r = nmos_reset(bus);
    EXPECT_EQ(r.s, 0xFD);
    EXPECT_EQ(bus.accesses, (std::vector<A>{{'r', 0x0100, 2},
                                            {'r', 0x01FF, 3},
                                            {'r', 0x01FE, 4},
                                            {'r', 0xFFFC, 5},
                                            {'r', 0xFFFD, 6}}));
}

TEST_F(NmosTest, InterruptsPushPcAndPWithBClearAndSetI) {
    TimedBus bus;
    bus.mem[0xFFFE] = 0x34;
    bus.mem[0xFFFF] = 0x12;
    bus.mem[0xFFFA] = 0x78;
    bus.mem[0xFFFB] = 0x56;
    bus.mem[0xFFFC] = 0x00;
    bus.mem[0xFFFD] = 0xE0;
    CpuRegisters r = nmos_reset(bus);
    EXPECT_EQ(r.pc, 0xE000);
    EXPECT_EQ(r.s, 0xFD);
    EXPECT_FALSE(nmos_irq_enabled(r));

    r.pc = 0xC123;
    r.s = 0x00;  // the pushes wrap within page 1
    r.p = U | N | C | D;
    EXPECT_TRUE(nmos_irq_enabled(r));
    EXPECT_EQ(nmos_irq(r, bus), 7);
    EXPECT_EQ(r.pc, 0x1234);
    EXPECT_EQ(r.s, 0xFD);
    EXPECT_EQ(r.p, U | N | C | D | I);
    EXPECT_EQ(bus.mem[0x0100], 0xC1);
    EXPECT_EQ(bus.mem[0x01FF], 0x23);
    EXPECT_EQ(bus.mem[0x01FE], U | N | C | D);  // B clear

    EXPECT_EQ(nmos_nmi(r, bus), 7);
    EXPECT_EQ(r.pc, 0x5678);
    EXPECT_EQ(bus.mem[0x01FB], U | N | C | D | I);

    // RTI returns to the interrupted instruction, p as pushed.
    bus.mem[0x5678] = 0x40;
    EXPECT_EQ(nmos_step(r, bus).cycles, 6);
    EXPECT_EQ(r.pc, 0x1234);
    EXPECT_EQ(r.p, U | N | C | D | I);
}

// Decimal mode, NMOS: Z from the binary sum, N and V from the sum with the
// low digit adjusted; invalid digits as a real chip gives them (the last
// rows are results of a real NMOS 6502).
TEST_F(NmosTest, DecimalAddAndSubtract) {
    struct Case {
        const char* name;
        std::uint8_t opcode;  // ADC # or SBC #
        std::uint8_t a, m, carry;
        std::uint8_t result, flags;  // N V Z C
    };
    const Case cases[] = {
        {"AdcPlain", 0x69, 0x12, 0x34, 0, 0x46, 0},
        {"AdcCarryIn", 0x69, 0x58, 0x46, 1, 0x05, N | V | C},
        {"Adc99Plus01", 0x69, 0x99, 0x01, 0, 0x00, N | C},  // Z clear: binary sum $9A
        {"Adc50Plus50", 0x69, 0x50, 0x50, 0, 0x00, N | V | C},
        {"AdcZeroFromBinaryOnly", 0x69, 0x99, 0x67, 0, 0x66, Z | C},  // binary $100
        {"AdcInvalidLowDigits", 0x69, 0x0F, 0x01, 0, 0x16, 0},
        {"AdcInvalidHighDigits", 0x69, 0xF0, 0xF0, 0, 0x40, N | C},
        {"SbcPlain", 0xE9, 0x46, 0x12, 1, 0x34, C},
        {"Sbc00Minus01", 0xE9, 0x00, 0x01, 1, 0x99, N},
        {"SbcBorrowIn", 0xE9, 0x40, 0x13, 0, 0x26, C},
        {"SbcEqual", 0xE9, 0x27, 0x27, 1, 0x00, Z | C},
        {"SbcInvalidLowDigit", 0xE9, 0x1F, 0x0A, 1, 0x15, C},
        {"ChipAdc02Plus0A", 0x69, 0x02, 0x0A, 1, 0x13, 0},
        {"ChipAdcE3Plus8F", 0x69, 0xE3, 0x8F, 1, 0xD9, V | C},
        {"ChipAdc5DPlus2C", 0x69, 0x5D, 0x2C, 0, 0x8F, N | V},
        {"ChipAdcF6PlusEF", 0x69, 0xF6, 0xEF, 0, 0x4B, N | C},
        {"ChipSbcF1MinusAF", 0xE9, 0xF1, 0xAF, 1, 0x4C, C},
        {"ChipSbc0AMinus38", 0xE9, 0x0A, 0x38, 1, 0x72, N},
        {"ChipSbc45MinusB8", 0xE9, 0x45, 0xB8, 0, 0x26, N | V},
        {"ChipSbc97Minus6F", 0xE9, 0x97, 0x6F, 0, 0x21, V | C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        load(0x1000, {c.opcode, c.m});
        set_regs({.pc = 0x1000, .a = c.a, .p = static_cast<std::uint8_t>(U | D | c.carry)});
        EXPECT_EQ(step().cycles, 2);
        EXPECT_EQ(int(cpu_registers.a), int(c.result));
        EXPECT_EQ(int(cpu_registers.p), int(U | D | c.flags));
    }
}

// One program, two processors: what the player's own 6510 does on purpose
// and what the chip does. The player's 6510 column is its behaviour as it
// always was.
TEST_F(NmosTest, TheTwoVariantsOnTheSamePrograms) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> code;  // at $1000
        Regs before;
        int steps;
        std::int32_t zirpel_cycles, nmos_cycles;
        Regs zirpel, nmos;
        std::vector<Poke> zirpel_memory{}, nmos_memory{};
    };
    const Case cases[] = {
        {"AdcOverflow",
         {0x69, 0x50},
         {.a = 0x50, .s = 0xF0, .p = U},
         1,
         2,
         2,
         {.pc = 0x1002, .a = 0xA0, .s = 0xF0, .p = U | N | V},
         {.pc = 0x1002, .a = 0xA0, .s = 0xF0, .p = U | N | V}},
        {"AdcNoSignedOverflow",  // the player: V = N xor C
         {0x69, 0xF0},
         {.a = 0x20, .s = 0xF0, .p = U},
         1,
         2,
         2,
         {.pc = 0x1002, .a = 0x10, .s = 0xF0, .p = U | V | C},
         {.pc = 0x1002, .a = 0x10, .s = 0xF0, .p = U | C}},
        {"DecimalAdc",
         {0x69, 0x01},
         {.a = 0x09, .s = 0xF0, .p = U | D},
         1,
         2,
         2,
         {.pc = 0x1002, .a = 0x0A, .s = 0xF0, .p = U | D},
         {.pc = 0x1002, .a = 0x10, .s = 0xF0, .p = U | D}},
        {"JsrPushes",
         {0x20, 0x00, 0x20},
         {.s = 0xF0, .p = U},
         1,
         6,
         6,
         {.pc = 0x2000, .s = 0xEE, .p = U},
         {.pc = 0x2000, .s = 0xEE, .p = U},
         {{0x01F0, 0x03}, {0x01EF, 0x10}},   // the address after it, low byte on top
         {{0x01F0, 0x10}, {0x01EF, 0x02}}},  // its last byte, high byte on top
        {"PhpPushes",
         {0x08},
         {.s = 0xF0, .p = U | C},
         1,
         3,
         3,
         {.pc = 0x1001, .s = 0xEF, .p = U | C},
         {.pc = 0x1001, .s = 0xEF, .p = U | C},
         {{0x01F0, U | C}},
         {{0x01F0, U | B | C}}},
        {"BrkPushes",
         {0x00, 0xEA},
         {.s = 0xF0, .p = U},
         1,
         7,
         7,
         {.pc = 0x0000, .s = 0xED, .p = U | B},
         {.pc = 0x0000, .s = 0xED, .p = U | I},
         {{0x01F0, 0x01}, {0x01EF, 0x10}, {0x01EE, U}},
         {{0x01F0, 0x10}, {0x01EF, 0x02}, {0x01EE, U | B}}},
        {"StackAtTheBottom",  // the player's saturates, the chip's wraps
         {0x48, 0x48},
         {.a = 0x77, .s = 0x00, .p = U},
         2,
         6,
         6,
         {.pc = 0x1002, .a = 0x77, .s = 0x00, .p = U},
         {.pc = 0x1002, .a = 0x77, .s = 0xFE, .p = U},
         {{0x0100, 0x77}},
         {{0x0100, 0x77}, {0x01FF, 0x77}}},
        {"JmpIndirectAtPageEnd",
         {0x6C, 0xFF, 0x30},
         {.s = 0xF0, .p = U},
         1,
         5,
         5,
         {.pc = 0x5634, .s = 0xF0, .p = U},
         {.pc = 0x1234, .s = 0xF0, .p = U}},
        {"StaAbsXCost",
         {0x9D, 0x00, 0x20},
         {.x = 1, .s = 0xF0, .p = U},
         1,
         4,
         5,
         {.pc = 0x1003, .x = 1, .s = 0xF0, .p = U},
         {.pc = 0x1003, .x = 1, .s = 0xF0, .p = U}},
        {"Lax",  // the player's: a skipped byte, then $10 $EA as BPL back into page $0F
         {0xA7, 0x10, 0xEA},
         {.s = 0xF0, .p = U},
         2,
         4,
         5,
         {.pc = 0x0FED, .s = 0xF0, .p = U},
         {.pc = 0x1003, .a = 0x42, .x = 0x42, .s = 0xF0, .p = U}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (CpuKind kind : {CpuKind::Zirpel, CpuKind::Nmos}) {
            SetUp();
            const bool nmos = kind == CpuKind::Nmos;
            ram_image.bytes[0x30FF] = 0x34;
            ram_image.bytes[0x3000] = 0x12;
            ram_image.bytes[0x3100] = 0x56;
            ram_image.bytes[0x0010] = 0x42;
            load(0x1000, c.code);
            Regs before = c.before;
            before.pc = 0x1000;
            set_regs(before);
            std::int32_t cycles = 0;
            for (int k = 0; k < c.steps; ++k)
                cycles += nmos ? step().cycles : cpu_execute(machine_);
            EXPECT_EQ(cycles, nmos ? c.nmos_cycles : c.zirpel_cycles) << cpu_kind_name(kind);
            EXPECT_EQ(regs(), nmos ? c.nmos : c.zirpel) << cpu_kind_name(kind);
            for (const Poke& p : nmos ? c.nmos_memory : c.zirpel_memory) {
                EXPECT_EQ(int(ram_image.bytes[p.address]), int(p.value))
                    << cpu_kind_name(kind) << " at $" << std::hex << p.address;
            }
        }
    }
}

}  // namespace
}  // namespace zirpel::test

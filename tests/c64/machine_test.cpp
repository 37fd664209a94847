// Small programs on the C64 machine, entered as the tune's init routine
// right after the system ROM's reset: timer, raster and NMI interrupts, the
// processor port's banking, the ROM's interrupt path, and SID writes at
// their cycle and sample.
#include "c64/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "sid/synth.h"

namespace zirpel::c64 {
namespace {

struct Rig {
    Machine m{};
    C64 c{};
    std::int64_t now() const { return c.now - c.origin; }
};

// The program at $1000 (and, if given, a handler at $1030), entered as init.
std::unique_ptr<Rig> boot(const std::vector<std::uint8_t>& code,
                          const std::vector<std::uint8_t>& handler = {}) {
    auto rig = std::make_unique<Rig>();
    std::copy(code.begin(), code.end(), &rig->m.ram.bytes[0x1000]);
    std::copy(handler.begin(), handler.end(), &rig->m.ram.bytes[0x1030]);
    c64_start(rig->c, rig->m, 0x1000, 0, kPortAllRoms);
    return rig;
}

// Runs one instruction (or interrupt entry) at a time until pc is at
// `address`; returns the cycle, counted from init's entry, or -1.
std::int64_t run_to_pc(Rig& rig, std::uint16_t address, std::int64_t limit = 2'000'000) {
    while (rig.now() < limit) {
        c64_run(rig.c, rig.m, rig.c.now + 1);
        if (rig.m.cpu.pc == address) return rig.now();
    }
    return -1;
}

void run_for(Rig& rig, std::int64_t cycles) {
    c64_run(rig.c, rig.m, rig.c.now + cycles);
}

// LDA #lo / STA address / LDA #hi / STA address + 1.
void store_word(std::vector<std::uint8_t>& code, std::uint16_t address, std::uint16_t value) {
    for (int i = 0; i < 2; ++i) {
        const auto at = static_cast<std::uint16_t>(address + i);
        code.insert(code.end(),
                    {0xA9, static_cast<std::uint8_t>(value >> (8 * i)), 0x8D,
                     static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(at >> 8)});
    }
}

// LDA #value / STA address.
void store(std::vector<std::uint8_t>& code, std::uint16_t address, std::uint8_t value) {
    code.insert(code.end(), {0xA9, value, 0x8D, static_cast<std::uint8_t>(address),
                             static_cast<std::uint8_t>(address >> 8)});
}

// JMP to itself at the end of the code.
void loop_here(std::vector<std::uint8_t>& code) {
    const auto at = static_cast<std::uint16_t>(0x1000 + code.size());
    code.insert(code.end(),
                {0x4C, static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(at >> 8)});
}

// A handler reached through $0314: counts in $FB, leaves by the ROM's
// default handler, which acknowledges CIA 1.
const std::vector<std::uint8_t> kCountingIrq = {
    0xE6, 0xFB,        // INC $FB
    0x4C, 0x31, 0xEA,  // JMP $EA31
};

TEST(Machine, CiaTimerInterruptsAtTheProgrammedRate) {
    std::vector<std::uint8_t> code = {0x78};  // SEI
    store_word(code, 0x0314, 0x1030);
    store_word(code, 0xDC04, 999);  // 1000 cycles a period
    store(code, 0xDC0E, 0x11);      // continuous, force load, start
    code.push_back(0x58);           // CLI
    loop_here(code);
    auto rig = boot(code, kCountingIrq);
    // The start's write falls at cycle 31: the counter holds 999 from 32 and
    // underflows at 1032; the line is low from 1033, seen at the end of the
    // JMP ending at 1036; 7 cycles of entry and 29 of the ROM's path to the
    // handler.
    const std::int64_t first = run_to_pc(*rig, 0x1030);
    EXPECT_EQ(first, 1072);
    for (int k = 1; k <= 20; ++k) {
        const std::int64_t at = run_to_pc(*rig, 0x1030);
        // The loop around which the interrupt arrives runs in 3-cycle rounds.
        EXPECT_NEAR(at - first, 1000 * k, 2) << k;
    }
    EXPECT_EQ(rig->m.ram.bytes[0xFB], 20);  // the last entry has not counted yet
}

TEST(Machine, SystemRomInterruptsSixtyTimesASecond) {
    std::vector<std::uint8_t> code = {0x78};
    store_word(code, 0x0314, 0x1030);
    code.push_back(0x58);
    loop_here(code);
    auto rig = boot(code, kCountingIrq);
    int count = 0;
    for (int second = 0; second < 10; ++second) {
        run_for(*rig, kPalClockHz);
        count += rig->m.ram.bytes[0xFB];
        rig->m.ram.bytes[0xFB] = 0;
    }
    // One every $4025 + 1 cycles: 59.996 a second.
    EXPECT_GE(count, 599);
    EXPECT_LE(count, 600);
}

// A raster handler: records the line it finds in $2000 + n, counts n in
// $FB, acknowledges or not, and leaves through the ROM's exit.
std::vector<std::uint8_t> raster_handler(bool acknowledge) {
    std::vector<std::uint8_t> h = {0xAD, 0x12, 0xD0,  // LDA $D012
                                   0xA6, 0xFB,        // LDX $FB
                                   0x9D, 0x00, 0x20,  // STA $2000,X
                                   0xE6, 0xFB};       // INC $FB
    if (acknowledge) store(h, 0xD019, 0x01);
    h.insert(h.end(), {0x4C, 0x81, 0xEA});  // JMP $EA81
    return h;
}

std::vector<std::uint8_t> raster_program(int line) {
    std::vector<std::uint8_t> code = {0x78};
    store_word(code, 0x0314, 0x1030);
    store(code, 0xDC0D, 0x7F);                    // CIA 1 interrupts off
    code.insert(code.end(), {0xAD, 0x0D, 0xDC});  // LDA $DC0D
    store(code, 0xD011, line >= 256 ? 0x9B : 0x1B);
    store(code, 0xD012, static_cast<std::uint8_t>(line));
    store(code, 0xD019, 0x0F);
    store(code, 0xD01A, 0x01);
    code.push_back(0x58);
    loop_here(code);
    return code;
}

TEST(Machine, RasterInterruptArrivesAtTheProgrammedLineOnceAFrame) {
    for (const int line : {100, 300}) {
        SCOPED_TRACE(line);
        auto rig = boot(raster_program(line), raster_handler(true));
        const std::int64_t entry = run_to_pc(*rig, 0x1030);
        // The line starts at line x 63 of the frame, whose cycle
        // kInitFrameCycle init was entered at; the interrupt is taken within
        // the next few cycles and the ROM's path takes 29 more.
        EXPECT_GE(entry, line * 63 - kInitFrameCycle + 2 + 7 + 29);
        EXPECT_LE(entry, line * 63 - kInitFrameCycle + 5 + 7 + 29);
        run_for(*rig, 10 * kCyclesPerFrame + kCyclesPerFrame / 2);
        EXPECT_EQ(rig->m.ram.bytes[0xFB], 11);
        for (int k = 0; k < 11; ++k) EXPECT_EQ(rig->m.ram.bytes[0x2000 + k], line & 0xFF) << k;
    }
}

// A loop that only reads (INX, BNE, INY, JMP: every bus cycle a read) run
// for whole frames with interrupts off. With the display on, each of the
// frame's 25 bad lines holds the 6510 off the bus from the line's cycle 12
// to 54, 43 cycles, as the VIC-II's published timing has it; a write may
// still go out in cycles 12 to 14, but this loop makes none. With the display
// off, or the scroll moving the bad lines, the count follows.
TEST(Machine, BadLinesTakeTheirCyclesFromTheProcessor) {
    struct Case {
        std::uint8_t d011;
        std::int64_t bad_lines;  // a frame's: lines $30-$F7 whose low bits are the scroll
    };
    const Case cases[] = {
        {0x1B, 25},  // display on, scroll 3: lines $33, $3B, ... $F3
        {0x18, 25},  // scroll 0: $30 ... $F0
        {0x1F, 25},  // scroll 7: $37 ... $F7
        {0x0B, 0},   // display off: no bad line
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int{k.d011});
        std::vector<std::uint8_t> code = {0x78};  // SEI
        store(code, 0xD011, k.d011);
        const auto loop = static_cast<std::uint16_t>(0x1000 + code.size());
        code.insert(code.end(), {0xE8,                                   // INX
                                 0xD0, 0xFD,                             // BNE loop
                                 0xC8,                                   // INY
                                 0x4C, static_cast<std::uint8_t>(loop),  // JMP loop
                                 static_cast<std::uint8_t>(loop >> 8)});
        auto rig = boot(code);
        run_for(*rig, kCyclesPerFrame);  // into the loop, the store long done
        const std::int64_t busy = rig->c.busy;
        constexpr std::int64_t kFrames = 10;
        run_for(*rig, kFrames * kCyclesPerFrame);
        const std::int64_t ran = rig->c.busy - busy;
        // Whole frames, give or take the instruction at either end.
        EXPECT_NEAR(ran, kFrames * (kCyclesPerFrame - k.bad_lines * 43), 3);
    }
}

// The reset leaves the VIC-II as the KERNAL's table of its values does:
// $D011 = $9B (display on, 25 rows, scroll 3, compare bit 8 set), $D012 = $37,
// the compare line $137. A tune that enables the raster interrupt and writes
// only $D012 gets a line from 256 on.
TEST(Machine, ResetLeavesTheRasterCompareAtLine311) {
    auto rig = boot({0x60});  // RTS
    EXPECT_EQ(rig->c.vic.regs[kVicControl1], 0x9B);
    EXPECT_EQ(rig->c.vic.regs[kVicRaster], 0x37);
    EXPECT_EQ(rig->c.vic.compare, 311);
    std::vector<std::uint8_t> code = {0x78};
    store_word(code, 0x0314, 0x1030);
    store(code, 0xDC0D, 0x7F);                    // CIA 1 interrupts off
    code.insert(code.end(), {0xAD, 0x0D, 0xDC});  // LDA $DC0D
    store(code, 0xD012, 0x34);
    store(code, 0xD019, 0x0F);
    store(code, 0xD01A, 0x01);
    code.push_back(0x58);
    loop_here(code);
    auto tune = boot(code, raster_handler(true));
    const std::int64_t entry = run_to_pc(*tune, 0x1030);
    EXPECT_GE(entry, 308 * 63 - kInitFrameCycle + 2 + 7 + 29);  // line $134, not $34
    EXPECT_LE(entry, 308 * 63 - kInitFrameCycle + 5 + 7 + 29);
}

TEST(Machine, UnacknowledgedRasterInterruptComesBackAtOnce) {
    auto rig = boot(raster_program(100), raster_handler(false));
    ASSERT_GT(run_to_pc(*rig, 0x1030), 0);
    run_for(*rig, 3 * 63);
    // The line stays low: each RTI is followed by the next entry, so the
    // handler runs back to back through lines 100 to 103.
    const int entries = rig->m.ram.bytes[0xFB];
    EXPECT_GE(entries, 3 * 63 / 60);
    EXPECT_EQ(rig->m.ram.bytes[0x2000], 100);
    EXPECT_GE(rig->m.ram.bytes[0x2000 + entries - 1], 102);
    // With the handler acknowledging, one entry in the same time.
    auto acked = boot(raster_program(100), raster_handler(true));
    ASSERT_GT(run_to_pc(*acked, 0x1030), 0);
    run_for(*acked, 3 * 63);
    EXPECT_EQ(acked->m.ram.bytes[0xFB], 1);
}

std::vector<std::uint8_t> nmi_program() {
    std::vector<std::uint8_t> code = {0x78};  // IRQs off; an NMI comes all the same
    store_word(code, 0x0318, 0x1030);
    store_word(code, 0xDD04, 999);
    store(code, 0xDD0D, 0x81);
    store(code, 0xDD0E, 0x11);
    loop_here(code);
    return code;
}

TEST(Machine, Cia2TimerGivesAnNmiEachPeriodWhenAcknowledged) {
    const std::vector<std::uint8_t> handler = {0x48,              // PHA
                                               0xE6, 0xFB,        // INC $FB
                                               0xAD, 0x0D, 0xDD,  // LDA $DD0D
                                               0x68,              // PLA
                                               0x40};             // RTI
    auto rig = boot(nmi_program(), handler);
    run_for(*rig, 20 * 1000 + 100);
    EXPECT_EQ(rig->m.ram.bytes[0xFB], 20);
    EXPECT_NE(rig->m.cpu.p & kFlagInterrupt, 0);
}

TEST(Machine, UnacknowledgedNmiComesOnce) {
    const std::vector<std::uint8_t> handler = {0xE6, 0xFB, 0x40};  // INC $FB, RTI
    auto rig = boot(nmi_program(), handler);
    run_for(*rig, 20 * 1000);
    // The NMI is edge-triggered: CIA 2's line stays low until its ICR is read.
    EXPECT_EQ(rig->m.ram.bytes[0xFB], 1);
}

// An NMI whose line falls at each cycle of a run of taken branches (BNE to
// the next byte, 3 cycles, the page kept) and NOPs (2 cycles). A 6502 takes
// an interrupt after an instruction when the line was low at the start of
// the instruction's last cycle but one; a taken branch that stays in its
// page, though, polls as the untaken one does, at its first cycle, and not
// again: a line that falls in its second or third cycle waits for the NOP
// after it. Of the five cycles of a pair, the falls in the NOP's two cycles
// and in the branch's last two are taken after the NOP: three of five. (Each
// branch taken with the poll at its last cycle but one would give two.)
TEST(Machine, AnInterruptFallingInATakenBranchWaitsForTheNextInstruction) {
    constexpr int kPairs = 4;
    int after_branch[kPairs] = {}, after_nop[kPairs] = {};
    for (int latch = 0; latch < 40; ++latch) {
        std::vector<std::uint8_t> code = {0x78};  // SEI: the NMI comes all the same
        store_word(code, 0x0318, 0x1030);
        store_word(code, 0xDD04, static_cast<std::uint16_t>(latch));
        store(code, 0xDD0D, 0x81);
        store(code, 0xDD0E, 0x19);  // one-shot, force load, start; Z clear
        const auto pairs = static_cast<std::uint16_t>(0x1000 + code.size());
        for (int k = 0; k < kPairs; ++k) code.insert(code.end(), {0xD0, 0x00, 0xEA});
        loop_here(code);
        ASSERT_LE(code.size(), 0x30u);
        // TSX, LDA $0102,X (the pushed pc's low byte), STA $FB, JMP to itself.
        const std::vector<std::uint8_t> handler = {0xBA, 0xBD, 0x02, 0x01, 0x85,
                                                   0xFB, 0x4C, 0x36, 0x10};
        auto rig = boot(code, handler);
        run_for(*rig, 400);
        const int back = rig->m.ram.bytes[0xFB] - (pairs & 0xFF);
        if (back >= 0 && back < 3 * kPairs && back % 3 == 2) ++after_branch[back / 3];
        if (back > 0 && back <= 3 * kPairs && back % 3 == 0) ++after_nop[back / 3 - 1];
    }
    // The pairs in the middle, whose cycles all fall inside the sweep.
    for (int k = 1; k < kPairs - 1; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(after_branch[k], 2);
        EXPECT_EQ(after_nop[k], 3);
    }
}

// A sample player's NMI handler that leaves by JMP $DD0C, where it stored an
// RTI into CIA 2's serial data register: the RTI's dummy read of the next
// address, $DD0D, acknowledges the NMI, so each underflow gives one.
TEST(Machine, AnRtiRunInCia2AcknowledgesTheNmiByItsDummyRead) {
    std::vector<std::uint8_t> code = nmi_program();
    code.erase(code.end() - 3, code.end());  // before the loop: the RTI into $DD0C
    store(code, 0xDD0C, 0x40);
    loop_here(code);
    const std::vector<std::uint8_t> handler = {0xE6, 0xFB,         // INC $FB
                                               0x4C, 0x0C, 0xDD};  // JMP $DD0C
    auto rig = boot(code, handler);
    run_for(*rig, 20 * 1000 + 100);
    EXPECT_EQ(rig->m.ram.bytes[0xFB], 20);
}

// A tune syncing to CIA 2: a one-shot timer of 5 cycles, its ICR read just
// after the line falls. The NMI input has taken the edge: the NMI comes.
TEST(Machine, NmiComesWhenTheIcrIsReadRightAfterTheLineFalls) {
    for (const int nops : {0, 2, 3}) {
        SCOPED_TRACE(nops);
        std::vector<std::uint8_t> code = {0x78};
        store_word(code, 0x0318, 0x1030);
        store_word(code, 0xDD04, 4);
        store(code, 0xDD0D, 0x81);
        store(code, 0xDD0E, 0x19);  // one-shot, force load, start
        code.insert(code.end(), static_cast<std::size_t>(nops), 0xEA);
        code.insert(code.end(), {0x2C, 0x0D, 0xDD});  // BIT $DD0D
        loop_here(code);
        const std::vector<std::uint8_t> handler = {0xE6, 0xFB, 0x40};  // INC $FB, RTI
        auto rig = boot(code, handler);
        run_for(*rig, 5000);
        // Read before the line falls (no NOP), the flag is not yet set and
        // the NMI follows; read after it, the edge has been taken already.
        EXPECT_EQ(rig->m.ram.bytes[0xFB], 1);
    }
}

TEST(Machine, ProcessorPortBanksIoAndRomsOutAndBack) {
    std::vector<std::uint8_t> code;
    store(code, 0x0001, 0x34);                                // all RAM
    store(code, 0xD418, 0x11);                                // lands in RAM only
    store(code, 0xD012, 0x5A);                                // not the VIC's
    code.insert(code.end(), {0xAD, 0x12, 0xD0, 0x85, 0xF0,    // LDA $D012, STA $F0
                             0xAD, 0xFE, 0xFF, 0x85, 0xF1,    // LDA $FFFE, STA $F1
                             0xAD, 0x00, 0xA0, 0x85, 0xF2});  // LDA $A000, STA $F2
    store(code, 0x0001, 0x37);                                // BASIC, KERNAL, I/O
    store(code, 0xD418, 0x22);                                // to the SID
    code.insert(code.end(), {0xAD, 0xFE, 0xFF, 0x85, 0xF3,    // LDA $FFFE, STA $F3
                             0xAD, 0x00, 0xA0, 0x85, 0xF4,    // LDA $A000, STA $F4
                             0xA5, 0x01, 0x85, 0xF5,          // LDA $01, STA $F5
                             0x60});                          // RTS
    auto rig = boot(code);
    rig->m.ram.bytes[0xA000] = 0x99;
    rig->m.ram.bytes[0xFFFE] = 0x77;
    run_for(*rig, 500);
    ASSERT_NE(rig->c.init_returned, kNever);
    const std::uint8_t* ram = rig->m.ram.bytes;
    EXPECT_EQ(ram[0xD418], 0x11);
    EXPECT_EQ(ram[0xD012], 0x5A);
    EXPECT_EQ(rig->c.vic.compare, 0x137);  // as the reset left it
    ASSERT_EQ(rig->c.sid_writes.size(), 1u);
    EXPECT_EQ(rig->c.sid_writes[0].reg, kRegModeVol);
    EXPECT_EQ(rig->c.sid_writes[0].value, 0x22);
    EXPECT_EQ(ram[0xF0], 0x5A);  // RAM under the I/O block
    EXPECT_EQ(ram[0xF1], 0x77);  // RAM under the KERNAL
    EXPECT_EQ(ram[0xF2], 0x99);  // RAM under BASIC
    EXPECT_EQ(ram[0xF3], 0x48);  // the ROM's IRQ vector, $FF48
    EXPECT_EQ(ram[0xF4], 0x60);  // BASIC's area: an RTS
    EXPECT_EQ(ram[0xF5], 0x37);
}

// Registers set, interrupts on, a loop; the handler clobbers every register.
std::vector<std::uint8_t> busy_registers_program() {
    std::vector<std::uint8_t> code = {0x78};
    store_word(code, 0x0314, 0x1030);
    store_word(code, 0xDC04, 499);
    store(code, 0xDC0E, 0x11);
    code.insert(code.end(), {0xA9, 0x5A,  // LDA #$5A
                             0xA2, 0xA5,  // LDX #$A5
                             0xA0, 0x3C,  // LDY #$3C
                             0x38,        // SEC
                             0xF8,        // SED
                             0x58});      // CLI
    loop_here(code);
    return code;
}
const std::vector<std::uint8_t> kClobberingIrq = {0xA9, 0x00, 0xAA, 0xA8,  // LDA #0, TAX, TAY
                                                  0x18, 0xD8,              // CLC, CLD
                                                  0xE6, 0xFB,              // INC $FB
                                                  0x4C, 0x31, 0xEA};       // JMP $EA31

TEST(Machine, RomInterruptPathReturnsWithEveryRegisterIntact) {
    auto rig = boot(busy_registers_program(), kClobberingIrq);
    const std::uint16_t loop =
        0x1000 + static_cast<std::uint16_t>(busy_registers_program().size()) - 3;
    ASSERT_GT(run_to_pc(*rig, loop), 0);
    const CpuRegisters before = rig->m.cpu;
    for (int k = 0; k < 10; ++k) {
        ASSERT_GT(run_to_pc(*rig, 0x1030), 0);
        ASSERT_GT(run_to_pc(*rig, loop), 0);
        const CpuRegisters& r = rig->m.cpu;
        EXPECT_EQ(r.a, before.a);
        EXPECT_EQ(r.x, before.x);
        EXPECT_EQ(r.y, before.y);
        EXPECT_EQ(r.s, before.s);
        EXPECT_EQ(r.p, before.p);
    }
    EXPECT_EQ(rig->m.ram.bytes[0xFB], 10);
    EXPECT_EQ(before.a, 0x5A);
    EXPECT_EQ(before.p & (kFlagCarry | kFlagDecimal | kFlagInterrupt), kFlagCarry | kFlagDecimal);
}

TEST(Machine, SkippingThroughAnIdleLoopEndsWhereSteppingDoes) {
    auto skipped = boot(busy_registers_program(), kClobberingIrq);
    auto stepped = boot(busy_registers_program(), kClobberingIrq);
    const std::int64_t until = 5 * kCyclesPerFrame + 17;
    c64_run(skipped->c, skipped->m, skipped->c.origin + until);
    while (stepped->now() < until) c64_run(stepped->c, stepped->m, stepped->c.now + 1);
    EXPECT_EQ(skipped->c.now, stepped->c.now);
    EXPECT_EQ(skipped->c.busy, stepped->c.busy);
    EXPECT_EQ(skipped->m.cpu.pc, stepped->m.cpu.pc);
    EXPECT_EQ(skipped->m.cpu.s, stepped->m.cpu.s);
    EXPECT_EQ(skipped->m.ram.bytes[0xFB], stepped->m.ram.bytes[0xFB]);
    EXPECT_GT(skipped->m.ram.bytes[0xFB], 150);
    // The idle loop's rounds are not the tune's work.
    EXPECT_LT(skipped->c.busy, until / 2);
}

TEST(Machine, InitReturnsIntoTheIdleLoopEvenWithTheRomBankedOut) {
    // With the KERNAL banked out the interrupt comes through the RAM vector.
    const std::vector<std::uint8_t> handler = {0xE6, 0xFB,        // INC $FB
                                               0xAD, 0x0D, 0xDC,  // LDA $DC0D
                                               0x40};             // RTI
    for (const std::uint8_t port : {0x37, 0x35}) {
        SCOPED_TRACE(int{port});
        std::vector<std::uint8_t> code;
        store_word(code, 0xFFFE, 0x1030);
        store_word(code, 0x0314, 0x1040);
        store(code, 0x0001, port);
        code.push_back(0x60);  // RTS
        auto rig = boot(code, handler);
        std::copy(kCountingIrq.begin(), kCountingIrq.end(), &rig->m.ram.bytes[0x1040]);
        run_for(*rig, 3 * kCyclesPerFrame);
        EXPECT_EQ(rig->c.init_returned - rig->c.origin, 5 * 6 + 6);
        EXPECT_FALSE(rig->c.jammed);
        EXPECT_EQ(rig->m.cpu.pc, kRomIdle);
        EXPECT_EQ(rig->m.cpu.p & kFlagInterrupt, 0);  // the loop runs with interrupts on
        EXPECT_GE(rig->m.ram.bytes[0xFB], 3);         // 60 a second
        EXPECT_LT(rig->c.busy, 300);                  // the interrupts, not the loop
    }
}

// A read of a write-only SID register gives the last byte written to any
// SID register, not that register's own: a program of our own writes, reads
// one register back into $2000 and returns.
TEST(Machine, AWriteOnlySidRegisterReadsTheLastByteWrittenToTheChip) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
        std::uint16_t read;
        std::uint8_t want;
    };
    const Case cases[] = {
        {"AnotherRegister", {{0xD402, 0x11}, {0xD405, 0x5A}}, 0xD402, 0x5A},
        {"ItsOwn", {{0xD405, 0x5A}, {0xD418, 0x1F}}, 0xD418, 0x1F},
        {"AMirror", {{0xD404, 0x41}, {0xD7E0, 0x99}}, 0xD400, 0x99},
        // Nothing written since the start-up's volume of 15.
        {"TheStartupVolume", {}, 0xD40B, 0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> code;
        for (const auto& [address, value] : c.writes) store(code, address, value);
        code.insert(code.end(), {0xAD, static_cast<std::uint8_t>(c.read),
                                 static_cast<std::uint8_t>(c.read >> 8),  // LDA read
                                 0x8D, 0x00, 0x20,                        // STA $2000
                                 0x60});
        auto rig = boot(code);
        c64_run(rig->c, rig->m, rig->c.now + 1000, true);
        ASSERT_NE(rig->c.init_returned, kNever);
        EXPECT_EQ(rig->m.ram.bytes[0x2000], c.want);
    }
}

TEST(Machine, SidWriteTakesEffectFromItsOwnSample) {
    const std::vector<std::uint8_t> code = {0xA2, 0x00,        // LDX #0
                                            0xCA,              // DEX
                                            0xD0, 0xFD,        // BNE back
                                            0xA9, 0x0F,        // LDA #$0F
                                            0x8D, 0x18, 0xD4,  // STA $D418
                                            0x60};             // RTS
    auto rig = boot(code);
    // From silence: the start-up's volume of 15 turned down, as by a tune.
    rig->m.sid.regs.mode_vol = 0;
    Synth synth;
    synth_configure(synth, rig->m.sid.regs, kSampleRate);
    std::vector<std::int16_t> out(882);
    c64_fill(rig->c, rig->m, synth, 0, out.data(), 882);
    // The store writes in its fourth cycle: 2 + 256 x 2 + 255 x 3 + 2 + 2 + 3.
    const std::int64_t write = 1286;
    const auto sample = static_cast<std::size_t>(write * kSampleRate / kPalClockHz);
    ASSERT_EQ(sample, 57u);
    for (std::size_t i = 0; i < sample; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_GT(out[sample], 1000);  // the volume step is heard at once
    EXPECT_EQ(rig->m.sid.regs.mode_vol, 0x0F);
    EXPECT_TRUE(rig->c.sid_writes.empty());
}

// A machine tune of our own that steps the volume register: CIA 1's timer
// A at 54,100 cycles, its handler turning the volume between 0 and 15 every
// second time (every 4,843 samples: the output's coupling stage has just
// settled to below half a step of the output when the next step comes),
// beside a sawtooth on voice 1.
std::vector<std::uint8_t> volume_sample_tune() {
    std::vector<std::uint8_t> code = {0x78};  // SEI
    store_word(code, 0x0314, 0x1100);         // past this code
    store_word(code, 0xDC04, 54100);
    store(code, 0x00FC, 2);
    store(code, 0xDC0E, 0x11);  // start, the latch loaded
    store(code, 0xD405, 0x00);
    store(code, 0xD406, 0xF0);
    store(code, 0xD401, 0x10);
    store(code, 0xD404, 0x21);
    code.push_back(0x58);  // CLI
    loop_here(code);
    return code;
}
const std::vector<std::uint8_t> kVolumeToggle = {
    0xC6, 0xFC,        // DEC $FC
    0xD0, 0x0D,        // BNE to the JMP
    0xA9, 0x02,        // LDA #2
    0x85, 0xFC,        // STA $FC
    0xA5, 0xFB,        // LDA $FB
    0x49, 0x0F,        // EOR #$0F
    0x85, 0xFB,        // STA $FB
    0x8D, 0x18, 0xD4,  // STA $D418
    0x4C, 0x31, 0xEA,  // JMP $EA31
};

// Two seconds of that tune, filled in blocks of `block` samples, with the
// player's synthesiser or the chip model.
std::vector<std::int16_t> fill_in_blocks(std::uint32_t block, bool chip) {
    auto rig = std::make_unique<Rig>();
    const std::vector<std::uint8_t> code = volume_sample_tune();
    std::copy(code.begin(), code.end(), &rig->m.ram.bytes[0x1000]);
    std::copy(kVolumeToggle.begin(), kVolumeToggle.end(), &rig->m.ram.bytes[0x1100]);
    if (chip) {
        rig->m.sid.chip_on = true;
        chip_reset(rig->m.sid.chip, ChipModel::Mos6581, kPalClockHz, kSampleRate);
    }
    Synth synth;
    synth_configure(synth, rig->m.sid.regs, kSampleRate);
    c64_start(rig->c, rig->m, 0x1000, 0, kPortAllRoms);
    std::vector<std::int16_t> out(2 * kSampleRate);
    for (std::uint32_t at = 0; at < out.size(); at += block) {
        const std::uint32_t n =
            std::min<std::uint32_t>(block, static_cast<std::uint32_t>(out.size()) - at);
        c64_fill(rig->c, rig->m, synth, 0, out.data() + at, n);
    }
    return out;
}

TEST(Machine, FillsInAnyBlockSizeGiveTheSameSamples) {
    for (bool chip : {false, true}) {
        SCOPED_TRACE(chip ? "chip model" : "synthesiser");
        const std::vector<std::int16_t> frames = fill_in_blocks(kBlockSamples, chip);
        // The sample is heard: the volume steps move the output.
        const auto [lo, hi] = std::minmax_element(frames.begin(), frames.end());
        EXPECT_GT(*hi - *lo, 1000);
        for (std::uint32_t block : {1u, 7u, 64u, 44100u}) {
            const std::vector<std::int16_t> other = fill_in_blocks(block, chip);
            std::size_t first = 0;
            while (first < other.size() && other[first] == frames[first]) ++first;
            EXPECT_EQ(first, other.size())
                << "blocks of " << block << " differ from sample " << first;
        }
    }
}

}  // namespace
}  // namespace zirpel::c64

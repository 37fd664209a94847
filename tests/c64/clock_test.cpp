// The C64 on either clock: programs of our own that count the raster's
// lines and time its frames, count CIA 1's underflows over a second of
// samples, and read the start-up state, on a PAL and on an NTSC machine.
// The figures are the chips' own: a PAL VIC-II (6569) draws 312 lines of
// 63 cycles, an NTSC one (6567R8) 263 lines of 65 cycles; the machines run
// at 985,248 Hz and 1,022,727 Hz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "c64/calls.h"
#include "c64/machine.h"
#include "c64/startup.h"
#include "sid/synth.h"

namespace zirpel::c64 {
namespace {

struct Rig {
    Machine m{};
    C64 c{};
    std::int64_t now() const { return c.now - c.origin; }
};

// The program at $1000 (and, if given, a handler at $1080), entered as init
// on a machine of the clock.
std::unique_ptr<Rig> boot(VideoClock clock, const std::vector<std::uint8_t>& code,
                          const std::vector<std::uint8_t>& handler = {}) {
    auto rig = std::make_unique<Rig>();
    std::copy(code.begin(), code.end(), &rig->m.ram.bytes[0x1000]);
    std::copy(handler.begin(), handler.end(), &rig->m.ram.bytes[0x1080]);
    c64_start(rig->c, rig->m, 0x1000, 0, kPortAllRoms, clock);
    return rig;
}

// Runs until pc is at `address`; the cycle from init's entry, or -1.
std::int64_t run_to_pc(Rig& rig, std::uint16_t address, std::int64_t limit) {
    while (rig.now() < limit) {
        c64_run(rig.c, rig.m, rig.c.now + 1);
        if (rig.m.cpu.pc == address) return rig.now();
    }
    return -1;
}

// Waits for line 0, then counts the changes of the raster counter until it
// is back at line 0 (the low byte 0 with bit 8 clear), stores the count at
// $2000/$2001 and goes round again, through $100F at each line 0.
const std::vector<std::uint8_t> kLineCounter = {
    0x78,              // $1000 SEI: no interrupt takes cycles from the count
    0xA2, 0x00,        // $1001 LDX #0
    0xA0, 0x00,        // $1003 LDY #0
    0xAD, 0x11, 0xD0,  // $1005 LDA $D011
    0x30, 0xFB,        // $1008 BMI $1005: lines 256 and up
    0xAD, 0x12, 0xD0,  // $100A LDA $D012
    0xD0, 0xF6,        // $100D BNE $1005
    0x85, 0x02,        // $100F STA $02: at line 0
    0xAD, 0x12, 0xD0,  // $1011 LDA $D012
    0xC5, 0x02,        // $1014 CMP $02
    0xF0, 0xF9,        // $1016 BEQ $1011: the same line
    0x85, 0x02,        // $1018 STA $02
    0xE8,              // $101A INX
    0xD0, 0x01,        // $101B BNE $101E
    0xC8,              // $101D INY
    0xA5, 0x02,        // $101E LDA $02
    0xD0, 0xEF,        // $1020 BNE $1011
    0xAD, 0x11, 0xD0,  // $1022 LDA $D011
    0x30, 0xEA,        // $1025 BMI $1011: line 256, not line 0
    0x8E, 0x00, 0x20,  // $1027 STX $2000
    0x8C, 0x01, 0x20,  // $102A STY $2001
    0xA2, 0x00,        // $102D LDX #0
    0xA0, 0x00,        // $102F LDY #0
    0xA9, 0x00,        // $1031 LDA #0
    0x4C, 0x0F, 0x10,  // $1033 JMP $100F
};
constexpr std::uint16_t kAtLineZero = 0x100F;

TEST(Clock, RasterRunsTheLinesAndCyclesOfTheClocksChip) {
    struct Case {
        VideoClock clock;
        int lines;
        std::int64_t frame_cycles;
    };
    const Case cases[] = {{VideoClock::Pal, 312, 19656}, {VideoClock::Ntsc, 263, 17095}};
    for (const Case& c : cases) {
        SCOPED_TRACE(clock_name(c.clock));
        auto rig = boot(c.clock, kLineCounter);
        // The first line 0 is found by the waiting loop, the others by the
        // counting loop: the frames are timed from the second on.
        ASSERT_GE(run_to_pc(*rig, kAtLineZero, 100'000), 0);
        const std::int64_t first = run_to_pc(*rig, kAtLineZero, 100'000);
        ASSERT_GE(first, 0);
        std::int64_t last = first;
        for (int frame = 1; frame <= 10; ++frame) {
            last = run_to_pc(*rig, kAtLineZero, first + 11 * 20'000);
            ASSERT_GE(last, 0) << frame;
            const int counted = rig->m.ram.bytes[0x2000] | rig->m.ram.bytes[0x2001] << 8;
            EXPECT_EQ(counted, c.lines) << frame;
        }
        // Line 0 is seen within a round of the polling loop (at most 23
        // cycles) of its start; a line more or less a frame would be 630
        // cycles over the ten.
        EXPECT_NEAR(static_cast<double>(last - first), 10.0 * c.frame_cycles, 25.0);
    }
}

// The raster compare: a line that the clock's chip has interrupts once a
// frame; line 280, past an NTSC chip's last line (262), never matches there.
TEST(Clock, RasterInterruptComesOnlyOnLinesTheChipHas) {
    struct Case {
        VideoClock clock;
        int line;
        int interrupts;  // over 10.5 PAL frames of cycles from init's entry
    };
    const Case cases[] = {
        {VideoClock::Pal, 280, 10},  // 206,388 cycles: 10.5 frames, line 280 at 17,640
        {VideoClock::Ntsc, 280, 0},
        {VideoClock::Ntsc, 262, 12},  // 206,388 cycles: 12.07 NTSC frames
        {VideoClock::Ntsc, 100, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(clock_name(c.clock)) + " line " + std::to_string(c.line));
        std::vector<std::uint8_t> code = {
            0x78,  // SEI
            0xA9, 0x80,
            0x8D, 0x14,
            0x03,  // LDA #$80 STA $0314
            0xA9, 0x10,
            0x8D, 0x15,
            0x03,  // LDA #$10 STA $0315: $1080
            0xA9, 0x7F,
            0x8D, 0x0D,
            0xDC,  // CIA 1 interrupts off
            0xAD, 0x0D,
            0xDC,  // LDA $DC0D
            0xA9, static_cast<std::uint8_t>(c.line >= 256 ? 0x9B : 0x1B),
            0x8D, 0x11,
            0xD0,  // STA $D011: bit 8 of the line
            0xA9, static_cast<std::uint8_t>(c.line),
            0x8D, 0x12,
            0xD0,  // STA $D012
            0xA9, 0x0F,
            0x8D, 0x19,
            0xD0,  // acknowledge all
            0xA9, 0x01,
            0x8D, 0x1A,
            0xD0,  // raster interrupt on
            0x58,  // CLI
        };
        const auto at = static_cast<std::uint16_t>(0x1000 + code.size());
        code.insert(code.end(), {0x4C, static_cast<std::uint8_t>(at), 0x10});
        const std::vector<std::uint8_t> handler = {
            0xE6, 0xFB,                    // INC $FB
            0xA9, 0x01, 0x8D, 0x19, 0xD0,  // acknowledge
            0x4C, 0x81, 0xEA,              // JMP $EA81
        };
        auto rig = boot(c.clock, code, handler);
        c64_run(rig->c, rig->m, rig->c.now + 10 * 19656 + 19656 / 2);
        EXPECT_EQ(rig->m.ram.bytes[0xFB], c.interrupts);
    }
}

// CIA 1 timer A with a latch of 9,999 underflows every 10,000 cycles of the
// machine's clock; 44,100 samples are one second of it: 102 underflows on
// an NTSC machine (1,022,727 cycles), 98 on a PAL one (985,248).
TEST(Clock, CiaTimerCountsTheClocksCyclesOverASecondOfSamples) {
    struct Case {
        VideoClock clock;
        std::int64_t cycles_a_second;
        int underflows;
    };
    const Case cases[] = {{VideoClock::Pal, 985248, 98}, {VideoClock::Ntsc, 1022727, 102}};
    for (const Case& c : cases) {
        SCOPED_TRACE(clock_name(c.clock));
        const std::vector<std::uint8_t> code = {
            0x78,                          // SEI
            0xA9, 0x80, 0x8D, 0x14, 0x03,  // $0314/$0315 = $1080
            0xA9, 0x10, 0x8D, 0x15, 0x03,  //
            0xA9, 0x0F, 0x8D, 0x04, 0xDC,  // latch $270F = 9,999
            0xA9, 0x27, 0x8D, 0x05, 0xDC,  //
            0xA9, 0x11, 0x8D, 0x0E, 0xDC,  // continuous, force load, start
            0x58,                          // CLI
            0x4C, 0x1B, 0x10,              // $101B JMP $101B
        };
        const std::vector<std::uint8_t> handler = {
            0xE6, 0xFB,        // INC $FB
            0x4C, 0x31, 0xEA,  // JMP $EA31: the ROM acknowledges CIA 1
        };
        auto rig = boot(c.clock, code, handler);
        Synth synth{};
        synth_configure(synth, rig->m.sid.regs, kSampleRate);
        std::vector<std::int16_t> out(882);
        for (int block = 0; block < 50; ++block) {
            c64_fill(rig->c, rig->m, synth, 0, out.data(), 882);
        }
        // The machine ran to the first cycle of sample 44,100, and no further
        // than the instruction that crosses it.
        EXPECT_GE(rig->now(), c.cycles_a_second);
        EXPECT_LT(rig->now(), c.cycles_a_second + 8);
        EXPECT_EQ(rig->m.ram.bytes[0xFB], c.underflows);
    }
}

// What a program finds as it starts: the KERNAL's PAL/NTSC byte at $02A6
// (1 on PAL, 0 on NTSC), the processor port at $00/$01 ($2F/$37), and CIA
// 1's latch for 60 interrupts a second ($4025 = 16,421 on PAL, $4295 =
// 17,045 on NTSC), on the whole machine, whose ROM tells the clock from
// the raster, and by routine calls over the chips.
TEST(Clock, StartUpStateIsTheClocks) {
    // LDA $02A6 STA $2000 LDA $00 STA $2001 LDA $01 STA $2002, then RTS
    // (routine calls) or a loop (the machine).
    const std::vector<std::uint8_t> reads = {
        0xAD, 0xA6, 0x02, 0x8D, 0x00, 0x20, 0xA5, 0x00,
        0x8D, 0x01, 0x20, 0xA5, 0x01, 0x8D, 0x02, 0x20,
    };
    struct Case {
        VideoClock clock;
        std::uint8_t pal_ntsc;
        std::uint16_t latch;
    };
    const Case cases[] = {{VideoClock::Pal, 1, 0x4025}, {VideoClock::Ntsc, 0, 0x4295}};
    for (const Case& c : cases) {
        SCOPED_TRACE(clock_name(c.clock));
        {
            SCOPED_TRACE("the machine");
            std::vector<std::uint8_t> code = reads;
            code.insert(code.end(), {0x4C, 0x10, 0x10});  // $1010 JMP $1010
            auto rig = boot(c.clock, code);
            c64_run(rig->c, rig->m, rig->c.now + 200);
            EXPECT_EQ(rig->m.ram.bytes[0x2000], c.pal_ntsc);
            EXPECT_EQ(rig->m.ram.bytes[0x2001], 0x2F);
            EXPECT_EQ(rig->m.ram.bytes[0x2002], 0x37);
            EXPECT_EQ(rig->c.cia1.a.latch, c.latch);
        }
        {
            SCOPED_TRACE("routine calls");
            auto rig = std::make_unique<Rig>();
            c64_startup_ram(rig->m, c.clock);
            std::vector<std::uint8_t> code = reads;
            code.push_back(0x60);
            std::copy(code.begin(), code.end(), &rig->m.ram.bytes[0x1000]);
            c64_calls_start(rig->c, c.clock);
            c64_call(rig->c, rig->m, 0x1000, 0, 1000);
            EXPECT_EQ(rig->m.ram.bytes[0x2000], c.pal_ntsc);
            EXPECT_EQ(rig->m.ram.bytes[0x2001], 0x2F);
            EXPECT_EQ(rig->m.ram.bytes[0x2002], 0x37);
            EXPECT_EQ(rig->c.cia1.a.latch, c.latch);
        }
    }
}

// Routine calls over the chips read the raster of the clock's chip: a call
// that starts 100 lines into the frame finds line 100 at 63 cycles a line
// on PAL and at 65 on NTSC.
TEST(Clock, RoutineCallsReadTheClocksRaster) {
    const std::vector<std::uint8_t> code = {0xAD, 0x12, 0xD0, 0x8D, 0x00, 0x20, 0x60};
    for (const VideoClock clock : {VideoClock::Pal, VideoClock::Ntsc}) {
        SCOPED_TRACE(clock_name(clock));
        auto rig = std::make_unique<Rig>();
        c64_startup_ram(rig->m, clock);
        std::copy(code.begin(), code.end(), &rig->m.ram.bytes[0x1000]);
        c64_calls_start(rig->c, clock);
        const std::int64_t line_cycles = clock == VideoClock::Ntsc ? 65 : 63;
        for (const int line : {1, 100, 200, 255}) {
            SCOPED_TRACE(line);
            c64_calls_wait_until(rig->c, rig->c.now + 1);
            // The read's cycle, 3 into the call, at the line's first cycle.
            const std::int64_t frame = clock == VideoClock::Ntsc ? 17095 : 19656;
            const std::int64_t into = rig->c.now % frame;
            const std::int64_t target = line * line_cycles - 3;
            c64_calls_wait_until(rig->c,
                                 rig->c.now - into + (target >= into ? target : target + frame));
            c64_call(rig->c, rig->m, 0x1000, 0, 1000);
            EXPECT_EQ(rig->m.ram.bytes[0x2000], line);
        }
    }
}

}  // namespace
}  // namespace zirpel::c64

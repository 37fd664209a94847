// The CIA timers and interrupt control register, and the raster counter and
// compare interrupt, driven directly through their registers at given
// cycles.
#include <gtest/gtest.h>

#include "c64/cia.h"
#include "c64/vic.h"

namespace zirpel::c64 {
namespace {

// Timer A with latch L, started (with a force load) by a write at cycle w.
Cia started_timer_a(std::uint16_t latch, std::int64_t w, std::uint8_t control = 0x11) {
    Cia cia{};
    cia_write(cia, kCiaTimerALo, static_cast<std::uint8_t>(latch), w - 2);
    cia_write(cia, kCiaTimerAHi, static_cast<std::uint8_t>(latch >> 8), w - 1);
    cia_write(cia, kCiaIcr, 0x81, w - 1);
    cia_write(cia, kCiaControlA, control, w);
    return cia;
}

std::uint16_t timer_a(Cia& cia, std::int64_t t) {
    return static_cast<std::uint16_t>(cia_read(cia, kCiaTimerALo, t) |
                                      cia_read(cia, kCiaTimerAHi, t) << 8);
}

TEST(Cia, ContinuousTimerUnderflowsEveryLatchPlusOneCycles) {
    for (const std::uint16_t latch : {0, 1, 99, 0x4025, 0xFFFF}) {
        SCOPED_TRACE(latch);
        Cia cia = started_timer_a(latch, 1000);
        // The force load shows at w + 1; the first count follows a cycle later.
        EXPECT_EQ(timer_a(cia, 1001), latch);
        if (latch > 0) {
            EXPECT_EQ(timer_a(cia, 1002), latch - 1);
        }
        const std::int64_t first = 1001 + latch + 1;  // the count from 0 is the underflow
        for (int k = 0; k < 5; ++k) {
            const std::int64_t underflow = first + k * (std::int64_t{latch} + 1);
            // The line goes low one cycle after the flag is set.
            EXPECT_EQ(cia_irq_time(cia), underflow + 1) << k;
            EXPECT_EQ(cia_read(cia, kCiaIcr, underflow), 0x81) << k;
            EXPECT_EQ(cia_irq_time(cia) > underflow + 1, true);
            EXPECT_EQ(timer_a(cia, underflow), latch);
        }
    }
}

TEST(Cia, IcrIsAcknowledgedByReadingAndMasked) {
    Cia cia = started_timer_a(999, 0);
    const std::int64_t underflow = 1 + 1000;
    EXPECT_EQ(cia_read(cia, kCiaIcr, underflow - 1), 0x00);  // not yet
    EXPECT_EQ(cia_read(cia, kCiaIcr, underflow + 5), 0x81);
    EXPECT_EQ(cia.irq_at, kNever);
    EXPECT_EQ(cia_read(cia, kCiaIcr, underflow + 6), 0x00);  // read once, cleared

    // Masked off: the flag is set, bit 7 and the line stay clear; enabling
    // it later pulls the line at once.
    cia_write(cia, kCiaIcr, 0x01, underflow + 10);
    EXPECT_EQ(cia_irq_time(cia), kNever);
    cia_write(cia, kCiaIcr, 0x81, underflow + 1500);
    EXPECT_EQ(cia_irq_time(cia), underflow + 1501);
    EXPECT_EQ(cia_read(cia, kCiaIcr, underflow + 1600), 0x81);
}

TEST(Cia, OneShotTimerStopsAtItsUnderflowAndReloads) {
    Cia cia = started_timer_a(50, 0, 0x19);  // one-shot, force load, start
    EXPECT_EQ(cia_irq_time(cia), 1 + 51 + 1);
    EXPECT_EQ(cia_read(cia, kCiaIcr, 100), 0x81);
    EXPECT_EQ(cia_irq_time(cia), kNever);
    EXPECT_EQ(cia_read(cia, kCiaControlA, 100) & kCiaStart, 0);
    EXPECT_EQ(timer_a(cia, 5000), 50);
    EXPECT_EQ(cia_read(cia, kCiaIcr, 5000), 0x00);
}

TEST(Cia, StoppedTimerHoldsAndHighByteWriteLoadsIt) {
    Cia cia = started_timer_a(1000, 0);
    cia_write(cia, kCiaControlA, 0x00, 301);  // stop
    const std::uint16_t held = timer_a(cia, 302);
    EXPECT_EQ(held, 1000 - 300);
    EXPECT_EQ(timer_a(cia, 9000), held);
    cia_write(cia, kCiaTimerALo, 0x34, 9001);
    EXPECT_EQ(timer_a(cia, 9002), held);  // the low byte only goes to the latch
    cia_write(cia, kCiaTimerAHi, 0x12, 9003);
    EXPECT_EQ(timer_a(cia, 9004), 0x1234);
}

TEST(Cia, TimerBCountsTimerAUnderflows) {
    Cia cia = started_timer_a(9, 0);  // A underflows every 10 cycles from 11
    cia_write(cia, kCiaTimerBLo, 2, 0);
    cia_write(cia, kCiaTimerBHi, 0, 0);
    cia_write(cia, kCiaIcr, 0x82, 0);
    cia_write(cia, kCiaControlB, 0x51, 0);  // count A underflows, force load, start
    cia_write(cia, kCiaIcr, 0x01, 0);       // A's own interrupt off
    // B: 2, 1, 0, then the third A underflow is B's: at 11 + 2 x 10.
    EXPECT_EQ(cia_irq_time(cia), 11 + 20 + 1);
    EXPECT_EQ(cia_read(cia, kCiaIcr, 31), 0x83);
    // Then every 3 A underflows.
    EXPECT_EQ(cia_irq_time(cia), 31 + 30 + 1);
}

// The time of day from the 50 Hz mains: a tenth every 6 mains cycles with
// the chip set for 60 Hz (as after power-on), every 5 when set for 50 Hz.
TEST(Cia, TimeOfDayCountsTenthsFromTheMains) {
    constexpr std::int64_t kMains = kCiaClockHz / kMainsHz;  // 19704 cycles
    Cia cia{};
    cia_write(cia, kCiaTodHours, 0x01, 0);  // stops the clock
    cia_write(cia, kCiaTodMinutes, 0x59, 0);
    cia_write(cia, kCiaTodSeconds, 0x59, 0);
    EXPECT_EQ(cia_read(cia, kCiaTodTenths, 100 * kMains), 0);  // still stopped
    cia_write(cia, kCiaTodTenths, 0x09, 100 * kMains);         // starts it
    EXPECT_EQ(cia_read(cia, kCiaTodTenths, 105 * kMains), 9);
    // The hours read holds all four until the tenths are read.
    EXPECT_EQ(cia_read(cia, kCiaTodHours, 106 * kMains + 10), 0x02);
    EXPECT_EQ(cia_read(cia, kCiaTodMinutes, 200 * kMains), 0x00);
    EXPECT_EQ(cia_read(cia, kCiaTodSeconds, 200 * kMains), 0x00);
    EXPECT_EQ(cia_read(cia, kCiaTodTenths, 200 * kMains), 0);
    EXPECT_EQ(cia_read(cia, kCiaTodTenths, 200 * kMains + 1), (9 + (200 - 100) / 6) % 10);
    cia_write(cia, kCiaControlA, kCiaTod50Hz, 400 * kMains);
    const int at_400 = cia_read(cia, kCiaTodTenths, 400 * kMains);
    EXPECT_EQ(cia_read(cia, kCiaTodTenths, 410 * kMains), (at_400 + 2) % 10);
}

TEST(Vic, RasterCounterRunsThreeHundredTwelveLinesOfSixtyThreeCycles) {
    Vic vic{};
    vic.origin = 100;
    const struct {
        std::int64_t t;
        int d012, d011_bit7;
    } cases[] = {{100, 0, 0},
                 {100 + 62, 0, 0},
                 {100 + 63, 1, 0},
                 {100 + 63 * 255, 255, 0},
                 {100 + 63 * 256, 0, 0x80},
                 {100 + 63 * 311, 55, 0x80},
                 {100 + 19656, 0, 0},
                 {100 + 19656 * 7 + 63 * 50 + 9, 50, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(vic_read(vic, kVicRaster, c.t), c.d012) << c.t;
        EXPECT_EQ(vic_read(vic, kVicControl1, c.t) & 0x80, c.d011_bit7) << c.t;
    }
}

TEST(Vic, RasterInterruptAtTheCompareLineUntilAcknowledged) {
    for (const int line : {0, 1, 100, 255, 256, 311}) {
        SCOPED_TRACE(line);
        Vic vic{};
        vic_write(vic, kVicControl1, static_cast<std::uint8_t>(((line >> 1) & 0x80) | 0x1B), 10);
        vic_write(vic, kVicRaster, static_cast<std::uint8_t>(line), 11);
        vic_write(vic, kVicIrqFlags, 0x0F, 12);  // line 0 matched at cycle 1
        vic_write(vic, kVicIrqEnable, kVicRasterIrq, 12);
        const std::int64_t match = line * 63 + (line == 0 ? 19656 + 1 : 0);
        EXPECT_EQ(vic_irq_time(vic), match);
        EXPECT_EQ(vic_read(vic, kVicIrqFlags, match - 1) & 0x81, 0);
        EXPECT_EQ(vic_read(vic, kVicIrqFlags, match), 0xF1);
        // Not acknowledged, the line stays low through the next frame.
        EXPECT_EQ(vic_read(vic, kVicIrqFlags, match + 19656 + 5), 0xF1);
        EXPECT_EQ(vic_irq_time(vic), match);
        vic_write(vic, kVicIrqFlags, kVicRasterIrq, match + 19656 + 6);
        EXPECT_EQ(vic_read(vic, kVicIrqFlags, match + 19656 + 7), 0x70);
        EXPECT_EQ(vic_irq_time(vic), match + 2 * 19656);
    }
}

TEST(Vic, CompareLinePastTheFrameNeverMatches) {
    Vic vic{};
    vic_write(vic, kVicControl1, 0x9B, 0);
    vic_write(vic, kVicRaster, 0x40, 0);  // line 320
    vic_write(vic, kVicIrqEnable, kVicRasterIrq, 0);
    EXPECT_EQ(vic_irq_time(vic), kNever);
    EXPECT_EQ(vic_read(vic, kVicIrqFlags, 5 * 19656), 0x70);
}

}  // namespace
}  // namespace zirpel::c64

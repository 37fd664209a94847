// Routine calls over the C64's chips (c64/calls.h): programs of our own that
// read CIA 1's timer, the raster and the SID, on the NMOS 6510.
#include "c64/calls.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "c64/startup.h"

namespace zirpel::c64 {
namespace {

struct Rig {
    Machine m{};
    C64 c{};
};

std::unique_ptr<Rig> rig_with(const std::vector<std::uint8_t>& code) {
    auto rig = std::make_unique<Rig>();
    c64_startup_ram(rig->m, VideoClock::Pal);
    std::copy(code.begin(), code.end(), &rig->m.ram.bytes[0x1000]);
    c64_calls_start(rig->c, VideoClock::Pal);
    return rig;
}

// LDA $DC04 / STA $2000 / LDA $DC04 / STA $2001 / RTS: the reads fall in
// the fourth cycle of each LDA, 8 cycles apart, and the running timer has
// counted down 8 between them.
const std::vector<std::uint8_t> kTwoTimerReads = {
    0xAD, 0x04, 0xDC, 0x8D, 0x00, 0x20, 0xAD, 0x04, 0xDC, 0x8D, 0x01, 0x20, 0x60,
};

TEST(Calls, CiaOneTimerRunsOnTheCallsCycles) {
    auto rig = rig_with(kTwoTimerReads);
    EXPECT_EQ(c64_call(rig->c, rig->m, 0x1000, 0, 1000), 4 + 4 + 4 + 4 + 6);
    const std::uint8_t first = rig->m.ram.bytes[0x2000];
    const std::uint8_t second = rig->m.ram.bytes[0x2001];
    EXPECT_EQ(static_cast<std::uint8_t>(first - second), 8);
    // Time goes on between calls: a whole period of the 60 Hz timer later
    // ($4025 + 1 cycles) it reads the same again.
    c64_calls_wait_until(rig->c, rig->c.origin + 0x4026);
    c64_call(rig->c, rig->m, 0x1000, 0, 1000);
    EXPECT_EQ(rig->m.ram.bytes[0x2000], first);
    EXPECT_EQ(rig->m.ram.bytes[0x2001], second);
    // Half a period later it reads otherwise.
    c64_calls_wait_until(rig->c, rig->c.origin + 0x4026 / 2);
    c64_call(rig->c, rig->m, 0x1000, 0, 1000);
    EXPECT_NE(rig->m.ram.bytes[0x2000], first);
}

// With I/O banked out ($01 = $34) the same reads find the RAM below.
TEST(Calls, WithIoBankedOutTheReadsFindRam) {
    std::vector<std::uint8_t> code = {0xA9, 0x34, 0x85, 0x01};  // LDA #$34, STA $01
    code.insert(code.end(), kTwoTimerReads.begin(), kTwoTimerReads.end());
    auto rig = rig_with(code);
    rig->m.ram.bytes[0xDC04] = 0x5A;
    c64_call(rig->c, rig->m, 0x1000, 0, 1000);
    EXPECT_EQ(rig->m.ram.bytes[0x2000], 0x5A);
    EXPECT_EQ(rig->m.ram.bytes[0x2001], 0x5A);
}

// The raster counts on the calls' cycles too: a call a PAL frame after the
// one before finds the same line, one half a frame later another.
TEST(Calls, TheRasterCountsBetweenCalls) {
    const std::vector<std::uint8_t> code = {0xAD, 0x12, 0xD0, 0x8D, 0x00, 0x20, 0x60};
    auto rig = rig_with(code);
    rig->c.now = 100 * kCyclesPerLine;  // line 100
    c64_call(rig->c, rig->m, 0x1000, 0, 1000);
    EXPECT_EQ(rig->m.ram.bytes[0x2000], 100);
    c64_calls_wait_until(rig->c, rig->c.origin + kCyclesPerFrame);
    c64_call(rig->c, rig->m, 0x1000, 0, 1000);
    EXPECT_EQ(rig->m.ram.bytes[0x2000], 100);
    c64_calls_wait_until(rig->c, rig->c.origin + 156 * kCyclesPerLine);
    c64_call(rig->c, rig->m, 0x1000, 0, 1000);
    EXPECT_EQ(rig->m.ram.bytes[0x2000], 0);  // line 256: $D012 holds its low byte
}

// A write-only SID register reads the last byte written to the chip; the
// writes still reach RAM and the SID door.
TEST(Calls, SidReadsGiveTheLastByteWritten) {
    const std::vector<std::uint8_t> code = {
        0xA9, 0x11, 0x8D, 0x02, 0xD4,        // LDA #$11, STA $D402
        0xA9, 0x22, 0x8D, 0x05, 0xD4,        // LDA #$22, STA $D405
        0xAD, 0x02, 0xD4, 0x8D, 0x00, 0x20,  // LDA $D402, STA $2000
        0x60,
    };
    auto rig = rig_with(code);
    c64_call(rig->c, rig->m, 0x1000, 0, 1000);
    EXPECT_EQ(rig->m.ram.bytes[0x2000], 0x22);
    EXPECT_EQ(rig->m.ram.bytes[0xD402], 0x11);
    EXPECT_EQ(rig->m.sid.regs.voice[0].pulse_width & 0xFF, 0x11);
}

}  // namespace
}  // namespace zirpel::c64

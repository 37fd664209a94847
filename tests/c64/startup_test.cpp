// The start-up state: the facts of a C64's memory after its KERNAL's reset
// and BASIC's cold start (the system ROM's tables), for each clock, as the
// routine-call path writes them and as the C64 machine's own reset leaves
// them. The expected bytes are the machine's documented values, written out
// here rather than read from the tables under test.
#include "c64/startup.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "c64/machine.h"

namespace zirpel::c64 {
namespace {

struct Byte {
    std::uint16_t address;
    std::uint8_t value;
};

// What a tune finds whatever the clock: the processor port, BASIC's
// pointers, the screen's line links, the RAM vectors at the ROM's handlers.
const std::vector<Byte> kEitherClock = {
    {0x0000, 0x2F}, {0x0001, 0x37},                  // D6510, R6510
    {0x002B, 0x01}, {0x002C, 0x08},                  // TXTTAB $0801
    {0x0037, 0x00}, {0x0038, 0xA0},                  // MEMSIZ $A000
    {0x00D9, 0x84}, {0x00DF, 0x84}, {0x00E0, 0x85},  // lines 0, 6, 7
    {0x00F1, 0x87},                                  // line 24
    {0x0288, 0x04},                                  // HIBASE
    {0x0314, 0x31}, {0x0315, 0xEA},                  // CINV $EA31
    {0x0316, 0x66}, {0x0317, 0xFE},                  // CBINV $FE66
    {0x0318, 0x47}, {0x0319, 0xFE},                  // NMINV $FE47
    {0x0326, 0xCA}, {0x0327, 0xF1},                  // IBSOUT $F1CA
    {0x0002, 0x00}, {0x00FB, 0x00}, {0x02A5, 0x00},  // not set: 0
};

TEST(Startup, RamHoldsTheFactsOfEachClock) {
    struct Case {
        const char* name;
        VideoClock clock;
        std::uint8_t pal_flag;  // $02A6
        std::uint16_t latch;    // CIA 1 timer A for 60 Hz
    };
    const Case cases[] = {
        {"Pal", VideoClock::Pal, 1, 0x4025},
        {"Ntsc", VideoClock::Ntsc, 0, 0x4295},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = std::make_unique<Machine>();
        m->ram.bytes[0x1000] = 0xAB;  // a tune's byte, left alone
        c64_startup_ram(*m, c.clock);
        EXPECT_EQ(m->ram.bytes[0x02A6], c.pal_flag);
        EXPECT_EQ(c64_startup_byte(0x02A6, c.clock), c.pal_flag);
        EXPECT_EQ(c64_startup_timer_latch(c.clock), c.latch);
        for (const Byte& b : kEitherClock) {
            EXPECT_EQ(m->ram.bytes[b.address], b.value) << std::hex << b.address;
            EXPECT_EQ(c64_startup_byte(b.address, c.clock), b.value) << std::hex << b.address;
        }
        EXPECT_EQ(m->ram.bytes[0x1000], 0xAB);
        // The volume at 15, as a register write through the bus.
        EXPECT_EQ(m->sid.regs.mode_vol, 0x0F);
        EXPECT_EQ(m->ram.bytes[0xD418], 0x0F);
    }
}

// A program of our own on the machine copies what it finds into $2000 on:
// the PAL machine's own reset has left the same state, and the timer.
TEST(Startup, TheMachinesResetLeavesTheSameState) {
    auto m = std::make_unique<Machine>();
    auto c = std::make_unique<C64>();
    const std::uint8_t code[] = {
        0xAD, 0xA6, 0x02, 0x8D, 0x00, 0x20,  // LDA $02A6, STA $2000
        0xA5, 0x00, 0x8D, 0x01, 0x20,        // LDA $00, STA $2001
        0xA5, 0x01, 0x8D, 0x02, 0x20,        // LDA $01, STA $2002
        0xAD, 0x16, 0x03, 0x8D, 0x03, 0x20,  // LDA $0316, STA $2003
        0xAD, 0x17, 0x03, 0x8D, 0x04, 0x20,  // LDA $0317, STA $2004
        0x60,                                // RTS
    };
    std::copy(std::begin(code), std::end(code), &m->ram.bytes[0x1000]);
    c64_start(*c, *m, 0x1000, 0, kPortAllRoms);
    EXPECT_EQ(m->sid.regs.mode_vol, 0x0F);  // before init runs
    c64_run(*c, *m, c->now + 1000, true);
    ASSERT_NE(c->init_returned, kNever);
    const std::uint8_t want[] = {0x01, 0x2F, 0x37, 0x66, 0xFE};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(m->ram.bytes[0x2000 + k], want[k]) << k;
    EXPECT_EQ(c->cia1.a.latch, 0x4025);
    // Pages 0, 2 and 3 as the routine-call path writes them (the stack page
    // is the reset's own).
    auto calls = std::make_unique<Machine>();
    c64_startup_ram(*calls, VideoClock::Pal);
    for (int address : {0x0000, 0x0200, 0x0300}) {
        for (int k = 0; k < 256; ++k) {
            const auto at = static_cast<std::uint16_t>(address + k);
            EXPECT_EQ(m->ram.bytes[at], calls->ram.bytes[at]) << std::hex << at;
        }
    }
}

// A C64's KERNAL tells the clock by its raster compare line $137, which an
// NTSC VIC-II never reaches, reading the raster flag of $D019 after waiting
// for the raster, and leaves the flag as it found it: a PAL machine starts a
// program with the flag set, an NTSC one with it clear. A program of our own
// stores $D019 as it finds it, enables the raster interrupt without
// acknowledging the flag, and clears I: on PAL the interrupt comes at once,
// after the instruction that follows CLI; on NTSC it does not come.
TEST(Startup, TheRasterFlagIsLeftAsTheKernalLeavesItForEachClock) {
    const std::uint8_t code[] = {
        0xAD, 0x19, 0xD0, 0x8D, 0x00, 0x20,  // LDA $D019, STA $2000
        0xA9, 0x40, 0x8D, 0x14, 0x03,        // LDA #<$1040, STA $0314
        0xA9, 0x10, 0x8D, 0x15, 0x03,        // LDA #>$1040, STA $0315
        0xA9, 0x00, 0x8D, 0x01, 0x20,        // LDA #0, STA $2001
        0xA9, 0x01, 0x8D, 0x1A, 0xD0,        // LDA #1, STA $D01A: the raster interrupt on
        0x58,                                // CLI
        0xEA,                                // NOP
        0xAD, 0x01, 0x20, 0x8D, 0x02, 0x20,  // LDA $2001, STA $2002: the interrupts so far
        0x60,                                // RTS
    };
    const std::uint8_t handler[] = {
        0xEE, 0x01, 0x20,  // INC $2001
        0xA9, 0x01,        // LDA #1
        0x8D, 0x19, 0xD0,  // STA $D019: acknowledged
        0x4C, 0x81, 0xEA,  // JMP $EA81: the ROM's exit restores y, x, a and returns
    };
    struct Case {
        const char* name;
        VideoClock clock;
        std::uint8_t flags;       // $D019 at init: bits 4-6 read 1
        std::uint8_t interrupts;  // taken right after CLI
    };
    const Case cases[] = {
        {"Pal", VideoClock::Pal, 0x71, 1},
        {"Ntsc", VideoClock::Ntsc, 0x70, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        auto m = std::make_unique<Machine>();
        auto c = std::make_unique<C64>();
        std::copy(std::begin(code), std::end(code), &m->ram.bytes[0x1000]);
        std::copy(std::begin(handler), std::end(handler), &m->ram.bytes[0x1040]);
        c64_start(*c, *m, 0x1000, 0, kPortAllRoms, t.clock);
        c64_run(*c, *m, c->now + 2000, true);
        ASSERT_NE(c->init_returned, kNever);
        EXPECT_EQ(m->ram.bytes[0x2000], t.flags);
        EXPECT_EQ(m->ram.bytes[0x2002], t.interrupts);
    }
}

// The machine enters init at cycle 96 of the VIC-II's frame: line 1, at its
// cycle 33 on PAL (63 cycles a line) and its cycle 31 on NTSC (65). A
// program of our own reads the raster line every 7 cycles from init's entry
// on (LDA $D012, whose read is its fourth cycle, then STA to zero page): the
// reads fall 3, 10, ... 38 cycles after it, at cycles 99 to 134 of the
// frame, where line 2 begins at cycle 126 on PAL and 130 on NTSC.
TEST(Startup, InitIsEnteredAtTheFramesCycle96ForEachClock) {
    std::vector<std::uint8_t> code;
    for (std::uint8_t k = 0; k < 6; ++k) {
        code.insert(code.end(), {0xAD, 0x12, 0xD0,                             // LDA $D012
                                 0x85, static_cast<std::uint8_t>(0xF0 + k)});  // STA $F0+k
    }
    code.push_back(0x60);  // RTS
    struct Case {
        const char* name;
        VideoClock clock;
        std::uint8_t lines[6];  // $D012 at 3, 10, 17, 24, 31 and 38 cycles after init's entry
    };
    const Case cases[] = {
        {"Pal", VideoClock::Pal, {1, 1, 1, 1, 2, 2}},
        {"Ntsc", VideoClock::Ntsc, {1, 1, 1, 1, 1, 2}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        auto m = std::make_unique<Machine>();
        auto c = std::make_unique<C64>();
        std::copy(code.begin(), code.end(), &m->ram.bytes[0x1000]);
        c64_start(*c, *m, 0x1000, 0, kPortAllRoms, t.clock);
        c64_run(*c, *m, c->now + 1000, true);
        ASSERT_NE(c->init_returned, kNever);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(m->ram.bytes[0xF0 + k], t.lines[k]) << k;
    }
}

}  // namespace
}  // namespace zirpel::c64

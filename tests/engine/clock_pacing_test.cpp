// The play calls on either clock, counted over ten seconds of samples
// (441,000) by the pacer and by the tune's own play routine: the PSID
// format's reading calls a subsong the vertical blank paces once a VIC-II
// frame, 19,656 cycles of 985,248 Hz on a PAL machine (50.12 a second) and
// 17,095 of 1,022,727 Hz on an NTSC one (59.83), and a CIA-timed one once
// every latch + 1 cycles of the machine's clock; the player's own reading
// keeps its PAL figures.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/driver.h"
#include "engine/engine.h"
#include "sid/synth.h"

namespace zirpel {
namespace {

TEST(ClockPacing, CallsASecondFollowTheClockByThePsidFormatsReading) {
    struct Case {
        const char* name;
        std::uint8_t speed;  // the speed field, its lowest byte too
        Pacing pacing;
        ClockChoice clock;
        std::uint8_t header_clock;  // the header's flags bits 2-3
        std::uint16_t latch;        // at $DC04/$DC05; 0 none
        int calls;
    };
    // The first call falls on sample 0, so ten seconds hold the next whole
    // number above ten times the rate: 501.25 frames a second's tenfold on
    // PAL gives 502 calls, 598.26 on NTSC 599 (a round 50 or 60 would give
    // exactly 500 and 600). A latch of 9,999: one call every 10,000 cycles,
    // 1,022.7 in ten seconds at 1,022,727 Hz and 985.2 at 985,248 Hz.
    const Case cases[] = {
        {"VBI, PSID, PAL", 0, Pacing::Psid, ClockChoice::Pal, 0, 0, 502},
        {"VBI, PSID, NTSC", 0, Pacing::Psid, ClockChoice::Ntsc, 0, 0, 599},
        {"VBI, PSID, the tune's NTSC", 0, Pacing::Psid, ClockChoice::Tune, 2, 0, 599},
        {"VBI, PSID, the tune's both", 0, Pacing::Psid, ClockChoice::Tune, 3, 0, 502},
        {"VBI, PSID, the tune's PAL", 0, Pacing::Psid, ClockChoice::Tune, 1, 0, 502},
        {"VBI, own, NTSC", 0, Pacing::Zirpel, ClockChoice::Ntsc, 0, 0, 500},
        {"speed 1, own, NTSC", 1, Pacing::Zirpel, ClockChoice::Ntsc, 0, 0, 1000},
        {"CIA, PSID, NTSC", 0xFF, Pacing::Psid, ClockChoice::Ntsc, 0, 9999, 1023},
        {"CIA, PSID, PAL", 0xFF, Pacing::Psid, ClockChoice::Pal, 0, 9999, 986},
        {"CIA, own, NTSC", 0xFF, Pacing::Zirpel, ClockChoice::Ntsc, 0, 9999, 986},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_unique<Engine>();
        synth_configure(engine->synth, engine->machine.sid.regs, kSampleRate);
        engine->tune = TuneInfo{};
        engine->tune.speed_byte = c.speed;
        engine->tune.speed_field = c.speed;
        engine->tune.video_clock = c.header_clock;
        RamImage& ram = engine->machine.ram;
        // The play routine counts its calls at $0400: INC $0400, RTS.
        const std::uint8_t play[] = {0xEE, 0x00, 0x04, 0x60};
        std::memcpy(&ram.bytes[0x1003], play, sizeof play);
        ram.bytes[0xDC04] = static_cast<std::uint8_t>(c.latch);
        ram.bytes[0xDC05] = static_cast<std::uint8_t>(c.latch >> 8);
        EngineSettings settings;
        settings.pacing = c.pacing;
        settings.clock = c.clock;
        apply_settings(*engine, settings);
        pacer_start(*engine);
        std::vector<std::int16_t> out(kBlockSamples);
        for (int block = 0; block < 500; ++block) {
            pacer_fill(*engine, out.data(), kBlockSamples);
        }
        EXPECT_EQ(engine->pacer.samples, 441000);
        EXPECT_EQ(engine->pacer.calls, c.calls);
        EXPECT_EQ(ram.bytes[0x0400], c.calls % 256);  // the counter wraps
    }
}

}  // namespace
}  // namespace zirpel

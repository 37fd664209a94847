// When the play routine runs: one rule for every output path.
//
// The period P between play calls is kept in 1/65536 samples at 44100 Hz.
// The player's own reading of the speed field (Pacing::Zirpel, the default):
//   speed byte 0: 882 samples (50 calls a second); speed byte 1: 441 (100);
//   any other speed byte: bit min(subsong, 7) is the subsong's timing bit;
//     clear: as speed byte 0;
//     set: the C64's CIA 1 timer A latch L at $DC04/$DC05 as the last
//          routine call left it (0 meaning the default 0x4025): the init
//          call sets the first period, each play call the one after it, one
//          call per L + 1 cycles of the 985248 Hz clock, at most about 1000
//          a second.
// The PSID format's reading (Pacing::Psid): bit min(subsong, 31) of the
// whole 32-bit field is the timing bit, for every value of the field, so
// speed byte 1 times its first subsong by the CIA timer (60 Hz unless the
// init call sets the latch) and the others by the vertical blank: one call
// a frame of the VIC-II, 19,656 cycles of the 985,248 Hz clock (50.12 a
// second; 17,095 of 1,022,727 Hz on NTSC), as the raster interrupt of a C64
// calls them.
// The fill loop keeps `due`, the time until the next call, and renders the
// samples between calls with synth_fill(), so no time is lost over a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cpu/memory.h"
#include "engine/clock.h"
#include "engine/settings.h"
#include "engine/tune.h"

namespace zirpel {

inline constexpr std::uint16_t kCiaTimerALatch = 0xDC04;
inline constexpr std::uint32_t kCiaDefaultLatch = 0x4025;
inline constexpr std::uint32_t kCiaShortestPeriod = 986;  // L + 1, in clock cycles

// True when the subsong is timed by the CIA timer rather than 50 Hz.
bool pacing_uses_cia(const TuneInfo& tune, Pacing pacing);
// True when the subsong runs at 100 calls a second: speed byte 1 as the
// player itself reads it.
bool pacing_double_speed(const TuneInfo& tune, Pacing pacing);
// How many subsongs have a timing bit of their own (8 or 32); the last one's
// bit also times every subsong after it.
int pacing_timing_bits(Pacing pacing);

// "zirpel" or "psid", and back; nothing for any other name.
const char* pacing_name(Pacing pacing);
std::optional<Pacing> pacing_named(const std::string& name);

// P for the current subsong, from the tune and RAM as the last routine call
// left it. (pacing_period(engine) in engine/driver.h reads the engine's.)
// The PSID format's reading follows the machine's clock: a subsong paced by
// the vertical blank is called once a frame, 50.12 times a second on a PAL
// machine and 59.83 on an NTSC one, and CIA cycles are the clock's, the default latch the
// start-up's for it (c64/startup.h). The player's own reading keeps its PAL
// figures on either clock.
std::int64_t pacing_period(const TuneInfo& tune, Pacing pacing, const RamImage& ram,
                           VideoClock clock = VideoClock::Pal);

struct PlayPacer {
    std::int64_t period = kBlockSamples * kSampleFraction;
    std::int64_t due = 0;         // 1/65536 samples until the next play call
    std::int64_t calls = 0;       // play calls so far
    std::int64_t bound_hits = 0;  // play calls stopped by the cycle bound
    std::int64_t samples = 0;     // samples rendered since the start
};

}  // namespace zirpel

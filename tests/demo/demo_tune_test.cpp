// The demo tune as a listener meets it: two different subsongs, each over
// 30 s before it repeats, all three voices sounding, the filter sweeping.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "cpu/cpu.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/tune.h"
#include "sid/sid_registers.h"

namespace zirpel {
namespace {

using Frame = std::vector<std::uint8_t>;

// The 25 write registers in register order.
Frame snapshot(const SidRegisterFile& r) {
    Frame f;
    for (const SidVoiceRegs& v : r.voice) {
        f.insert(f.end(),
                 {static_cast<std::uint8_t>(v.freq), static_cast<std::uint8_t>(v.freq >> 8),
                  static_cast<std::uint8_t>(v.pulse_width),
                  static_cast<std::uint8_t>(v.pulse_width >> 8), v.control, v.attack_decay,
                  v.sustain_release});
    }
    f.insert(f.end(), {r.cutoff_lo, r.cutoff_hi, r.res_filt, r.mode_vol});
    return f;
}

std::uint8_t reg(const Frame& f, int n) {
    return f[static_cast<std::size_t>(n)];
}

std::vector<Frame> play_frames(int song, int frames) {
    Engine engine;
    EXPECT_TRUE(open_tune_file(engine, ZIRPEL_DEMO_SID).ok());
    engine.tune.current_song_index = static_cast<std::uint8_t>(song);
    start_software_playback(engine);
    std::vector<Frame> out;
    for (int i = 0; i < frames; ++i) {
        const std::int32_t cycles = run_play_routine(engine);
        EXPECT_EQ(engine.machine.cpu.pc, 0);  // returned
        EXPECT_LT(cycles, 3000);
        out.push_back(snapshot(engine.machine.sid.regs));
    }
    return out;
}

// The shortest p with frames[k] == frames[k + p] over a whole period from
// frame `from` on, or 0 if none up to max.
int period_of(const std::vector<Frame>& frames, int from, int max) {
    for (int p = 1; p <= max; ++p) {
        bool repeats = true;
        for (int k = from; k < from + p && repeats; ++k) repeats = frames[k] == frames[k + p];
        if (repeats) return p;
    }
    return 0;
}

TEST(DemoTune, HasTwoSubsongsThatLastOver30Seconds) {
    Engine loaded;
    ASSERT_TRUE(open_tune_file(loaded, ZIRPEL_DEMO_SID).ok());
    EXPECT_EQ(loaded.tune.last_song_index, 1);
    EXPECT_EQ(loaded.tune.speed_byte, 0);
    const std::vector<Frame> first = play_frames(0, 4000);
    const int p1 = period_of(first, 100, 1900);
    EXPECT_EQ(p1, 1536);  // 16 bars of 16 steps of 6 frames: 30.72 s
    EXPECT_GE(p1, 1500) << "subsong 1 repeats after " << p1 / 50.0 << " s";

    const std::vector<Frame> second = play_frames(1, 4500);
    const int p2 = period_of(second, 100, 2200);
    EXPECT_EQ(p2, 2048);  // 16 bars of 16 steps of 8 frames: 40.96 s
    EXPECT_GE(p2, 1500) << "subsong 2 repeats after " << p2 / 50.0 << " s";
    EXPECT_NE(std::vector<Frame>(first.begin(), first.begin() + 200),
              std::vector<Frame>(second.begin(), second.begin() + 200));
}

TEST(DemoTune, AllThreeVoicesPlayNotesAndTheFilterSweeps) {
    const std::vector<Frame> frames = play_frames(0, 1600);
    for (int v = 0; v < 3; ++v) {
        std::set<std::uint16_t> pitches;
        int gated = 0;
        for (const Frame& f : frames) {
            if (reg(f, 7 * v + kRegControl) & kControlGate) {
                ++gated;
                pitches.insert(static_cast<std::uint16_t>(reg(f, 7 * v) | reg(f, 7 * v + 1) << 8));
            }
        }
        EXPECT_GT(gated, 800) << "voice " << v + 1;
        EXPECT_GE(pitches.size(), 5u) << "voice " << v + 1;
    }
    std::set<std::uint8_t> cutoffs;
    for (const Frame& f : frames) {
        cutoffs.insert(reg(f, kRegCutoffHi));
        EXPECT_NE(reg(f, kRegResFilt) & 0x07, 0);          // some voice through the filter
        EXPECT_NE(reg(f, kRegModeVol) & kModeLowPass, 0);  // heard through the low-pass
    }
    EXPECT_GE(cutoffs.size(), 100u);
}

}  // namespace
}  // namespace zirpel

// The play-call schedule: 882 / 441 samples for speed bytes 0 and 1, the
// timing bit per subsong, the CIA latch, and no drift over a long run.
#include "engine/pacing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpu/cpu.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "sid/synth.h"

namespace zirpel {
namespace {

class PacingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_ = Engine{};
        synth_configure(engine_.synth, engine_.machine.sid.regs, 44100);
        tune = TuneInfo{};
        // The play routine counts its calls at $0400: INC $0400, RTS.
        const std::uint8_t play[] = {0xEE, 0x00, 0x04, 0x60};
        std::memcpy(&ram_image.bytes[0x1003], play, sizeof play);
    }
    std::uint8_t calls_seen() const { return ram_image.bytes[0x0400]; }
    TuneInfo tune;
    Pacing pacing = Pacing::Zirpel;
    Engine engine_;
    RamImage& ram_image = engine_.machine.ram;
    TuneInfo& tune_info = engine_.tune;
};

TEST_F(PacingTest, SpeedBytesZeroAndOneCallEvery882And441Samples) {
    struct Case {
        std::uint8_t speed;
        std::uint32_t samples_per_call;
    };
    for (const Case c : {Case{0, 882}, Case{1, 441}}) {
        SCOPED_TRACE(int(c.speed));
        SetUp();
        tune_info.speed_byte = c.speed;
        pacer_start(engine_);
        PlayPacer& pacer = engine_.pacer;
        std::vector<std::int16_t> out(2000);
        // A call comes before the first sample of each period, none earlier.
        pacer_fill(engine_, out.data(), 1);
        EXPECT_EQ(calls_seen(), 1);
        pacer_fill(engine_, out.data(), c.samples_per_call - 1);
        EXPECT_EQ(calls_seen(), 1);
        pacer_fill(engine_, out.data(), 1);
        EXPECT_EQ(calls_seen(), 2);
        // A pass of eight blocks: 8 or 16 calls.
        SetUp();
        tune_info.speed_byte = c.speed;
        pacer_start(engine_);
        std::vector<std::int16_t> pass(8 * kBlockSamples);
        for (int b = 0; b < 8; ++b)
            pacer_fill(engine_, pass.data() + b * kBlockSamples, kBlockSamples);
        EXPECT_EQ(calls_seen(), 8 * kBlockSamples / c.samples_per_call);
        EXPECT_EQ(pacer.bound_hits, 0);
    }
}

TEST_F(PacingTest, TimingBitPerSubsong) {
    tune.speed_byte = 0x82;  // subsong 2 and subsongs 8 and up: CIA
    const bool expected[] = {false, true, false, false, false, false, false, true, true, true};
    for (int s = 0; s < 10; ++s) {
        tune.current_song_index = static_cast<std::uint8_t>(s);
        EXPECT_EQ(pacing_uses_cia(tune, pacing), expected[s]) << s;
    }
    tune.current_song_index = 255;
    EXPECT_TRUE(pacing_uses_cia(tune, pacing));
    for (std::uint8_t speed : {0, 1}) {  // taken as they are for every subsong
        tune.speed_byte = speed;
        for (int s : {0, 1, 7, 200}) {
            tune.current_song_index = static_cast<std::uint8_t>(s);
            EXPECT_FALSE(pacing_uses_cia(tune, pacing));
            EXPECT_EQ(pacing_period(tune, pacing, ram_image),
                      (speed ? 441 : 882) * kSampleFraction);
        }
    }
    tune.speed_byte = 0x02;
    tune.current_song_index = 0;
    ram_image.bytes[0xDC04] = 0x63;
    ram_image.bytes[0xDC05] = 0x26;
    EXPECT_EQ(pacing_period(tune, pacing, ram_image), 882 * kSampleFraction);  // bit 0 clear
}

// The PSID format's reading: every bit of the 32-bit field, whatever its
// lowest byte, bit 31 for subsong 32 and up; the player's own reading of
// the same fields for comparison.
TEST_F(PacingTest, ThePsidFormatReadsTheWholeFieldBitByBit) {
    struct Case {
        std::uint32_t field;
        int subsong;  // 0-based
        bool psid_cia, zirpel_cia;
        std::int64_t zirpel_period;  // samples
    };
    const Case cases[] = {
        {0x00000001, 0, true, false, 441},   // speed byte 1: the CIA timer, not 100 Hz
        {0x00000001, 1, false, false, 441},  // and 50 Hz for the others
        {0x00000000, 0, false, false, 882},
        {0x00000100, 8, true, false, 882},  // bits above the speed byte
        {0x00000100, 0, false, false, 882},
        {0x00000082, 9, false, true, 0},      // bit 9 is clear; the speed byte's bit 7 is set
        {0x80000000, 31, true, false, 882},   // bit 31 for subsong 32 ...
        {0x80000000, 200, true, false, 882},  // ... and every one after it
        {0x7FFFFFFF, 31, false, true, 0},
    };
    ram_image.bytes[0xDC04] = 0;  // the default latch: 60 Hz
    ram_image.bytes[0xDC05] = 0;
    const std::int64_t sixty = 48'172'480;  // the default latch: see CiaLatchRates
    // The vertical blank, one VIC-II frame of 312 x 63 = 19,656 cycles:
    // 19,656 x 2 890 137 600 / 985 248 = 57 659 132 r 180 864 (879.81
    // samples), as CiaLatchRates works out a latch.
    const std::int64_t frame = 57'659'132;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.field << " " << std::dec << c.subsong);
        tune.speed_field = c.field;
        tune.speed_byte = static_cast<std::uint8_t>(c.field);
        tune.current_song_index = static_cast<std::uint8_t>(c.subsong);
        pacing = Pacing::Psid;
        EXPECT_EQ(pacing_uses_cia(tune, pacing), c.psid_cia);
        EXPECT_FALSE(pacing_double_speed(tune, pacing));
        EXPECT_EQ(pacing_period(tune, pacing, ram_image), c.psid_cia ? sixty : frame);
        pacing = Pacing::Zirpel;
        EXPECT_EQ(pacing_uses_cia(tune, pacing), c.zirpel_cia);
        EXPECT_EQ(pacing_double_speed(tune, pacing), tune.speed_byte == 1);
        EXPECT_EQ(pacing_period(tune, pacing, ram_image),
                  c.zirpel_cia ? sixty : c.zirpel_period * kSampleFraction);
    }
    for (const char* name : {"zirpel", "psid"}) {
        const auto pacing = pacing_named(name);
        ASSERT_TRUE(pacing.has_value());
        EXPECT_STREQ(pacing_name(*pacing), name);
    }
    EXPECT_FALSE(pacing_named("PSID").has_value());
}

// The period of the CIA timer's latch L, in 1/65536 samples: L + 1
// cycles of the 985,248 Hz clock (986 at least, 0 taken as $4025), the
// fraction dropped. Worked out apart from the code, in exact integers: a
// cycle is 44100 x 65536 / 985248 units, so P = C x 2 890 137 600 / 985 248
// rounded down; the remainder shows what is dropped.
//   L = 0 ($4025): 16422 cycles -> 47 461 839 667 200 = 48 172 480 x 985248 + 92 160
//   $2663:  9828 -> 28 829 566 r  90 432
//   $0010 (17 < 986), $03D8 (985 < 986) and $03D9: 986 -> 2 892 343 r 517 536
//     (735.3 samples above a half: rounding would give 2 892 344)
//   $03DA:   987 -> 2 895 276 r 922 752 (rounding: 2 895 277)
//   $4C37: 19512 -> 57 236 720 r 944 640 (rounding: 57 236 721)
//   $FFFF: 65536 -> 192 244 041 r 846 432 (rounding: 192 244 042)
TEST_F(PacingTest, CiaLatchRates) {
    tune.speed_byte = 0xFF;
    struct Case {
        std::uint8_t lo, hi;
        std::int64_t period;
    };
    const Case cases[] = {
        {0x00, 0x00, 48'172'480},   // 0: the PSID default, 60 Hz
        {0x63, 0x26, 28'829'566},   // about 100 Hz
        {0x10, 0x00, 2'892'343},    // below 986: about 1000 Hz at most
        {0xD8, 0x03, 2'892'343},    // L = 984: L + 1 = 985, still below
        {0xD9, 0x03, 2'892'343},    // L = 985: L + 1 = 986 exactly
        {0xDA, 0x03, 2'895'276},    // L = 986: one cycle above the floor
        {0x37, 0x4C, 57'236'720},   // about 50 Hz, a fraction of .96 dropped
        {0xFF, 0xFF, 192'244'041},  // the longest
    };
    for (const Case& c : cases) {
        ram_image.bytes[0xDC04] = c.lo;
        ram_image.bytes[0xDC05] = c.hi;
        EXPECT_EQ(pacing_period(tune, pacing, ram_image), c.period)
            << int(c.hi) << " " << int(c.lo);
    }
}

TEST_F(PacingTest, NoTimeIsLostOverAMinute) {
    // The calls in 60 s of samples for each rate: the k-th call comes at the
    // first sample at or after k x P, so there are ceil(N / P) of them, N =
    // 2 646 000 samples = 173 408 256 000 units (the periods as in
    // CiaLatchRates): 3000 at 882 samples, 6000 at 441, 3600 at 48 172 480
    // (3599.74), 6015 at 28 829 566 (6014.95), 59 955 at 2 892 343
    // (59 954.25) and 3030 at 57 236 720 (3029.67).
    struct Case {
        std::uint8_t speed;
        std::uint8_t lo, hi;
        std::int64_t period, calls;
    };
    for (const Case c :
         {Case{0, 0, 0, 882 * 65536, 3000}, Case{1, 0, 0, 441 * 65536, 6000},
          Case{0xFF, 0x00, 0x00, 48'172'480, 3600}, Case{0xFF, 0x63, 0x26, 28'829'566, 6015},
          Case{0xFF, 0x10, 0x00, 2'892'343, 59'955}, Case{0xFF, 0x37, 0x4C, 57'236'720, 3030}}) {
        SetUp();
        tune_info.speed_byte = c.speed;
        ram_image.bytes[0xDC04] = c.lo;
        ram_image.bytes[0xDC05] = c.hi;
        pacer_start(engine_);
        PlayPacer& pacer = engine_.pacer;
        EXPECT_EQ(pacer.period, c.period);
        const std::int64_t samples = 60LL * 44100;
        std::vector<std::int16_t> block(kBlockSamples);
        for (std::int64_t done = 0; done < samples; done += kBlockSamples) {
            pacer_fill(engine_, block.data(), kBlockSamples);
        }
        EXPECT_EQ(pacer.calls, c.calls) << int(c.speed) << " " << int(c.hi) << int(c.lo);
    }
}

// The latch as each routine call leaves it sets the time to the next play
// call: the init call's for the first period, then each play call's.
TEST_F(PacingTest, EachRoutineCallsLatchSetsTheNextPeriod) {
    tune_info.speed_byte = 0xFF;
    ram_image.bytes[0xDC04] = 0x63;  // the init call left $2663: about 100 Hz
    ram_image.bytes[0xDC05] = 0x26;
    // The play routine counts its calls and leaves $4CC7 (about 50 Hz) on
    // odd calls, $1331 (about 200 Hz) on even ones.
    const std::uint8_t play[] = {
        0xEE, 0x00, 0x04,                                                  // INC $0400
        0xAD, 0x00, 0x04,                                                  // LDA $0400
        0x29, 0x01,                                                        // AND #1
        0xF0, 0x0B,                                                        // BEQ even
        0xA9, 0xC7, 0x8D, 0x04, 0xDC, 0xA9, 0x4C, 0x8D, 0x05, 0xDC, 0x60,  // $4CC7, RTS
        0xA9, 0x31, 0x8D, 0x04, 0xDC, 0xA9, 0x13, 0x8D, 0x05, 0xDC, 0x60,  // even: $1331, RTS
    };
    std::memcpy(&ram_image.bytes[0x1003], play, sizeof play);
    pacer_start(engine_);
    EXPECT_EQ(engine_.pacer.period, 28'829'566);  // $2663, before any play call
    // The sample before which each call comes.
    std::vector<std::int64_t> at;
    std::vector<std::int16_t> out(1);
    for (std::int64_t sample = 0; sample < 44100; ++sample) {
        const std::uint8_t before = calls_seen();
        pacer_fill(engine_, out.data(), 1);
        if (calls_seen() != before) at.push_back(sample);
    }
    // Odd calls leave $4CC7 (19656 cycles: 57 659 132 units, 879.8
    // samples), even ones $1331 (4914 cycles: 14 414 783, 219.9). Each call
    // comes at the sample where the periods before it add up, rounded down:
    // 57 659 132 -> 879, 72 073 915 -> 1099, 129 733 047 -> 1979, ...; the
    // fractions add up, so after nine periods 345 954 792 -> 5278, where
    // whole-sample periods of 880 and 220 would give 5280.
    const std::vector<std::int64_t> expected = {0,    879,  1099, 1979, 2199, 3079,
                                                3299, 4179, 4399, 5278, 5498, 6378};
    ASSERT_GE(at.size(), expected.size());
    EXPECT_EQ(std::vector<std::int64_t>(at.begin(), at.begin() + 12), expected);
}

TEST_F(PacingTest, PlayCallsThatNeverReturnAreCountedAndBounded) {
    ram_image.bytes[0x1003] = 0x4C;  // JMP $1003
    ram_image.bytes[0x1004] = 0x03;
    ram_image.bytes[0x1005] = 0x10;
    pacer_start(engine_);
    PlayPacer& pacer = engine_.pacer;
    std::vector<std::int16_t> out(kBlockSamples);
    const std::int32_t cycles = pacer_fill(engine_, out.data(), kBlockSamples);
    EXPECT_EQ(pacer.bound_hits, 1);
    EXPECT_GE(cycles, kPlayCycleBound);
    EXPECT_LT(cycles, kPlayCycleBound + 7);
}

TEST_F(PacingTest, TheEnginesBoundsStopItsRoutineCalls) {
    // Init and play both spin: JMP to themselves.
    const std::uint8_t spin_init[] = {0x4C, 0x00, 0x10};
    const std::uint8_t spin_play[] = {0x4C, 0x03, 0x10};
    std::memcpy(&ram_image.bytes[0x1000], spin_init, sizeof spin_init);
    std::memcpy(&ram_image.bytes[0x1003], spin_play, sizeof spin_play);
    EXPECT_EQ(engine_.bounds.init, kInitCycleBound);
    EXPECT_EQ(engine_.bounds.play, kPlayCycleBound);
    engine_.bounds = RoutineBounds{200'000, 20'000};
    const std::int32_t init_cycles = run_init_routine(engine_);
    EXPECT_GE(init_cycles, 200'000);
    EXPECT_LT(init_cycles, 200'000 + 7);
    EXPECT_EQ(engine_.machine.cpu.pc, 0x1000);

    pacer_start(engine_);
    std::vector<std::int16_t> out(3 * kBlockSamples);
    const std::int32_t play_cycles = pacer_fill(engine_, out.data(), 3 * kBlockSamples);
    EXPECT_EQ(engine_.pacer.calls, 3);
    EXPECT_EQ(engine_.pacer.bound_hits, 3);
    EXPECT_GE(play_cycles, 3 * 20'000);
    EXPECT_LT(play_cycles, 3 * (20'000 + 7));
    EXPECT_GE(run_play_routine(engine_), 20'000);
}

}  // namespace
}  // namespace zirpel

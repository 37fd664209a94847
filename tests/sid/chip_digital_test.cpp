// The chip model's digital half against the chip's documented figures: the
// envelope's rates (the datasheet's attack, decay and release times), the
// exponential decay's breakpoints, the ADSR delay of a rate written below the
// counter, the noise register's write-back under a combined waveform, hard
// sync and ring modulation, and the OSC3 and ENV3 reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sid/chip.h"

namespace zirpel {
namespace {

constexpr std::uint32_t kClock = 985248;

class ChipDigitalTest : public ::testing::Test {
  protected:
    void SetUp() override { chip_reset(chip_, ChipModel::Mos6581, kClock, 44100); }
    // A write at cycle t, applied by running there.
    void write(std::int64_t t, std::uint8_t reg, std::uint8_t value) {
        chip_queue_write(chip_, t, reg, value);
    }
    void run_to(std::int64_t t) { chip_run_silent(chip_, t); }
    const ChipVoice& voice(int n) const { return chip_.core.voice[n - 1]; }
    // Cycles from now until voice n's envelope reads `level`, at most `limit`.
    std::int64_t cycles_until_level(int n, std::uint8_t level, std::int64_t limit) {
        const std::int64_t start = chip_.now;
        while (voice(n).envelope != level && chip_.now - start < limit) run_to(chip_.now + 1);
        return chip_.now - start;
    }
    SidChip chip_;
};

// The datasheet's attack times in milliseconds per nibble (decay and release
// take three times as long), and the rate counter's period for each as
// measured on the chip: the datasheet's fastest rate, 2 ms, is 2.3 ms on it.
struct RateCase {
    int nibble;
    double attack_ms;
    std::int64_t measured_period;
};
constexpr RateCase kRates[] = {
    {0, 2, 9},        {1, 8, 32},        {2, 16, 63},       {3, 24, 95},
    {4, 38, 149},     {5, 56, 220},      {6, 68, 267},      {7, 80, 313},
    {8, 100, 392},    {9, 250, 977},     {10, 500, 1954},   {11, 800, 3126},
    {12, 1000, 3907}, {13, 3000, 11720}, {14, 5000, 19532}, {15, 8000, 31251},
};

TEST_F(ChipDigitalTest, AttackOfEachRateTakesItsPeriodTimes255) {
    for (const RateCase& r : kRates) {
        SCOPED_TRACE(r.nibble);
        chip_reset(chip_, ChipModel::Mos6581, kClock, 44100);
        write(0, 5, static_cast<std::uint8_t>(r.nibble << 4));
        write(0, 6, 0xF0);
        write(0, 4, 0x01);
        run_to(0);
        const std::int64_t cycles = cycles_until_level(1, 0xFF, 255 * 40000);
        EXPECT_EQ(cycles, 255 * r.measured_period);
        // Against the datasheet, in milliseconds at the chip's nominal 1 MHz:
        // its figures are rounded (8 ms for 8.16), the fastest by 15 %.
        const double tolerance = r.nibble == 0 ? 0.16 : 0.025;
        EXPECT_NEAR(static_cast<double>(cycles) / 1000.0, r.attack_ms, r.attack_ms * tolerance);
    }
}

// A release from 0xFF to 0: 162 steps at one tick, 39 at 2, 28 at 4, 12 at
// 8, 8 at 16 and 6 at 30, 756 ticks: three times the attack's 255, as the
// datasheet's decay and release times are three times its attack times.
TEST_F(ChipDigitalTest, ReleaseOfEachRateTakesThreeTimesTheAttack) {
    for (const RateCase& r : kRates) {
        SCOPED_TRACE(r.nibble);
        chip_reset(chip_, ChipModel::Mos6581, kClock, 44100);
        write(0, 5, 0x00);
        write(0, 6, static_cast<std::uint8_t>(0xF0 | r.nibble));
        write(0, 4, 0x01);
        run_to(0);
        cycles_until_level(1, 0xFF, 255 * 10);
        write(chip_.now, 4, 0x00);
        run_to(chip_.now);
        const std::int64_t cycles = cycles_until_level(1, 0x00, 756 * 40000);
        EXPECT_NEAR(static_cast<double>(cycles), 756.0 * r.measured_period, r.measured_period);
        const double tolerance = r.nibble == 0 ? 0.16 : 0.02;
        EXPECT_NEAR(static_cast<double>(cycles) / 1000.0, 3 * r.attack_ms,
                    3 * r.attack_ms * tolerance);
    }
}

// The exponential counter: the cycles between two steps of a release at the
// fastest rate change below 94, 55, 27, 15 and 7, to 2, 4, 8, 16 and 30 ticks.
TEST_F(ChipDigitalTest, ReleaseSlowsAtTheExponentialBreakpoints) {
    write(0, 5, 0x00);
    write(0, 6, 0xF0);
    write(0, 4, 0x01);
    run_to(0);
    cycles_until_level(1, 0xFF, 255 * 10);
    write(chip_.now, 4, 0x00);
    run_to(chip_.now);
    std::int64_t ticks_at[256] = {};
    std::uint8_t level = 0xFF;
    while (level > 0) {
        const std::int64_t cycles =
            cycles_until_level(1, static_cast<std::uint8_t>(level - 1), 10000);
        ticks_at[level] = cycles / 9;
        --level;
    }
    struct Band {
        int from, to, ticks;
    };
    constexpr Band kBands[] = {{254, 94, 1}, {93, 55, 2}, {54, 27, 4},
                               {26, 15, 8},  {14, 7, 16}, {6, 1, 30}};
    for (const Band& b : kBands) {
        for (int l = b.from; l >= b.to; --l) {
            EXPECT_EQ(ticks_at[l], b.ticks) << "stepping down from level " << l;
        }
    }
}

// A rate written below the counter: the counter runs on to 0x7FFF, wraps to
// 0 and reaches the new period from there. Attack at 8 s (31,251 cycles a
// step) for 20,000 cycles, then at 2 ms: the first step comes
// 32,768 - 20,000 + 9 cycles later, not 9.
TEST_F(ChipDigitalTest, RateBelowTheCounterDelaysTheNextStep) {
    write(0, 5, 0xF0);
    write(0, 6, 0xF0);
    write(0, 4, 0x01);
    run_to(20000);
    ASSERT_EQ(voice(1).envelope, 0);
    write(20000, 5, 0x00);
    run_to(20000);
    EXPECT_EQ(cycles_until_level(1, 1, 40000), 32768 - 20000 + 9);
    // After the wrap the new rate holds: the next step 9 cycles on.
    EXPECT_EQ(cycles_until_level(1, 2, 40000), 9);
}

// The delay again just after the wrap, played through chip_fill(), whose runs
// count the counter in steps of up to 8 cycles. Voice 3: attack at 8 s until
// 20,000, then 8 ms (32 cycles a step), so the counter runs on and wraps at
// 32,768; at 32,788 (the counter at 20) 2 ms, 9 cycles a step, below the
// counter again: it runs on to 0x7FFF once more, the first step at
// 65,536 + 9. The envelope and counter as the run counts them and as the
// cycle-by-cycle count does (that of the ENV3 read) agree.
TEST_F(ChipDigitalTest, RateBelowTheCounterAfterTheWrapDelaysAgainInTheRun) {
    SidChip cycles = chip_;
    for (SidChip* c : {&chip_, &cycles}) {
        chip_queue_write(*c, 0, 19, 0xF0);
        chip_queue_write(*c, 0, 20, 0xF0);
        chip_queue_write(*c, 0, 18, 0x01);
        chip_queue_write(*c, 20000, 19, 0x10);
        chip_queue_write(*c, 32788, 19, 0x00);
    }
    std::int16_t out = 0;
    struct Check {
        std::int64_t from;  // filled until chip_.now reaches it
        bool stepped;       // the envelope has left 0
    };
    for (const Check& check : {Check{33000, false}, Check{65000, false}, Check{66000, true}}) {
        while (chip_.now < check.from) chip_fill(chip_, 0, &out, 1);
        SCOPED_TRACE(chip_.now);
        EXPECT_EQ(voice(3).envelope != 0, check.stepped);
        chip_run_silent(cycles, chip_.now);
        EXPECT_EQ(voice(3).envelope, cycles.core.voice[2].envelope);
        EXPECT_EQ(voice(3).rate_counter, cycles.core.voice[2].rate_counter);
    }
}

// The counter below the new period: no delay.
TEST_F(ChipDigitalTest, RateAboveTheCounterStepsOnTime) {
    write(0, 5, 0x00);
    write(0, 6, 0xF0);
    write(0, 4, 0x01);
    run_to(5);
    write(5, 5, 0x10);  // 32 cycles a step; the counter stands at 5
    run_to(5);
    EXPECT_EQ(cycles_until_level(1, 1, 40000), 32 - 5);
}

// The sustain comparison: a decay stops at the nibble times 0x11.
TEST_F(ChipDigitalTest, DecayStopsAtTheSustainLevel) {
    for (int s = 0; s < 16; ++s) {
        SCOPED_TRACE(s);
        chip_reset(chip_, ChipModel::Mos6581, kClock, 44100);
        write(0, 5, 0x00);
        write(0, 6, static_cast<std::uint8_t>(s << 4));
        write(0, 4, 0x01);
        run_to(756 * 9 + 255 * 9 + 1000);
        EXPECT_EQ(voice(1).envelope, s * 0x11);
        EXPECT_EQ(voice(1).env_state, ChipEnvState::DecaySustain);
    }
}

// The tapped bits of the noise register (20, 18, 14, 11, 9, 5, 2 and 0) are
// pulled low by a combined waveform whose output is 0: noise with sawtooth
// at accumulator 0 clears all eight, and the other fifteen bits keep their
// ones; noise alone then plays with those bits cleared.
TEST_F(ChipDigitalTest, CombinedWaveformClearsTheNoiseTaps) {
    constexpr std::uint32_t kTaps =
        (1u << 20) | (1u << 18) | (1u << 14) | (1u << 11) | (1u << 9) | (1u << 5) | (1u << 2) | 1u;
    write(0, 18, 0x08);  // voice 3: test bit, the register refilled with ones
    write(1, 18, 0xA0);  // noise and sawtooth, the accumulator at 0
    run_to(2);
    EXPECT_EQ(voice(3).noise, 0x7FFFFFu & ~kTaps);
    write(2, 18, 0x80);  // noise alone, frequency 0: the register stands
    EXPECT_EQ(chip_read(chip_, 3, 27), 0x00);
    // The test bit refills it: noise alone reads all ones.
    write(3, 18, 0x88);
    write(4, 18, 0x80);
    EXPECT_EQ(chip_read(chip_, 5, 27), 0xFF);
}

// Noise shifts once each time accumulator bit 19 rises: at frequency 0x1000
// every 256 cycles, from the seed of all ones: bit 0 takes 22 XOR 17 = 0.
TEST_F(ChipDigitalTest, NoiseShiftsOnBit19) {
    write(0, 14, 0x00);
    write(0, 15, 0x10);  // voice 3 at 0x1000
    write(0, 18, 0x80);
    run_to(127);  // bit 19 rises as the accumulator reaches 0x80000, in the 128th cycle
    EXPECT_EQ(voice(3).noise, 0x7FFFFFu);
    run_to(128);
    EXPECT_EQ(voice(3).noise, 0x7FFFFEu);
    run_to(383);  // and again at 0x180000
    EXPECT_EQ(voice(3).noise, 0x7FFFFEu);
    run_to(384);
    EXPECT_EQ(voice(3).noise, 0x7FFFFCu);
}

// OSC3 is the top 8 bits of voice 3's waveform; ENV3 its envelope. A
// sawtooth at 0x1000 gains 4,096 a cycle: after 1,000 cycles the
// accumulator holds 4,096,000, whose bits 23-16 are 62. ENV3 after 900
// cycles of the fastest attack: 100.
TEST_F(ChipDigitalTest, Osc3AndEnv3ReadVoice3) {
    write(0, 14, 0x00);
    write(0, 15, 0x10);
    write(0, 19, 0x00);
    write(0, 20, 0xF0);
    write(0, 18, 0x21);
    EXPECT_EQ(chip_read(chip_, 1000, 27), 62);
    EXPECT_EQ(chip_read(chip_, 900, 28), 100);
    // The reads run ahead of the chip without moving it.
    EXPECT_EQ(chip_.now, 0);
    // A write queued between two reads is seen by the later one.
    write(2000, 18, 0x41);  // pulse, width 0: high
    EXPECT_EQ(chip_read(chip_, 1999, 27), (1999 * 4096 >> 16) & 0xFF);
    EXPECT_EQ(chip_read(chip_, 2001, 27), 0xFF);
}

// With no waveform selected the waveform DAC's inputs float at the levels
// they had: the output holds the waveform of the cycle it was deselected in
// (how programs tell the chip's presence by OSC3), while the accumulator runs
// on; a waveform selected again is heard at once.
TEST_F(ChipDigitalTest, NoWaveformHoldsTheLastOutput) {
    write(0, 14, 0x00);
    write(0, 15, 0x10);  // sawtooth: OSC3 = (t x 0x1000 >> 16) & 0xFF
    write(0, 18, 0x20);
    write(1000, 18, 0x00);
    EXPECT_EQ(chip_read(chip_, 999, 27), 62);
    for (std::int64_t t : {1001, 2000, 40000, 300000}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(chip_read(chip_, t, 27), 62);
    }
    write(2000, 18, 0x08);  // the test bit with no waveform: still held
    EXPECT_EQ(chip_read(chip_, 2001, 27), 62);
    write(3000, 18, 0x20);  // the sawtooth again, restarted by the test bit
    EXPECT_EQ(chip_read(chip_, 3000 + 1000, 27), 62);
    // The triangle, 2000 cycles on: accumulator 0x7D0000, bits 22-11 0xFA0.
    write(5000, 18, 0x10);
    EXPECT_EQ(chip_read(chip_, 5000, 27), 0xFA);
}

// Hard sync: voice 3 restarts whenever voice 2's accumulator bit 23 rises,
// so at 0x1000 against voice 2's 0x10000 (a period of 256 cycles) its
// sawtooth never passes 256 x 0x1000 = 2^20, OSC3 16; free, it climbs on.
TEST_F(ChipDigitalTest, SyncRestartsVoice3WithVoice2) {
    write(0, 7, 0x00);
    write(0, 8, 0x00);  // voice 2 at 0: set below
    write(0, 14, 0x00);
    write(0, 15, 0x10);
    write(0, 18, 0x23);  // sawtooth, sync, gate
    write(0, 8, 0xFF);
    write(0, 7, 0xFF);  // voice 2 at 0xFFFF: its bit 23 rises every 256 cycles
    int peak = 0;
    for (std::int64_t t = 1; t < 5000; t += 7) peak = std::max<int>(peak, chip_read(chip_, t, 27));
    EXPECT_LE(peak, 16);
    EXPECT_GE(peak, 14);
    write(5000, 18, 0x21);  // sync off
    EXPECT_GT(chip_read(chip_, 5000 + 2000, 27), 100);
}

// Ring modulation: voice 3's triangle is turned over while voice 2's bit 23
// is set. Voice 2 stopped in its second half (bit 23 set): the ring gives
// 255 minus the plain triangle at every moment.
TEST_F(ChipDigitalTest, RingTurnsTheTriangleWhileTheSourceIsHigh) {
    write(0, 8, 0x80);    // voice 2 at 0x8000: half a cycle in 256 cycles
    write(256, 8, 0x00);  // stopped there: accumulator 0x800000, bit 23 set
    write(256, 7, 0x00);
    write(256, 14, 0x00);
    write(256, 15, 0x08);  // voice 3 at 0x0800
    write(256, 18, 0x10);  // triangle
    for (std::int64_t t = 300; t < 9000; t += 997) {
        SidChip plain = chip_;
        const std::uint8_t free = chip_read(plain, t, 27);
        SidChip ringed = chip_;
        chip_queue_write(ringed, 256, 18, 0x14);
        EXPECT_EQ(chip_read(ringed, t, 27), 255 - free) << "at cycle " << t;
    }
}

// The paddles read 0xFF; the write-only registers the last value written,
// which fades from the bus.
TEST_F(ChipDigitalTest, OtherRegistersReadTheBus) {
    write(10, 0, 0x5A);
    EXPECT_EQ(chip_read(chip_, 20, 25), 0xFF);
    EXPECT_EQ(chip_read(chip_, 20, 3), 0x5A);
    EXPECT_EQ(chip_read(chip_, 20, 29), 0x5A);
    EXPECT_EQ(chip_read(chip_, 10 + kChipBusFadeCycles + 1, 3), 0x00);
}

// The closed loops over a run, and the chunks of runs between writes, give
// the very samples and counters of the cycle-by-cycle definition, for
// streams of random writes to every register (all waveforms, their mixtures,
// sync, ring, test bits, envelopes, filter), filled in blocks of any size.
// Chunks are taken only where no write falls, no voice mixes noise with
// another waveform and no sync or ring source's bit 23 moves: the cases with
// writes far apart run mostly in chunks (those without sync and ring in
// long ones), the dense ones mostly run by run.
struct RandomStream {
    const char* what;
    std::uint32_t seed;
    std::uint32_t spacing;  // cycles between writes: up to this many
    bool chunkable;         // no sync, ring nor noise with another waveform
    std::uint32_t block;    // samples per chip_fill
    std::uint8_t muted;
};
constexpr RandomStream kStreams[] = {
    {"every register, dense", 1, 800, false, 22050, 0},
    {"every register, dense", 2, 800, false, 22050, 0},
    {"every register, dense", 3, 800, false, 22050, 0},
    {"every register, dense", 4, 800, false, 22050, 0},
    {"every register, dense", 5, 800, false, 22050, 0},
    {"every register, dense", 6, 800, false, 22050, 0},
    {"chunks, whole fill", 7, 6000, true, 22050, 0},
    {"chunks, whole fill", 8, 6000, true, 22050, 0},
    {"chunks, a play call's blocks", 9, 20000, true, 882, 0},
    {"chunks, a play call's blocks", 10, 20000, true, 882, 0},
    {"chunks, single samples, voice 2 muted", 11, 6000, true, 1, 0x02},
    {"chunks, blocks of 7, voices 1 and 3 muted", 12, 6000, true, 7, 0x05},
    {"every register, blocks of 7", 13, 3000, false, 7, 0},
    // Far apart with sync and ring: chunks end where a source's bit 23 moves.
    {"every register, far apart", 14, 6000, false, 882, 0},
    {"every register, far apart", 15, 6000, false, 882, 0},
    {"every register, far apart", 16, 20000, false, 22050, 0},
    {"every register, far apart, single samples", 17, 6000, false, 1, 0},
};

TEST(ChipRuns, ClosedLoopsAndChunksEqualTheCycleByCycleDefinition) {
    for (const RandomStream& c : kStreams) {
        SCOPED_TRACE(testing::Message() << c.what << ", seed " << c.seed);
        SidChip fast, exact;
        const ChipModel model = c.seed % 2 ? ChipModel::Mos6581 : ChipModel::Mos8580;
        chip_reset(fast, model, kClock, 44100);
        chip_reset(exact, model, kClock, 44100);
        exact.by_cycles = true;
        std::uint32_t state = c.seed * 2654435761u;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return state >> 8;
        };
        std::int64_t t = 0;
        for (int k = 0; k < 600; ++k) {
            t += next() % c.spacing;
            const auto reg = static_cast<std::uint8_t>(next() % 25);
            auto value = static_cast<std::uint8_t>(next());
            if (reg % 7 == 4 && reg < 21) {
                if ((next() % 4) != 0) value &= 0xF7;  // test bit mostly off
                if (c.chunkable) {
                    value &= 0xF9;                                        // no sync, no ring
                    if ((value & 0x80) && (value & 0x70)) value &= 0x7F;  // noise alone
                }
            }
            chip_queue_write(fast, t, reg, value);
            chip_queue_write(exact, t, reg, value);
        }
        // Past the last write by a tenth of a second.
        const auto total = static_cast<std::uint32_t>(t * 44100 / kClock) + 4410;
        std::vector<std::int16_t> a(total), b(total);
        for (std::uint32_t at = 0; at < total; at += c.block) {
            chip_fill(fast, c.muted, a.data() + at, std::min(c.block, total - at));
        }
        chip_fill(exact, c.muted, b.data(), total);
        EXPECT_EQ(a, b);
        for (int v = 0; v < 3; ++v) {
            EXPECT_EQ(fast.core.voice[v].acc, exact.core.voice[v].acc) << v;
            EXPECT_EQ(fast.core.voice[v].noise, exact.core.voice[v].noise) << v;
            EXPECT_EQ(fast.core.voice[v].envelope, exact.core.voice[v].envelope) << v;
            EXPECT_EQ(fast.core.voice[v].rate_counter, exact.core.voice[v].rate_counter) << v;
        }
    }
}

// The voices' shares of a run in whole DAC steps (the zero level over a run
// a whole number of them, as on both models) give the samples of the same
// shares formed in doubles, on either model.
TEST(ChipRuns, WholeStepSharesEqualTheDoubleForm) {
    for (const ChipModel model : {ChipModel::Mos6581, ChipModel::Mos8580}) {
        SidChip whole, doubles;
        chip_reset(whole, model, kClock, 44100);
        chip_reset(doubles, model, kClock, 44100);
        ASSERT_TRUE(whole.zero_whole);
        doubles.zero_whole = false;
        std::uint32_t state = 99;
        std::int64_t t = 0;
        for (int k = 0; k < 400; ++k) {
            state = state * 1664525u + 1013904223u;
            t += (state >> 8) % 3000;
            const auto reg = static_cast<std::uint8_t>((state >> 16) % 25);
            const auto value = static_cast<std::uint8_t>(state >> 24);
            chip_queue_write(whole, t, reg, reg % 7 == 4 && reg < 21 ? value & 0xF7 : value);
            chip_queue_write(doubles, t, reg, reg % 7 == 4 && reg < 21 ? value & 0xF7 : value);
        }
        const auto total = static_cast<std::uint32_t>(t * 44100 / kClock) + 4410;
        std::vector<std::int16_t> a(total), b(total);
        chip_fill(whole, 0, a.data(), total);
        chip_fill(doubles, 0, b.data(), total);
        EXPECT_EQ(a, b);
    }
}

}  // namespace
}  // namespace zirpel

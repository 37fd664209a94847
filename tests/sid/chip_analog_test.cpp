// The chip model's analogue half and its resampler against documented
// figures: the filter's slopes (12 dB an octave for low- and high-pass, 6 for
// band-pass, as the datasheet gives them), its cutoff range per model (the
// 6581's floor of some hundreds of Hz, the 8580 closed at 0 and open to about
// 12-15 kHz), the 6581's outputs facing against the voices past it and its
// cutoff lowered by silent voices routed beside a sounding one, its
// band-pass carrying some of the low-pass (all as measured through the
// peer), a volume-register sample loud on the 6581 and faint on the 8580,
// each model's volume steps, combined waveforms' harmonics, the
// resampler's stop band, and a render that does not depend on the sizes of
// the blocks it is filled in.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "sid/chip.h"

namespace zirpel {
namespace {

constexpr std::uint32_t kClock = 985248;
constexpr std::uint32_t kRate = 44100;

// The amplitude of the component at hz in x (a Hann-windowed DFT bin).
double amplitude_at(const std::vector<std::int16_t>& x, double hz) {
    double re = 0.0, im = 0.0, wsum = 0.0;
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
        re += w * x[i] * std::cos(phase);
        im += w * x[i] * std::sin(phase);
        wsum += w;
    }
    return 2.0 * std::hypot(re, im) / wsum;
}

double db(double ratio) {
    return 20.0 * std::log10(ratio);
}

struct Setting {
    std::uint8_t reg, value;
};

// Renders `seconds` of the chip after writing `writes` at cycle 0, the first
// half second left out.
std::vector<std::int16_t> render(ChipModel model, const std::vector<Setting>& writes,
                                 double seconds = 1.5) {
    SidChip chip;
    chip_reset(chip, model, kClock, kRate);
    for (const Setting& s : writes) chip_queue_write(chip, 0, s.reg, s.value);
    std::vector<std::int16_t> skip(kRate / 2);
    chip_fill(chip, 0, skip.data(), static_cast<std::uint32_t>(skip.size()));
    std::vector<std::int16_t> out(static_cast<std::size_t>((seconds - 0.5) * kRate));
    chip_fill(chip, 0, out.data(), static_cast<std::uint32_t>(out.size()));
    return out;
}

// Voice 1's triangle at hz, at full level, through the filter (mode bits
// 0x10 low-, 0x20 band-, 0x40 high-pass) at register fc, or past it.
std::vector<Setting> triangle(double hz, bool filtered, int fc, std::uint8_t mode) {
    const auto freq = static_cast<std::uint32_t>(std::lround(hz * 16777216.0 / kClock));
    return {{24, static_cast<std::uint8_t>(mode | 0x0F)},
            {23, static_cast<std::uint8_t>(filtered ? 0x01 : 0x00)},
            {21, static_cast<std::uint8_t>(fc & 7)},
            {22, static_cast<std::uint8_t>(fc >> 3)},
            {5, 0x00},
            {6, 0xF0},
            {0, static_cast<std::uint8_t>(freq)},
            {1, static_cast<std::uint8_t>(freq >> 8)},
            {4, 0x11}};
}

// The filter's gain at hz in dB: the tone through it against the tone past it.
double filter_gain_db(ChipModel model, int fc, std::uint8_t mode, double hz) {
    const double through = amplitude_at(render(model, triangle(hz, true, fc, mode)), hz);
    const double past = amplitude_at(render(model, triangle(hz, false, fc, mode)), hz);
    return db(through / past);
}

TEST(ChipFilter, LowAndHighPassFall12DbAnOctaveAndBandPass6) {
    struct Case {
        ChipModel model;
        int fc;
        std::uint8_t mode;
        double near_hz, far_hz;  // an octave apart, both well away from the cutoff
        double slope_db;
    };
    // Low- and band-pass on the 8580 at register 64 (about 450 Hz), high- and
    // band-pass at 1024 (about 7 kHz) on both, with tones the oscillator
    // makes (up to 3.8 kHz).
    const Case cases[] = {
        {ChipModel::Mos8580, 64, 0x10, 1800, 3600, -12},
        {ChipModel::Mos8580, 64, 0x20, 1800, 3600, -6},
        {ChipModel::Mos8580, 1024, 0x40, 900, 450, -12},
        {ChipModel::Mos6581, 1024, 0x40, 1200, 600, -12},
        {ChipModel::Mos8580, 1024, 0x20, 900, 450, -6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.model == ChipModel::Mos6581 ? "6581" : "8580")
                                        << " fc " << c.fc << " mode " << int{c.mode});
        const double near = filter_gain_db(c.model, c.fc, c.mode, c.near_hz);
        const double far = filter_gain_db(c.model, c.fc, c.mode, c.far_hz);
        EXPECT_NEAR(far - near, c.slope_db, 2.0) << near << " dB, then " << far << " dB";
    }
}

// Where each model's low-pass lets a tone through: the 6581 never closes
// below some hundreds of Hz (a 100 Hz tone passes at register 0, a 3.2 kHz
// tone is 25 dB down there) and is open past 3 kHz from register 1024; the
// 8580 is shut at 0, and its cutoff climbs to 12-15 kHz at 2047, where its
// high-pass holds a 3.6 kHz tone 21-25 dB down ((3.6 / 15)^2 to (3.6 / 12)^2).
TEST(ChipFilter, EachModelsCutoffRange) {
    EXPECT_GT(filter_gain_db(ChipModel::Mos6581, 0, 0x10, 100), -6.0);
    EXPECT_LT(filter_gain_db(ChipModel::Mos6581, 0, 0x10, 3200), -25.0);
    EXPECT_GT(filter_gain_db(ChipModel::Mos6581, 1024, 0x10, 3000), -3.0);
    EXPECT_LT(filter_gain_db(ChipModel::Mos8580, 0, 0x10, 200), -40.0);
    EXPECT_GT(filter_gain_db(ChipModel::Mos8580, 2047, 0x10, 3600), -1.0);
    const double high = filter_gain_db(ChipModel::Mos8580, 2047, 0x40, 3600);
    EXPECT_GT(high, -26.0);
    EXPECT_LT(high, -20.0);
}

// The 8580's cutoff climbs on a straight line from its closed end, about 7 Hz
// a register step (measured through the peer: 450 Hz at 64, 906 at 128, 1785
// at 256): at register 16 near 110 Hz, at 32 near 225 Hz. A tone an octave or
// more below passes (within 3 dB), a tone two octaves above is 18 dB down or
// more (12 dB an octave).
TEST(ChipFilter, The8580sCutoffIsALineFromItsClosedEnd) {
    struct Case {
        int fc;
        double hz;
        bool passes;
    };
    constexpr Case kCases[] = {
        {16, 40, true}, {16, 450, false}, {32, 100, true}, {32, 900, false}, {48, 160, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "register " << c.fc << ", " << c.hz << " Hz");
        const double gain = filter_gain_db(ChipModel::Mos8580, c.fc, 0x10, c.hz);
        if (c.passes) {
            EXPECT_GT(gain, -3.0);
        } else {
            EXPECT_LT(gain, -18.0);
        }
    }
}

// Resonance peaks the low-pass at its cutoff: at 15 the 8580's gain there
// stands about 11 dB (Q 2.5) above that at resonance 0 (Q 0.71).
TEST(ChipFilter, ResonancePeaksTheCutoff) {
    auto at_cutoff = [](int res) {
        std::vector<Setting> w = triangle(1785, true, 256, 0x10);
        w[1].value = static_cast<std::uint8_t>(res << 4 | 0x01);
        const double through = amplitude_at(render(ChipModel::Mos8580, w), 1785);
        const double past =
            amplitude_at(render(ChipModel::Mos8580, triangle(1785, false, 256, 0x10)), 1785);
        return db(through / past);
    };
    EXPECT_NEAR(at_cutoff(15) - at_cutoff(0), db(2.5 / 0.707), 2.0);
}

// Each model's filter outputs face against the voices past it: a 200 Hz
// triangle through the low-pass wide open comes out turned over against the
// same triangle past the filter. Measured through the peer
// (scripts/chip-probes.py polarity): on the 6581 a pulse's skew of -1.14
// past the filter is +1.14 through the low-pass, and its gate's step of
// +2,622 is -2,027; on the 8580 the skew of -1.15 is +1.15 and the step
// of +436 is -381.
TEST(ChipFilter, EachModelsOutputsFaceAgainstTheVoicesPastIt) {
    for (const ChipModel model : {ChipModel::Mos6581, ChipModel::Mos8580}) {
        SCOPED_TRACE(model == ChipModel::Mos6581 ? "6581" : "8580");
        const std::vector<std::int16_t> through = render(model, triangle(200, true, 2047, 0x10));
        const std::vector<std::int16_t> past = render(model, triangle(200, false, 2047, 0x10));
        ASSERT_EQ(through.size(), past.size());
        double mean_t = 0.0, mean_p = 0.0;
        for (std::size_t i = 0; i < past.size(); ++i) {
            mean_t += through[i];
            mean_p += past[i];
        }
        mean_t /= static_cast<double>(past.size());
        mean_p /= static_cast<double>(past.size());
        double tp = 0.0, tt = 0.0, pp = 0.0;
        for (std::size_t i = 0; i < past.size(); ++i) {
            tp += (through[i] - mean_t) * (past[i] - mean_p);
            tt += (through[i] - mean_t) * (through[i] - mean_t);
            pp += (past[i] - mean_p) * (past[i] - mean_p);
        }
        EXPECT_LT(tp / std::sqrt(tt * pp), -0.9);
    }
}

// Silent voices routed into the 6581's filter beside a sounding one lower
// its cutoff and Q. The figures are the peer's, measured with noise on voice
// 1 through the low-pass with voices 2 and 3 silent and routed or not
// (scripts/chip-probes.py drive, 1:15 against 1:15:7), fitted with a
// two-pole low-pass (f0 Hz, Q) alone and with both routed: at register 512
// 2,189 / 0.397 against 1,470 / 0.234, which puts 3 kHz 8.3 dB lower; at
// 640 3,965 / 0.493 against 2,738 / 0.334, 3.8 kHz 6.8 dB lower; at 768
// 5,991 / 0.567 against 4,439 / 0.431, 3.8 kHz 4.0 dB lower. (The triangle
// goes up to 3.9 kHz.)
TEST(ChipFilter, SilentVoicesRoutedBesideLowerThe6581sCutoff) {
    struct Case {
        int fc;
        double hz;
        double drop_db;
    };
    for (const Case& c : {Case{512, 3000, -8.3}, Case{640, 3800, -6.8}, Case{768, 3800, -4.0}}) {
        SCOPED_TRACE(c.fc);
        auto gain = [&](std::uint8_t routing) {
            std::vector<Setting> w = triangle(c.hz, true, c.fc, 0x10);
            w[1].value = routing;
            const double through = amplitude_at(render(ChipModel::Mos6581, w), c.hz);
            const double past =
                amplitude_at(render(ChipModel::Mos6581, triangle(c.hz, false, c.fc, 0x10)), c.hz);
            return db(through / past);
        };
        EXPECT_NEAR(gain(0x07) - gain(0x01), c.drop_db, 1.5);
    }
}

// The 6581's band-pass carries a share of the low-pass, facing as the
// voice past the filter does. Measured through the peer
// (scripts/chip-probes.py leak): a triangle through the band-pass wide open
// beside the same triangle past it sums to 0.580 of the two past it (0.500
// were the band-pass alone, far above the tone); noise through it stands
// 17 dB below the noise past it from 100 Hz to 1 kHz at register 2047.
TEST(ChipFilter, The6581sBandPassCarriesSomeOfTheLowPass) {
    auto two_triangles = [](std::uint8_t routing) {
        std::vector<Setting> w = triangle(110, true, 2047, 0x20);
        w[1].value = routing;
        for (const Setting& s : triangle(110, false, 2047, 0x20)) {
            if (s.reg <= 6) w.push_back({static_cast<std::uint8_t>(s.reg + 7), s.value});
        }
        return render(ChipModel::Mos6581, w);
    };
    auto rms = [](const std::vector<std::int16_t>& x) {
        double mean = 0.0, sq = 0.0;
        for (std::int16_t v : x) mean += v;
        mean /= static_cast<double>(x.size());
        for (std::int16_t v : x) sq += (v - mean) * (v - mean);
        return std::sqrt(sq / static_cast<double>(x.size()));
    };
    EXPECT_NEAR(rms(two_triangles(0x01)) / rms(two_triangles(0x00)), 0.580, 0.02);
    EXPECT_NEAR(filter_gain_db(ChipModel::Mos6581, 2047, 0x20, 200), -17.0, 1.5);
}

// A sample played through the volume register with every voice silent:
// volume 0 and 15 in turn, 2,000 times a second. On the 6581 it is louder
// than a full sawtooth, on the 8580 four times fainter than that or more,
// against the same sawtooth.
TEST(ChipMixer, VolumeRegisterSamplesSoundOnThe6581) {
    const std::int64_t half = kClock / 2000;
    const double toggle_hz = static_cast<double>(kClock) / static_cast<double>(2 * half);
    double relative[2] = {0.0, 0.0};
    for (ChipModel model : {ChipModel::Mos6581, ChipModel::Mos8580}) {
        SidChip chip;
        chip_reset(chip, model, kClock, kRate);
        std::vector<std::int16_t> digi(kRate);
        for (std::int64_t k = 0; k < 2000; ++k) {
            chip_queue_write(chip, k * half, 24, (k & 1) ? 0x00 : 0x0F);
        }
        chip_fill(chip, 0, digi.data(), kRate);
        // A full sawtooth at 1 kHz for scale.
        std::vector<Setting> saw = triangle(1000, false, 0, 0);
        saw.back().value = 0x21;
        const double freq = 1000.0 * 16777216.0 / kClock;
        const double saw_hz = std::round(freq) * kClock / 16777216.0;
        const double saw_swing = amplitude_at(render(model, saw), saw_hz);
        const double digi_swing = amplitude_at(digi, toggle_hz);
        relative[model == ChipModel::Mos6581 ? 0 : 1] = digi_swing / saw_swing;
    }
    EXPECT_GT(relative[0], 1.0);
    EXPECT_GT(relative[1], 0.0);
    EXPECT_LT(relative[1], 0.25 * relative[0]) << relative[1] << " against " << relative[0];
}

// The volume stage. The 6581's does not divide by 15 evenly: its low volumes
// stand above vol / 15, for a voice and for the DC level that volume-register
// samples play through alike. The expected levels are the peer emulation's,
// measured through our probe tunes (scripts/chip-probes.py mixer, and the
// same volume-register square of 0 and vol as here, each against 15): one
// triangle at vol 8 0.570 and at vol 1 0.078 of its level at 15; the DC
// step at vol 8 0.579, at vol 1 0.079. The model has one table for both (the
// voice's levels), so the DC steps are allowed the 2.5 % by which the
// peer's stand above them; vol / 15 (0.533 and 0.067) is 8 and 16 % off.
// The 8580's steps are even, vol / 15.
struct VolumeCase {
    ChipModel model;
    bool digi;  // the DC level's step through the volume register, or a voice
    int volume;
    double level;  // against volume 15
};

double level_at_volume(ChipModel model, bool digi, int volume) {
    if (digi) {
        // Volume 0 and `volume` in turn, 2,000 times a second, the voices silent.
        const std::int64_t half = kClock / 2000;
        const double toggle_hz = static_cast<double>(kClock) / static_cast<double>(2 * half);
        SidChip chip;
        chip_reset(chip, model, kClock, kRate);
        std::vector<std::int16_t> out(kRate);
        for (std::int64_t k = 0; k < 2000; ++k) {
            chip_queue_write(chip, k * half, 24, static_cast<std::uint8_t>((k & 1) ? 0 : volume));
        }
        chip_fill(chip, 0, out.data(), kRate);
        return amplitude_at(out, toggle_hz);
    }
    std::vector<Setting> tone = triangle(440, false, 0, 0);
    tone.front().value = static_cast<std::uint8_t>(volume);
    const double freq = std::round(440.0 * 16777216.0 / kClock);
    return amplitude_at(render(model, tone), freq * kClock / 16777216.0);
}

TEST(ChipMixer, VolumeStepsAsEachModelsVolumeStageGivesThem) {
    const VolumeCase cases[] = {
        {ChipModel::Mos6581, false, 8, 0.570},    {ChipModel::Mos6581, false, 1, 0.078},
        {ChipModel::Mos6581, true, 8, 0.579},     {ChipModel::Mos6581, true, 1, 0.079},
        {ChipModel::Mos8580, false, 8, 8 / 15.0}, {ChipModel::Mos8580, true, 4, 4 / 15.0},
    };
    for (const VolumeCase& c : cases) {
        const double ratio =
            level_at_volume(c.model, c.digi, c.volume) / level_at_volume(c.model, c.digi, 15);
        EXPECT_NEAR(ratio, c.level, 0.025 * c.level + 0.001)
            << (c.model == ChipModel::Mos6581 ? "6581" : "8580") << (c.digi ? " DC step" : " voice")
            << " at volume " << c.volume;
    }
}

// Combined waveforms: the harmonics of one voice's mixture as the peer
// emulation gives them, measured through our probe tune
// (scripts/chip-probes.py waves: one voice at frequency 0x40, pulse width
// 0x800, folded over its period), in dB against the second harmonic (the
// first stands close to the board's high-pass at that frequency). Here at 16
// times the frequency, where the shape is the same and the high-pass far
// below. The 6581's triangle with pulse is a burst of falling steps after the
// triangle's peak; the 8580's triangle with sawtooth and sawtooth with pulse
// are broad and loud.
TEST(ChipWaves, CombinedWaveformsHaveTheMeasuredHarmonics) {
    struct Harmonic {
        int n;
        double db;  // against the second
    };
    struct Mixture {
        ChipModel model;
        std::uint8_t control;
        std::vector<Harmonic> measured;
    };
    const Mixture mixtures[] = {
        {ChipModel::Mos6581,
         0x51,
         {{3, -1.8},
          {4, -2.8},
          {5, -4.5},
          {6, -7.0},
          {8, -5.1},
          {9, -5.9},
          {10, -9.7},
          {11, -14.1},
          {12, -13.3}}},
        {ChipModel::Mos8580,
         0x31,
         {{3, -0.7}, {4, -0.7}, {5, -1.5}, {6, -1.9}, {7, -3.0}, {8, -3.8}, {9, -5.1}, {10, -6.5}}},
        {ChipModel::Mos8580,
         0x61,
         {{3, -4.5}, {4, -6.9}, {5, -9.3}, {6, -17.2}, {7, -12.1}, {8, -8.6}, {9, -10.5}}},
    };
    for (const Mixture& m : mixtures) {
        std::vector<Setting> tone = triangle(0, false, 0, 0);
        for (Setting& s : tone) {
            if (s.reg == 0) s.value = 0x00;
            if (s.reg == 1) s.value = 0x04;  // 0x0400: 58.7 Hz
            if (s.reg == 4) s.value = m.control;
        }
        tone.insert(tone.begin(), {{2, 0x00}, {3, 0x08}});  // width 0x800
        const std::vector<std::int16_t> x = render(m.model, tone, 2.5);
        const double f0 = 0x0400 * static_cast<double>(kClock) / 16777216.0;
        const double second = amplitude_at(x, 2 * f0);
        for (const Harmonic& h : m.measured) {
            EXPECT_NEAR(db(amplitude_at(x, h.n * f0) / second), h.db, 2.0)
                << (m.model == ChipModel::Mos6581 ? "6581" : "8580") << " control 0x" << std::hex
                << int{m.control} << std::dec << ", harmonic " << h.n;
        }
    }
}

// The resampler: tones at the run rate above 24.1 kHz, which would fold
// below 20 kHz at 44.1 kHz, are 75 dB down or more; tones in the band pass
// within 0.1 dB.
TEST(ChipResampler, NothingAbove24kHzFoldsIntoTheBand) {
    const double run_rate = static_cast<double>(kClock) / kChipStep;
    for (double hz : {1000.0, 15000.0, 19500.0, 25000.0, 30000.0, 40000.0, 60000.0}) {
        SCOPED_TRACE(hz);
        ChipResampler r;
        r.kernel = resampler_kernel(run_rate, kRate);
        std::vector<std::int16_t> out;
        const double scale = 20000.0;
        std::int64_t pushed = 0;
        for (std::int64_t j = 0; j < kRate; ++j) {
            const std::int64_t num = j * kClock;
            const std::int64_t per_run = static_cast<std::int64_t>(kRate) * kChipStep;
            const std::int64_t whole = num / per_run;
            while (pushed < whole) {
                resampler_push(r, static_cast<float>(scale * std::sin(2.0 * std::numbers::pi * hz *
                                                                      pushed / run_rate)));
                ++pushed;
            }
            const double frac = static_cast<double>(num % per_run) / static_cast<double>(per_run);
            out.push_back(static_cast<std::int16_t>(
                std::lrint(resampler_at(r, whole - kResamplerTaps / 2 - 1, frac))));
        }
        out.erase(out.begin(), out.begin() + 1000);
        const double folded = hz > kRate / 2.0 ? kRate - hz : hz;
        const double gain = db(amplitude_at(out, folded) / scale);
        if (hz < 20000) {
            EXPECT_NEAR(gain, 0.0, 0.1);
        } else {
            EXPECT_LT(gain, -75.0);
        }
    }
}

// The chip's own high tones: a sawtooth at 3,368 Hz has harmonics up to the
// chip's clock; those near multiples of the run rate (clock / 8) would fold
// into the band at k f0 - m x 123,156 Hz. The triangular kernel of the runs
// and the resampler hold every such fold 45 dB below the fundamental.
TEST(ChipResampler, ASawtoothsHighHarmonicsDoNotFoldIntoTheBand) {
    std::vector<Setting> saw = triangle(0, false, 0, 0);
    saw[6].value = 0x00;
    saw[7].value = 0xE0;  // 0xE000: 3,368 Hz
    saw.back().value = 0x21;
    const std::vector<std::int16_t> x = render(ChipModel::Mos8580, saw, 1.5);
    const double f0 = 0xE000 * static_cast<double>(kClock) / 16777216.0;
    const double run_rate = static_cast<double>(kClock) / kChipStep;
    const double fundamental = amplitude_at(x, f0);
    double worst = 0.0, worst_hz = 0.0;
    for (int k = 2; k * f0 < kClock / 2.0; ++k) {
        for (int m = 1; m <= 4; ++m) {
            const double folded = std::abs(k * f0 - m * run_rate);
            // Folds that land on a harmonic of their own cannot be told apart.
            const double nearest = std::round(folded / f0) * f0;
            if (folded > 20000.0 || folded < 50.0 || std::abs(folded - nearest) < 20.0) continue;
            const double a = amplitude_at(x, folded);
            if (a > worst) {
                worst = a;
                worst_hz = folded;
            }
        }
    }
    EXPECT_LT(db(worst / fundamental), -45.0) << "at " << worst_hz << " Hz";
}

// The same writes give the same samples however the output is cut into
// blocks.
TEST(ChipFill, BlocksOfAnySizeGiveTheSameSamples) {
    auto play = [](std::uint32_t block) {
        SidChip chip;
        chip_reset(chip, ChipModel::Mos6581, kClock, kRate);
        const std::vector<Setting> w = triangle(440, true, 600, 0x30);
        for (const Setting& s : w) chip_queue_write(chip, 100, s.reg, s.value);
        for (int k = 0; k < 40; ++k)
            chip_queue_write(chip, 5000 + k * 7919, 24, k & 1 ? 0x3F : 0x38);
        chip_queue_write(chip, 200000, 4, 0x40);
        std::vector<std::int16_t> out(kRate / 2);
        for (std::uint32_t at = 0; at < out.size(); at += block) {
            const auto n =
                std::min<std::uint32_t>(block, static_cast<std::uint32_t>(out.size()) - at);
            chip_fill(chip, 0, out.data() + at, n);
        }
        return out;
    };
    const std::vector<std::int16_t> whole = play(kRate / 2);
    for (std::uint32_t block : {1u, 7u, 64u, 882u}) EXPECT_EQ(play(block), whole) << block;
}

}  // namespace
}  // namespace zirpel

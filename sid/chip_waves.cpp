// The combined waveforms of the SID chip.
//
// With more than one of triangle, sawtooth and pulse selected, the
// waveform generators' outputs are wired together at the DAC's inputs: a
// low bit of one waveform drags the same bit of the others low (hence the
// bitwise AND as the first approximation), and through the chip's resistive
// output stages it also drags down the bits next to it, more so the nearer
// they are. Sampled chip output shows what that gives: the 6581's sawtooth
// plus triangle is a row of narrow spikes just below each wrap, the
// 8580's the same spikes broader and louder; triangle with pulse speaks only
// near the triangle's peak.
//
// The model, per output bit i that the AND leaves high:
//
//     pull_i = sum over bits j != i that the AND leaves low of
//              weight(j - i),  weight(d) = (d > 0 ? up : down) x decay^(|d| - 1)
//
// and the bit stays high while pull_i < threshold. The threshold and the
// distance weights are one set per model and mixture (the pulse generator's
// drivers, stiffer or weaker than the others, show in them), fitted so that
// each mixture's shape over a period follows the sampled output of one voice
// at a low frequency (scripts/chip-probes.py waves, then fit): the 6581's
// sawtooth with pulse silent (a threshold below any pull: even all twelve
// bits high come out low), with triangle as well all but silent; its
// triangle with pulse a burst of falling steps after the triangle's peak,
// its triangle with sawtooth a row of spikes; the 8580's mixtures broader and
// louder, their rms at 0.44 to 1.08 of a sawtooth's (the peer's at 0.63 to
// 1.08: the shape is what the fit follows, not the level).
#include <cmath>
#include <memory>
#include <vector>

#include "sid/chip_voice.h"

namespace zirpel {

namespace {

// One mixture's figures.
struct CombineParams {
    double threshold;
    double decay;
    double up;    // bits above pulling down a bit
    double down;  // bits below
};

// Per chip model ([0] 6581, [1] 8580) and mixture (tri+saw, tri+pulse,
// saw+pulse, tri+saw+pulse), fitted to the peer's renders of one voice at a
// low frequency (scripts/chip-probes.py waves, then fit: the shape over a
// period, at the phase where it fits best). The rms error over a period
// against the figures the mixtures shared before (one set of weights per
// model): the 6581's tri+saw 268 -> 176 (of 232), tri+pulse 714 -> 251 (of
// 1,157); the 8580's tri+saw 590 -> 265 (of 611), tri+pulse 275 -> 169 (of
// 736), saw+pulse 404 -> 213 (of 919), all three 462 -> 338 (of 543). The
// 6581's sawtooth with pulse is silent, with triangle as well all but
// silent: those two keep their figures.
constexpr CombineParams kModelParams[2][4] = {
    {{2.898, 0.866, 1.003, 1.031},
     {1.317, 0.820, 0.572, 0.597},
     {-1.0, 0.55, 1.0, 0.75},
     {0.01, 0.55, 1.0, 0.75}},
    {{1.006, 0.620, 1.294, 0.501},
     {1.715, 0.682, 1.501, 1.074},
     {1.101, 0.692, 0.688, 0.703},
     {3.010, 0.751, 1.039, 1.031}},
};

// The pull of a low bit at distance d (1..11) above or below.
struct Weights {
    double up[12], down[12];
};
Weights weights_of(const CombineParams& p) {
    Weights w{};
    for (int d = 1; d < 12; ++d) {
        w.up[d] = p.up * std::pow(p.decay, d - 1);
        w.down[d] = p.down * std::pow(p.decay, d - 1);
    }
    return w;
}

std::uint16_t combine(double threshold, const Weights& w, std::uint16_t anded) {
    std::uint16_t out = 0;
    for (int i = 0; i < 12; ++i) {
        if (((anded >> i) & 1) == 0) continue;
        double pull = 0.0;
        for (int j = 0; j < 12; ++j) {
            if (j == i || ((anded >> j) & 1) != 0) continue;
            pull += j > i ? w.up[j - i] : w.down[i - j];
        }
        if (pull < threshold) out = static_cast<std::uint16_t>(out | (1u << i));
    }
    return out;
}

std::unique_ptr<ChipWaveTables> make_tables(ChipModel model) {
    auto t = std::make_unique<ChipWaveTables>();
    // The model depends on the ANDed bits alone: one pass over the 4,096
    // values with pulse and without.
    const int m = model == ChipModel::Mos6581 ? 0 : 1;
    std::vector<std::uint16_t> by_mixture[4];
    for (int k = 0; k < 4; ++k) {
        const Weights w = weights_of(kModelParams[m][k]);
        by_mixture[k].resize(4096);
        for (int a = 0; a < 4096; ++a) {
            by_mixture[k][a] =
                combine(kModelParams[m][k].threshold, w, static_cast<std::uint16_t>(a));
        }
    }
    for (int index = 0; index < 16384; ++index) {
        const auto acc_top = static_cast<std::uint32_t>(index & 0x1FFF) << 11;  // bits 23-11
        const bool flip = (index & 0x2000) != 0;
        const auto saw = static_cast<std::uint16_t>(acc_top >> 12);
        std::uint32_t tri = (acc_top >> 11) & chip::kWaveMax;
        if (((acc_top & chip::kAccMsb) != 0) != flip) tri ^= chip::kWaveMax;
        const auto tri12 = static_cast<std::uint16_t>(tri);
        t->combined[0][index] = by_mixture[0][saw & tri12];
        t->combined[1][index] = by_mixture[1][tri12];
        t->combined[2][index] = by_mixture[2][saw];
        t->combined[3][index] = by_mixture[3][saw & tri12];
    }
    return t;
}

}  // namespace

std::uint16_t chip_combined(ChipModel model, std::uint8_t sel, std::uint16_t saw,
                            std::uint16_t tri) {
    using namespace chip;
    std::uint16_t anded = kWaveMax;
    if (sel & kSelTriangle) anded &= tri;
    if (sel & kSelSawtooth) anded &= saw;
    const int n =
        ((sel & kSelTriangle) != 0) + ((sel & kSelSawtooth) != 0) + ((sel & kSelPulse) != 0);
    if (n < 2) return anded;
    const int m = model == ChipModel::Mos6581 ? 0 : 1;
    const CombineParams& p = kModelParams[m][chip_mixture(sel & 7)];
    return combine(p.threshold, weights_of(p), anded);
}

const ChipWaveTables& chip_wave_tables(ChipModel model) {
    if (model == ChipModel::Mos6581) {
        static const std::unique_ptr<ChipWaveTables> old = make_tables(ChipModel::Mos6581);
        return *old;
    }
    static const std::unique_ptr<ChipWaveTables> fresh = make_tables(ChipModel::Mos8580);
    return *fresh;
}

}  // namespace zirpel

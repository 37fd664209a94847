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
// and the bit stays high while pull_i < threshold. The pulse generator's
// drivers are stiffer: with pulse selected (and high) the pull is scaled by
// pulse_stiffness < 1. The four parameters per chip model (kModelParams) are
// fitted to the sampled output of one voice per mixture at a low frequency.
#include <cmath>
#include <memory>
#include <vector>

#include "sid/chip_voice.h"

namespace zirpel {

namespace {

struct CombineParams {
    double threshold;
    double decay;
    double up;    // bits above pulling down a bit
    double down;  // bits below
    double pulse_stiffness;
};

// Fitted per chip model: [0] 6581, [1] 8580.
constexpr CombineParams kModelParams[2] = {
    {.threshold = 0.88, .decay = 0.55, .up = 1.0, .down = 0.75, .pulse_stiffness = 0.75},
    {.threshold = 1.30, .decay = 0.50, .up = 1.0, .down = 0.60, .pulse_stiffness = 0.85},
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

std::uint16_t combine(const CombineParams& p, const Weights& w, std::uint16_t anded,
                      bool with_pulse) {
    const double scale = with_pulse ? p.pulse_stiffness : 1.0;
    std::uint16_t out = 0;
    for (int i = 0; i < 12; ++i) {
        if (((anded >> i) & 1) == 0) continue;
        double pull = 0.0;
        for (int j = 0; j < 12; ++j) {
            if (j == i || ((anded >> j) & 1) != 0) continue;
            pull += j > i ? w.up[j - i] : w.down[i - j];
        }
        if (pull * scale < p.threshold) out = static_cast<std::uint16_t>(out | (1u << i));
    }
    return out;
}

std::unique_ptr<ChipWaveTables> make_tables(ChipModel model) {
    auto t = std::make_unique<ChipWaveTables>();
    // The model depends on the ANDed bits alone: one pass over the 4,096
    // values with pulse and without.
    const int m = model == ChipModel::Mos6581 ? 0 : 1;
    const Weights w = weights_of(kModelParams[m]);
    std::vector<std::uint16_t> plain(4096), pulsed(4096);
    for (int a = 0; a < 4096; ++a) {
        plain[a] = combine(kModelParams[m], w, static_cast<std::uint16_t>(a), false);
        pulsed[a] = combine(kModelParams[m], w, static_cast<std::uint16_t>(a), true);
    }
    for (int index = 0; index < 16384; ++index) {
        const auto acc_top = static_cast<std::uint32_t>(index & 0x1FFF) << 11;  // bits 23-11
        const bool flip = (index & 0x2000) != 0;
        const auto saw = static_cast<std::uint16_t>(acc_top >> 12);
        std::uint32_t tri = (acc_top >> 11) & chip::kWaveMax;
        if (((acc_top & chip::kAccMsb) != 0) != flip) tri ^= chip::kWaveMax;
        const auto tri12 = static_cast<std::uint16_t>(tri);
        t->combined[0][index] = plain[saw & tri12];
        t->combined[1][index] = pulsed[tri12];
        t->combined[2][index] = pulsed[saw];
        t->combined[3][index] = pulsed[saw & tri12];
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
    static const Weights kWeights[2] = {weights_of(kModelParams[0]), weights_of(kModelParams[1])};
    return combine(kModelParams[m], kWeights[m], anded, (sel & kSelPulse) != 0);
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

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
#include <array>
#include <cmath>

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

std::uint16_t combine(const CombineParams& p, std::uint16_t anded, bool with_pulse) {
    double weight[12];
    const double scale = with_pulse ? p.pulse_stiffness : 1.0;
    std::uint16_t out = 0;
    for (int i = 0; i < 12; ++i) {
        if (((anded >> i) & 1) == 0) continue;
        double pull = 0.0;
        for (int j = 0; j < 12; ++j) {
            if (j == i || ((anded >> j) & 1) != 0) continue;
            const int d = j - i;
            const int distance = d > 0 ? d : -d;
            weight[0] = (d > 0 ? p.up : p.down) * std::pow(p.decay, distance - 1);
            pull += weight[0];
        }
        if (pull * scale < p.threshold) out = static_cast<std::uint16_t>(out | (1u << i));
    }
    return out;
}

ChipWaveTables make_tables() {
    ChipWaveTables t{};
    for (int m = 0; m < 2; ++m) {
        for (int index = 0; index < 8192; ++index) {
            const auto acc_top = static_cast<std::uint32_t>(index) << 11;  // bits 23-11
            const auto saw = static_cast<std::uint16_t>(acc_top >> 12);
            std::uint32_t tri = (acc_top >> 11) & chip::kWaveMax;
            if (acc_top & chip::kAccMsb) tri ^= chip::kWaveMax;
            const auto tri12 = static_cast<std::uint16_t>(tri);
            const auto model = m == 0 ? ChipModel::Mos6581 : ChipModel::Mos8580;
            using namespace chip;
            t.combined[m][0][index] = chip_combined(model, kSelTriangle | kSelSawtooth, saw, tri12);
            t.combined[m][1][index] = chip_combined(model, kSelTriangle | kSelPulse, saw, tri12);
            t.combined[m][2][index] = chip_combined(model, kSelSawtooth | kSelPulse, saw, tri12);
            t.combined[m][3][index] =
                chip_combined(model, kSelTriangle | kSelSawtooth | kSelPulse, saw, tri12);
        }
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
    const CombineParams& p = kModelParams[model == ChipModel::Mos6581 ? 0 : 1];
    return combine(p, anded, (sel & kSelPulse) != 0);
}

const ChipWaveTables& chip_wave_tables() {
    static const ChipWaveTables tables = make_tables();
    return tables;
}

}  // namespace zirpel

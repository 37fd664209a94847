// The synthesiser's filter and output stage: its state and its step by one
// sample, written once here for the sample-by-sample reference and the block
// renderer alike.
//
// Per sample:
//   The voices routed through the filter feed a state-variable filter,
//     hp = in - damping x bp - lp;  bp += cutoff x hp;  lp += cutoff x bp,
//   whose selected outputs are mixed with the direct voices and scaled by
//   the master volume into x (truncated, low 16 bits kept).
//   x then passes a fixed two-pole low-pass,
//     level += 0.8 x delta;  delta = 0.1 x delta - 0.8 x (x + level),
//   which inverts the signal (gain -1 at 0 Hz), delays it by one sample and
//   rolls off towards half the sample rate. Its level is the sample, again
//   truncated and wrapped to 16 bits.
//
// The doubles are IEEE binary64 taken in exactly this order (the build
// forbids contraction into fused multiply-adds), so every machine gives the
// same samples.
#pragma once

#include <cstdint>

namespace zirpel {

struct FilterState {
    // Latched.
    double cutoff;
    std::uint8_t lp_on;
    std::uint8_t bp_on;
    std::uint8_t hp_on;
    std::uint8_t voice3_on;
    double volume_gain;
    double damping;
    // Running.
    double hp;
    double bp;
    double lp;
    double out_level;  // the output stage; never reset
    double out_delta;
};

// Double to integer by truncation toward zero, keeping the low 16 bits: no
// clipping, a value past the 16-bit range wraps around.
inline std::int16_t truncate_wrap16(double value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int64_t>(value)));
}

namespace synth_detail {

// The fixed output stage's coefficients.
inline constexpr double kStageLevelGain = 0.8;  // delta into level
inline constexpr double kStageDeltaKeep = 0.1;  // delta carried to the next sample
inline constexpr double kStageFeedback = 0.8;   // x + level back into delta

// One sample of the filter and output stage. filter_in and direct_sum are
// the sums of the voices' outputs routed through the filter and past it:
// whole numbers, which the block renderer hands over as integers.
[[gnu::always_inline]] inline std::int16_t filter_sample(FilterState& f, double filter_in,
                                                         double direct_sum) {
    f.hp = filter_in - f.damping * f.bp - f.lp;
    f.bp = f.bp + f.cutoff * f.hp;
    f.lp = f.lp + f.cutoff * f.bp;

    double mix = 0.0;
    if (f.lp_on) mix += f.lp;
    if (f.bp_on) mix += f.bp;
    if (f.hp_on) mix += f.hp;

    f.out_level = f.out_level + kStageLevelGain * f.out_delta;
    const std::int16_t x = truncate_wrap16((mix + direct_sum) * f.volume_gain);
    f.out_delta = kStageDeltaKeep * f.out_delta - kStageFeedback * (x + f.out_level);
    return truncate_wrap16(f.out_level);
}

}  // namespace synth_detail
}  // namespace zirpel

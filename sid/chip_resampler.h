// The chip's resampler: from the run rate (clock / kChipStep, 123,156 Hz on
// a PAL machine) to the output rate, through a windowed-sinc polyphase FIR.
//
// The kernel is a sinc with its cutoff at kResamplerCutoffHz, under a Kaiser
// window (beta kResamplerBeta) of kResamplerTaps taps at the run rate: flat
// to 19.5 kHz, and from 24.1 kHz on down by 80 dB or more, so that nothing of
// the chip's signal folds into the band below 20 kHz at 44.1 kHz (nor at
// 48 kHz). kResamplerPhases phases of it are tabled; a sample between two
// phases takes both and interpolates linearly.
//
//   run values  ... x[i-2] x[i-1] x[i] ...   (a ring, each value stored twice
//                                             so that a window is contiguous)
//   sample j    sum_k h_phase[k] x[base + k], its centre kResamplerTaps / 2 + 1
//                                             runs behind the newest value
#pragma once

#include <cstdint>

namespace zirpel {

inline constexpr int kResamplerTaps = 128;
inline constexpr int kResamplerPhases = 256;
inline constexpr double kResamplerCutoffHz = 21900.0;
inline constexpr double kResamplerBeta = 8.0;
inline constexpr int kResamplerRing = 256;  // a power of two above the taps

// The kernel for one ratio of run rate to output rate, built once per ratio
// and shared (it is never changed after it is made).
struct ResamplerKernel {
    double in_rate = 0.0, out_rate = 0.0;
    // phase p, tap k: h[p][k]; kResamplerPhases + 1 phases, the last the
    // first shifted by one tap.
    float h[kResamplerPhases + 1][kResamplerTaps];
};
const ResamplerKernel* resampler_kernel(double in_rate, double out_rate);

struct ChipResampler {
    const ResamplerKernel* kernel = nullptr;
    float ring[2 * kResamplerRing]{};
    std::int64_t pushed = 0;  // run values pushed so far
};

inline void resampler_push(ChipResampler& r, float x) {
    const auto at = static_cast<std::size_t>(r.pushed & (kResamplerRing - 1));
    r.ring[at] = x;
    r.ring[at + kResamplerRing] = x;
    ++r.pushed;
}

// The output at run position `pos` (in runs, a fraction; pos + taps/2 + 1
// <= pushed): the FIR centred there.
float resampler_at(const ChipResampler& r, std::int64_t whole, double frac);
// Two outputs at once, each exactly as resampler_at() gives it (their sums
// run side by side, which keeps the processor's adders busy).
void resampler_at2(const ChipResampler& r, std::int64_t whole_a, double frac_a,
                   std::int64_t whole_b, double frac_b, float& y_a, float& y_b);

}  // namespace zirpel

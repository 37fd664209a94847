#include "sid/chip_resampler.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

namespace zirpel {

namespace {

// The zeroth-order modified Bessel function, by its power series.
double bessel_i0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

// The windowed sinc at t input samples from the centre.
double kernel_at(double t, double cutoff) {
    constexpr double kHalf = kResamplerTaps / 2.0;
    if (std::abs(t) >= kHalf) return 0.0;
    const double r = t / kHalf;
    static const double kWindowNorm = bessel_i0(kResamplerBeta);
    const double window = bessel_i0(kResamplerBeta * std::sqrt(1.0 - r * r)) / kWindowNorm;
    const double x = 2.0 * cutoff * t;
    const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    return 2.0 * cutoff * sinc * window;
}

std::unique_ptr<ResamplerKernel> make_kernel(double in_rate, double out_rate) {
    auto k = std::make_unique<ResamplerKernel>();
    k->in_rate = in_rate;
    k->out_rate = out_rate;
    const double cutoff = kResamplerCutoffHz / in_rate;  // cycles per input sample
    for (int p = 0; p <= kResamplerPhases; ++p) {
        const double frac = static_cast<double>(p) / kResamplerPhases;
        double taps[kResamplerTaps];
        double sum = 0.0;
        for (int i = 0; i < kResamplerTaps; ++i) {
            taps[i] = kernel_at(frac + kResamplerTaps / 2.0 - 1.0 - i, cutoff);
            sum += taps[i];
        }
        // Each phase passes DC at exactly 1.
        for (int i = 0; i < kResamplerTaps; ++i) k->h[p][i] = static_cast<float>(taps[i] / sum);
    }
    return k;
}

// Four floats, each lane an IEEE single as the scalar code would compute it
// (GCC's and clang's vector extension; SSE2 registers on x86-64).
using Float4 = float __attribute__((vector_size(16)));

Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The window against two neighbouring phases in one pass: for each, eight
// running sums s[l] += x[i + l] h[i + l] in the order of i (the same result
// on every machine), then added up pairwise. The two phases' sums are
// independent chains the processor overlaps.
void dot2(const float* x, const float* h0, const float* h1, float& y0, float& y1) {
    Float4 s_lo = {}, s_hi = {}, t_lo = {}, t_hi = {};
    for (int i = 0; i < kResamplerTaps; i += 8) {
        const Float4 x_lo = load4(x + i), x_hi = load4(x + i + 4);
        s_lo += x_lo * load4(h0 + i);
        s_hi += x_hi * load4(h0 + i + 4);
        t_lo += x_lo * load4(h1 + i);
        t_hi += x_hi * load4(h1 + i + 4);
    }
    y0 = ((s_lo[0] + s_lo[1]) + (s_lo[2] + s_lo[3])) + ((s_hi[0] + s_hi[1]) + (s_hi[2] + s_hi[3]));
    y1 = ((t_lo[0] + t_lo[1]) + (t_lo[2] + t_lo[3])) + ((t_hi[0] + t_hi[1]) + (t_hi[2] + t_hi[3]));
}

}  // namespace

const ResamplerKernel* resampler_kernel(double in_rate, double out_rate) {
    static std::mutex mutex;
    static std::vector<std::unique_ptr<ResamplerKernel>> kernels;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& k : kernels) {
        if (k->in_rate == in_rate && k->out_rate == out_rate) return k.get();
    }
    kernels.push_back(make_kernel(in_rate, out_rate));
    return kernels.back().get();
}

float resampler_at(const ChipResampler& r, std::int64_t whole, double frac) {
    const std::int64_t base = whole - kResamplerTaps / 2 + 1;
    const auto start = static_cast<std::size_t>(base & (kResamplerRing - 1));
    const float* x = &r.ring[start];
    const double f = frac * kResamplerPhases;
    auto p0 = static_cast<int>(f);
    if (p0 >= kResamplerPhases) p0 = kResamplerPhases - 1;
    const auto t = static_cast<float>(f - p0);
    float y0, y1;
    dot2(x, r.kernel->h[p0], r.kernel->h[p0 + 1], y0, y1);
    return y0 + t * (y1 - y0);
}

}  // namespace zirpel

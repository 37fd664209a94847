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

// Eight running sums added up pairwise.
float sum8(Float4 lo, Float4 hi) {
    return ((lo[0] + lo[1]) + (lo[2] + lo[3])) + ((hi[0] + hi[1]) + (hi[2] + hi[3]));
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
    y0 = sum8(s_lo, s_hi);
    y1 = sum8(t_lo, t_hi);
}

// Where sample `whole, frac` reads: its window in the ring, its two phases
// and the weight between them.
struct Tap {
    const float* x;
    const float* h0;
    const float* h1;
    float t;
};
Tap tap_at(const ChipResampler& r, std::int64_t whole, double frac) {
    const std::int64_t base = whole - kResamplerTaps / 2 + 1;
    const auto start = static_cast<std::size_t>(base & (kResamplerRing - 1));
    const double f = frac * kResamplerPhases;
    auto p0 = static_cast<int>(f);
    if (p0 >= kResamplerPhases) p0 = kResamplerPhases - 1;
    return Tap{&r.ring[start], r.kernel->h[p0], r.kernel->h[p0 + 1], static_cast<float>(f - p0)};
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
    const Tap a = tap_at(r, whole, frac);
    float y0, y1;
    dot2(a.x, a.h0, a.h1, y0, y1);
    return y0 + a.t * (y1 - y0);
}

void resampler_at2(const ChipResampler& r, std::int64_t whole_a, double frac_a,
                   std::int64_t whole_b, double frac_b, float& y_a, float& y_b) {
    const Tap a = tap_at(r, whole_a, frac_a);
    const Tap b = tap_at(r, whole_b, frac_b);
    // Each of the four dot products as dot2() forms it, their chains side
    // by side.
    Float4 a0_lo = {}, a0_hi = {}, a1_lo = {}, a1_hi = {};
    Float4 b0_lo = {}, b0_hi = {}, b1_lo = {}, b1_hi = {};
    for (int i = 0; i < kResamplerTaps; i += 8) {
        const Float4 xa_lo = load4(a.x + i), xa_hi = load4(a.x + i + 4);
        a0_lo += xa_lo * load4(a.h0 + i);
        a0_hi += xa_hi * load4(a.h0 + i + 4);
        a1_lo += xa_lo * load4(a.h1 + i);
        a1_hi += xa_hi * load4(a.h1 + i + 4);
        const Float4 xb_lo = load4(b.x + i), xb_hi = load4(b.x + i + 4);
        b0_lo += xb_lo * load4(b.h0 + i);
        b0_hi += xb_hi * load4(b.h0 + i + 4);
        b1_lo += xb_lo * load4(b.h1 + i);
        b1_hi += xb_hi * load4(b.h1 + i + 4);
    }
    const float ya0 = sum8(a0_lo, a0_hi), ya1 = sum8(a1_lo, a1_hi);
    const float yb0 = sum8(b0_lo, b0_hi), yb1 = sum8(b1_lo, b1_hi);
    y_a = ya0 + a.t * (ya1 - ya0);
    y_b = yb0 + b.t * (yb1 - yb0);
}

}  // namespace zirpel

// The analogue half's curves and coefficients (chip_analog.h).
//
// The cutoff curves are tables of each model's low-pass as measured at no
// resonance: noise on one voice through the filter against the same noise
// past it, the ratio of the spectra fitted with a two-pole low-pass (f0,
// Q) and a pass-band gain (scripts/chip-probes.py filter). Between the
// measured registers f0 is interpolated on a log scale, Q and the gain
// linearly; the resonance nibble raises Q as measured the same way at
// resonance 0 to 15. The 6581: a floor near 320 Hz, damped (Q 0.3-0.6) through the
// lower half of its range, a steep rise from register 256 to 1024, and some
// 2-4 dB lost in the pass band; the 8580: f0 close to 7 Hz per register
// step, Q 0.71, closed at 0.
#include "sid/chip_analog.h"

#include <bit>
#include <cmath>
#include <iterator>
#include <memory>
#include <numbers>
#include <vector>

#include "sid/chip_voice.h"

namespace zirpel {

namespace {

struct CurvePoint {
    int fc;
    double f0;       // Hz
    double q;        // at resonance 0
    double gain_db;  // the low-pass output's pass band
};

constexpr CurvePoint kCurve6581[] = {
    {0, 322, 0.641, -3.02},      {64, 372, 0.605, -3.88},     {128, 432, 0.575, -4.26},
    {192, 504, 0.522, -4.14},    {256, 591, 0.457, -3.76},    {384, 1256, 0.30, -0.90},
    {512, 2191, 0.399, -1.01},   {640, 4000, 0.481, -0.84},   {768, 6191, 0.528, -0.98},
    {1024, 9860, 0.625, -1.39},  {1280, 13670, 0.710, -1.71}, {1536, 16920, 0.744, -1.81},
    {1792, 19750, 0.760, -1.83}, {2047, 21822, 0.777, -1.87},
};
constexpr CurvePoint kCurve8580[] = {
    {0, 1.0, 0.707, 0.0},       {64, 450, 0.60, 0.3},       {128, 906, 0.65, 0.3},
    {256, 1785, 0.69, 0.3},     {512, 3566, 0.713, 0.28},   {768, 5373, 0.711, 0.27},
    {1024, 7201, 0.708, 0.26},  {1280, 9033, 0.704, 0.27},  {1536, 10876, 0.701, 0.28},
    {1792, 12745, 0.699, 0.28}, {2047, 14636, 0.698, 0.26},
};

// Between two measured registers f0 follows the curve's own shape: on a log
// scale for the 6581's exponential rise, on a straight line for the 8580's
// (a log scale from its closed end, 1 Hz at 0, to 450 Hz at 64 would put
// register 16 at 5 Hz, not the line's 110 Hz).
template <std::size_t N>
CurvePoint interpolate(const CurvePoint (&curve)[N], int fc, bool linear) {
    for (std::size_t i = 1; i < N; ++i) {
        if (fc <= curve[i].fc) {
            const CurvePoint& a = curve[i - 1];
            const CurvePoint& b = curve[i];
            const double t = static_cast<double>(fc - a.fc) / (b.fc - a.fc);
            const double f0 =
                linear ? a.f0 + t * (b.f0 - a.f0)
                       : std::exp(std::log(a.f0) + t * (std::log(b.f0) - std::log(a.f0)));
            return CurvePoint{fc, f0, a.q + t * (b.q - a.q),
                              a.gain_db + t * (b.gain_db - a.gain_db)};
        }
    }
    return curve[N - 1];
}

CurvePoint curve_at(ChipModel model, int fc) {
    return model == ChipModel::Mos6581 ? interpolate(kCurve6581, fc, false)
                                       : interpolate(kCurve8580, fc, true);
}

}  // namespace

double chip_cutoff_hz(ChipModel model, int fc) {
    return curve_at(model, fc).f0;
}

double chip_filter_q(ChipModel model, int fc, int res) {
    const double q0 = curve_at(model, fc).q;
    if (model == ChipModel::Mos8580) {
        // Measured: Q doubles every 8 steps of the nibble (0.71, 1.0, 1.4, 2.0, 2.5).
        return q0 * std::exp2(res / 8.0);
    }
    // Measured: 1/Q falls in equal steps, to 1/2.4 of its value at 15.
    const double inverse = (1.0 / q0) * (1.0 - res * (1.0 - 1.0 / 2.4) / 15.0);
    return chip::kFilterQScale6581 / inverse;
}

namespace {

// The 6581's cutoff moves with the resonance: measured at 15 against 0, up
// by a quarter at register 512 and below, down by 11-20 % above 768; between
// 0 and 15 geometrically.
struct ShiftPoint {
    int fc;
    double ratio;
};
constexpr ShiftPoint kResonanceShift6581[] = {
    {0, 1.25}, {512, 1.24}, {768, 0.89}, {1024, 0.87}, {1536, 0.81}, {2047, 0.80},
};

double resonance_shift(ChipModel model, int fc, int res) {
    if (model != ChipModel::Mos6581 || res == 0) return 1.0;
    double ratio = kResonanceShift6581[std::size(kResonanceShift6581) - 1].ratio;
    for (std::size_t i = 1; i < std::size(kResonanceShift6581); ++i) {
        const ShiftPoint& a = kResonanceShift6581[i - 1];
        const ShiftPoint& b = kResonanceShift6581[i];
        if (fc <= b.fc) {
            ratio = a.ratio + (b.ratio - a.ratio) * (fc - a.fc) / (b.fc - a.fc);
            break;
        }
    }
    return std::pow(ratio, res / 15.0);
}

// Each voice routed into the 6581's filter beyond the first lowers its
// cutoff and its Q, whether the voice sounds or not (a silent voice routed
// does it as much as one at full level): measured with noise on voice 1
// through the low-pass and voices 2 and 3 silent, routed or not, at
// resonance 0 and 15 (scripts/chip-probes.py drive, 1:15, 1:15:3, 1:15:7).
// The ratios per voice routed beyond the first; with three routed they
// apply twice (measured: 0.67-0.89 of the cutoff at three against
// 0.80-0.94 at two). Between the registers linearly, between resonance 0
// and 15 geometrically.
struct RoutePoint {
    int fc;
    double cutoff;  // f0 per further voice
    double q0;      // Q per further voice at resonance 0
    double q15;     // ... at resonance 15
};
constexpr RoutePoint kRouteShift6581[] = {
    {0, 0.845, 0.80, 0.76},     {256, 0.845, 0.80, 0.76},  {384, 0.815, 0.80, 0.78},
    {512, 0.855, 0.80, 0.78},   {768, 0.871, 0.875, 0.80}, {1024, 0.90, 0.92, 0.86},
    {1280, 0.933, 0.958, 0.85}, {1536, 0.936, 0.98, 0.87}, {2047, 0.955, 1.0, 0.915},
};

struct RouteShift {
    double cutoff = 1.0, q = 1.0;
};

RouteShift route_shift(ChipModel model, int fc, int res, int routed) {
    if (model != ChipModel::Mos6581 || routed < 2) return {};
    RoutePoint p = kRouteShift6581[std::size(kRouteShift6581) - 1];
    for (std::size_t i = 1; i < std::size(kRouteShift6581); ++i) {
        const RoutePoint& a = kRouteShift6581[i - 1];
        const RoutePoint& b = kRouteShift6581[i];
        if (fc <= b.fc) {
            const double t = static_cast<double>(fc - a.fc) / (b.fc - a.fc);
            p = RoutePoint{fc, a.cutoff + t * (b.cutoff - a.cutoff), a.q0 + t * (b.q0 - a.q0),
                           a.q15 + t * (b.q15 - a.q15)};
            break;
        }
    }
    const double r = res / 15.0;
    const double q = std::exp(std::log(p.q0) * (1.0 - r) + std::log(p.q15) * r);
    const int further = routed - 1;
    return {std::pow(p.cutoff, further), std::pow(q, further)};
}

}  // namespace

namespace {

// An R-2R ladder of n bits: each bit drives its node through a leg of
// `ratio` x R, the nodes are joined by R, the MSB's node is the output; with
// `terminated`, the LSB's node also has a leg of ratio x R to ground. The
// weight of bit k is the output with that bit alone high (the ladder is
// linear: the output of a value is the sum of its bits' weights), scaled so
// that all bits high give 2^n - 1. With ratio 2 and the termination the
// weights are the binary 1, 2, 4, ...; the 6581's ladders are measured at
// about 2.2 without the termination, which bends their steps (its DACs are
// slightly non-monotonic); the 8580's are close to ideal.
std::vector<double> ladder_weights(int n, double ratio, bool terminated) {
    std::vector<double> weights(n);
    for (int bit = 0; bit < n; ++bit) {
        // Nodal analysis: G v = i, a tridiagonal system solved directly.
        std::vector<double> diag(n), rhs(n, 0.0);
        const double leg = 1.0 / ratio, series = 1.0;
        for (int k = 0; k < n; ++k) {
            diag[k] = leg + (k > 0 ? series : 0.0) + (k < n - 1 ? series : 0.0) +
                      (k == 0 && terminated ? leg : 0.0);
        }
        rhs[bit] = leg;
        // Forward elimination (off-diagonals all -series), back substitution.
        std::vector<double> c(n), d(n);
        c[0] = -series / diag[0];
        d[0] = rhs[0] / diag[0];
        for (int k = 1; k < n; ++k) {
            const double m = diag[k] + series * c[k - 1];
            c[k] = -series / m;
            d[k] = (rhs[k] + series * d[k - 1]) / m;
        }
        std::vector<double> v(n);
        v[n - 1] = d[n - 1];
        for (int k = n - 2; k >= 0; --k) v[k] = d[k] - c[k] * v[k + 1];
        weights[bit] = v[n - 1];
    }
    double sum = 0.0;
    for (double w : weights) sum += w;
    for (double& w : weights) w *= ((1 << n) - 1) / sum;
    return weights;
}

std::unique_ptr<ChipDacTables> make_dacs(ChipModel model) {
    auto t = std::make_unique<ChipDacTables>();
    const bool old = model == ChipModel::Mos6581;
    const std::vector<double> wave = ladder_weights(12, old ? 2.20 : 2.0, !old);
    const std::vector<double> env = ladder_weights(8, old ? 2.20 : 2.0, !old);
    for (int code = 0; code < 4096; ++code) {
        double x = 0.0;
        for (int k = 0; k < 12; ++k) x += ((code >> k) & 1) * wave[k];
        t->wave[code] = static_cast<std::uint16_t>(std::lround(x * kWaveDacUnit));
    }
    for (int code = 0; code < 256; ++code) {
        double x = 0.0;
        for (int k = 0; k < 8; ++k) x += ((code >> k) & 1) * env[k];
        t->envelope[code] = x;
    }
    return t;
}

}  // namespace

const ChipDacTables& chip_dac_tables(ChipModel model) {
    if (model == ChipModel::Mos6581) {
        static const std::unique_ptr<ChipDacTables> old = make_dacs(ChipModel::Mos6581);
        return *old;
    }
    static const std::unique_ptr<ChipDacTables> fresh = make_dacs(ChipModel::Mos8580);
    return *fresh;
}

void chip_analog_setup(ChipAnalog& a, ChipModel model, double run_rate, double out_rate) {
    a.run_rate = run_rate;
    const bool old = model == ChipModel::Mos6581;
    a.wave_zero = old ? chip::kWaveZero6581 : chip::kWaveZero8580;
    a.mixer_dc = old ? chip::kMixerDc6581 : chip::kMixerDc8580;
    a.output_scale = old ? chip::kOutputScale6581 : chip::kOutputScale8580;
    a.board_lp = 1.0 - std::exp(-2.0 * std::numbers::pi * chip::kBoardLowPassHz / out_rate);
    a.board_hp = 1.0 - std::exp(-2.0 * std::numbers::pi * chip::kBoardHighPassHz / out_rate);
}

void chip_analog_latch(ChipAnalog& a, ChipModel model, const std::uint8_t* regs) {
    const int fc = (regs[22] << 3) | (regs[21] & 0x07);
    const int res = regs[23] >> 4;
    const int routed = std::popcount(static_cast<unsigned>(regs[23] & 0x07));
    const RouteShift shift = route_shift(model, fc, res, routed);
    double hz = chip_cutoff_hz(model, fc) * resonance_shift(model, fc, res) * shift.cutoff;
    const double limit = 0.45 * a.run_rate;
    if (hz > limit) hz = limit;
    a.g = std::tan(std::numbers::pi * hz / a.run_rate);
    a.k = 1.0 / (chip_filter_q(model, fc, res) * shift.q);
    // The 6581's pass band rises with the resonance, by 3 dB at 15 (measured).
    const double resonance_db =
        model == ChipModel::Mos6581 ? 3.0 * res / 15.0 + chip::kFilterLevelDb6581 : 0.0;
    a.filter_gain = std::pow(10.0, (curve_at(model, fc).gain_db + resonance_db) / 20.0);
    // Each model's filter outputs reach the mixer turned over against the
    // voices routed past it: a tone and its gate's step through the low-,
    // band- or high-pass come out opposite to the same voice past the filter
    // (measured on both: scripts/chip-probes.py polarity).
    a.filter_gain = -a.filter_gain;
    a.bp_leak = model == ChipModel::Mos6581 ? chip::kBandPassLeak6581 : 0.0;
    a.a1 = 1.0 / (1.0 + a.g * (a.g + a.k));
    a.a2 = a.g * a.a1;
    a.a3 = a.g * a.a2;
    a.routing = regs[23] & 0x07;
    a.mode = regs[24] & 0xF0;
    a.volume = model == ChipModel::Mos6581 ? chip::kVolumeLevel6581[regs[24] & 0x0F]
                                           : (regs[24] & 0x0F) / 15.0;
}

}  // namespace zirpel

// The analogue half's curves and coefficients (chip_analog.h).
//
// The cutoff curves are tables of measured -3 dB points of each model's
// low-pass at no resonance, between which the frequency is interpolated
// on a log scale: the 6581's rises steeply from a floor of about 200 Hz, the
// 8580's roughly in proportion to the register.
#include "sid/chip_analog.h"

#include <cmath>
#include <numbers>

#include "sid/chip_voice.h"

namespace zirpel {

namespace {

struct CurvePoint {
    int fc;
    double hz;
};

constexpr CurvePoint kCutoff6581[] = {
    {0, 140.0},    {128, 145.0},    {256, 151.0},    {384, 520.0},    {512, 1711.0},
    {768, 6000.0}, {1024, 12191.0}, {1536, 16000.0}, {2047, 18000.0},
};
constexpr CurvePoint kCutoff8580[] = {
    {0, 30.0}, {128, 700.0}, {256, 1358.0}, {512, 3840.0}, {1024, 8621.0}, {2047, 14000.0},
};

template <std::size_t N>
double interpolate(const CurvePoint (&curve)[N], int fc) {
    for (std::size_t i = 1; i < N; ++i) {
        if (fc <= curve[i].fc) {
            const CurvePoint& a = curve[i - 1];
            const CurvePoint& b = curve[i];
            const double t = static_cast<double>(fc - a.fc) / (b.fc - a.fc);
            return std::exp(std::log(a.hz) + t * (std::log(b.hz) - std::log(a.hz)));
        }
    }
    return curve[N - 1].hz;
}

}  // namespace

double chip_cutoff_hz(ChipModel model, int fc) {
    return model == ChipModel::Mos6581 ? interpolate(kCutoff6581, fc)
                                       : interpolate(kCutoff8580, fc);
}

double chip_filter_q(ChipModel model, int res) {
    // Q from about 0.7 at no resonance, rising geometrically with the nibble.
    const double top = model == ChipModel::Mos6581 ? 2.6 : 4.0;
    return 0.707 * std::pow(top / 0.707, res / 15.0);
}

void chip_analog_setup(ChipAnalog& a, ChipModel model, double run_rate) {
    a.run_rate = run_rate;
    const bool old = model == ChipModel::Mos6581;
    a.wave_zero = old ? chip::kWaveZero6581 : chip::kWaveZero8580;
    a.mixer_dc = old ? chip::kMixerDc6581 : chip::kMixerDc8580;
    a.board_lp = 1.0 - std::exp(-2.0 * std::numbers::pi * chip::kBoardLowPassHz / run_rate);
    a.board_hp = 1.0 - std::exp(-2.0 * std::numbers::pi * chip::kBoardHighPassHz / run_rate);
}

void chip_analog_latch(ChipAnalog& a, ChipModel model, const std::uint8_t* regs) {
    const int fc = (regs[22] << 3) | (regs[21] & 0x07);
    double hz = chip_cutoff_hz(model, fc);
    const double limit = 0.45 * a.run_rate;
    if (hz > limit) hz = limit;
    a.g = std::tan(std::numbers::pi * hz / a.run_rate);
    a.k = 1.0 / chip_filter_q(model, regs[23] >> 4);
    a.a1 = 1.0 / (1.0 + a.g * (a.g + a.k));
    a.a2 = a.g * a.a1;
    a.a3 = a.g * a.a2;
    a.routing = regs[23] & 0x07;
    a.mode = regs[24] & 0xF0;
    a.volume = (regs[24] & 0x0F) / 15.0;
}

}  // namespace zirpel

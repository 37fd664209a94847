// The SID chip's analogue half and the C64 board after it: the DACs' levels
// and DC offsets, the filter, the mixer with the master volume, and the
// board's RC filters. chip.cpp feeds these one value per run of kChipStep
// cycles (see chip.h).
//
// Voice output. The waveform DAC turns the 12-bit waveform into a current
// about a zero level, and the envelope DAC scales it by the 8-bit envelope:
//
//     voice = (wave - wave_zero) / 4096 x envelope / 255
//
// On the 8580 the zero level is mid-scale (0x800). On the 6581 it sits low
// (kWaveZero6581), so a voice whose waveform rests at 0 still moves the
// output with its envelope: the click of a gate on a silent waveform.
//
// Mixer. The voices routed past the filter, the filter's selected outputs
// and the chip's own DC level are summed and scaled by the volume nibble:
// vol / 15 on the 8580; on the 6581 the volume stage's measured levels
// (kVolumeLevel6581), which do not divide the range evenly: the low volumes
// stand above vol / 15, volume 1 at 0.078 of volume 15 where 1/15 is 0.067.
// The 6581's DC level is large (kMixerDc6581): writing the
// volume register moves the output by it, which is how tunes play samples
// through $D418; the 8580's is small, and such samples are faint on it.
//
// Filter. A two-integrator state-variable filter (low-, band- and
// high-pass), discretised by the trapezoidal rule at the run rate. Its
// cutoff follows the 11-bit register along each model's measured curve
// (chip_cutoff_hz: the 6581's flat foot near 200 Hz and steep rise, the
// 8580's near-linear line), its damping follows the resonance nibble
// (chip_filter_q); on the 6581 each further voice routed into it lowers
// both, its band-pass output carries some of the low-pass with it, and its
// outputs reach the mixer turned over (chip_analog_latch()).
//
// Board. A 10 kOhm / 1 nF low-pass (15.9 kHz) and the output's coupling
// capacitor (10 uF into 10 kOhm) as a 1.6 Hz high-pass, each one pole; a
// volume step so decays over a tenth of a second, as measured.
#pragma once

#include <cmath>
#include <cstdint>

namespace zirpel {

enum class ChipModel : std::uint8_t;

namespace chip {
inline constexpr double kWaveZero6581 = 0x380;
inline constexpr double kWaveZero8580 = 0x800;
// Measured (scripts/chip-probes.py level): a step of the volume from 0 to
// 15 with the voices silent against a full sawtooth's swing, 1.85 times it
// on the 6581 and 0.30 times on the 8580.
inline constexpr double kMixerDc6581 = 1.32;
inline constexpr double kMixerDc8580 = 0.21;
// The 6581's filter as tunes drive it, fitted over 130 corpus tunes against
// the peer's renders (scripts/sid-compare.py, the median log-mel distance at
// its least): its outputs stand 1.5 dB below the pass band the probe tone
// measures and its Q is 1.12 times the probe's, at every register and
// resonance: a voice or three at full level through it are heard otherwise
// than the probe's one voice.
inline constexpr double kFilterLevelDb6581 = -1.5;
inline constexpr double kFilterQScale6581 = 1.12;
// The 6581's band-pass output with a share of the low-pass in it, against
// the band-pass itself (before the outputs are turned over for the mixer).
// Measured (scripts/chip-probes.py leak): noise through the band-pass stands
// 17 dB below the voice past the filter over the whole band where the
// low-pass passes and the band-pass alone would be far lower (at registers
// 512 to 2047, 100 Hz to 1 kHz), at sustain 15 and 4 alike, and not where
// the low-pass stops (register 0 above 3 kHz); a triangle through the
// band-pass wide open beside the same triangle past it sums to 0.580 of the
// two past it, so the share faces as the voice past the filter does.
inline constexpr double kBandPassLeak6581 = -0.22;
inline constexpr double kBoardLowPassHz = 15915.0;
inline constexpr double kBoardHighPassHz = 1.6;
// The 16-bit output per unit of the mixer (a voice at full level spans 1):
// a full sawtooth swings 5,900 on the 6581, 3,100 on the 8580, as measured.
inline constexpr double kOutputScale6581 = 5940.0;
inline constexpr double kOutputScale8580 = 3090.0;
// The 6581's volume stage: the output at each volume against volume 15, one
// triangle at 20 Hz and full level through it (scripts/chip-probes.py
// mixer). Linear would be vol / 15; the measured steps shrink from 0.078 at
// the bottom to 0.055 at the top.
inline constexpr double kVolumeLevel6581[16] = {
    0.0,    0.0777, 0.1503, 0.2228, 0.2940, 0.3645, 0.4336, 0.5023,
    0.5700, 0.6361, 0.6992, 0.7642, 0.8260, 0.8842, 0.9451, 1.0,
};
}  // namespace chip

// The DACs as the model's R-2R ladders give them (chip_analog.cpp): the
// waveform DAC's output for each 12-bit value in 1/16 steps, and the envelope
// DAC's for each 8-bit value.
struct ChipDacTables {
    std::uint16_t wave[4096];  // 16 x the ideal 0..4095
    double envelope[256];      // the ideal 0..255
};
const ChipDacTables& chip_dac_tables(ChipModel model);
inline constexpr double kWaveDacUnit = 16.0;

// The filter's cutoff in Hz for the 11-bit register value.
double chip_cutoff_hz(ChipModel model, int fc);
// The filter's Q at the register value for the resonance nibble.
double chip_filter_q(ChipModel model, int fc, int res);

struct ChipAnalog {
    // The run rate's coefficients, set by chip_analog_setup().
    double run_rate = 0.0;
    double wave_zero = chip::kWaveZero6581;
    double mixer_dc = chip::kMixerDc6581;
    double output_scale = chip::kOutputScale6581;
    double board_lp = 0.0;  // one-pole coefficients at the output rate
    double board_hp = 0.0;
    // The filter, from the registers (chip_analog_latch()).
    double g = 0.0, k = 1.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double filter_gain = 1.0;  // the filter outputs' pass band
    double bp_leak = 0.0;      // the low-pass heard with the band-pass (the 6581's)
    std::uint8_t routing = 0;  // bit n: voice n + 1 through the filter
    std::uint8_t mode = 0;     // $D418 bits 4-7
    double volume = 0.0;       // vol / 15; the 6581's from kVolumeLevel6581
    // Running state.
    double ic1 = 0.0, ic2 = 0.0;  // the integrators
    double lp_out = 0.0;          // the board's low-pass
    double hp_in = 0.0;           // the board's high-pass: its capacitor's level
};

void chip_analog_setup(ChipAnalog& a, ChipModel model, double run_rate, double out_rate);
// Reads the filter and volume registers ($D415-$D418).
void chip_analog_latch(ChipAnalog& a, ChipModel model, const std::uint8_t* regs);

// One run: the filter bus and the direct bus (voices' outputs, weighted as
// the runs are), through the filter and mixer; returns the chip's output in
// the 16-bit scale (before the board's filters, chip_board_run()).
inline double chip_analog_run(ChipAnalog& a, double filter_in, double direct_in) {
    // Trapezoidal state-variable filter. With no voice routed to it and its
    // integrators at rest it adds nothing: skipped.
    if (a.routing == 0 && a.ic1 == 0.0 && a.ic2 == 0.0) {
        return (direct_in + a.mixer_dc) * a.volume * a.output_scale;
    }
    const double v3 = filter_in - a.ic2;
    const double v1 = a.a1 * a.ic1 + a.a2 * v3;
    const double v2 = a.ic2 + a.a2 * a.ic1 + a.a3 * v3;
    a.ic1 = 2.0 * v1 - a.ic1;
    a.ic2 = 2.0 * v2 - a.ic2;
    // Died away with no input: at rest.
    if (a.routing == 0 && std::abs(a.ic1) < 1e-9 && std::abs(a.ic2) < 1e-9) a.ic1 = a.ic2 = 0.0;
    double filtered = 0.0;
    if (a.mode & 0x10) filtered += v2;                         // low-pass
    if (a.mode & 0x20) filtered += v1 + a.bp_leak * v2;        // band-pass
    if (a.mode & 0x40) filtered += filter_in - a.k * v1 - v2;  // high-pass
    return (filtered * a.filter_gain + direct_in + a.mixer_dc) * a.volume * a.output_scale;
}

// The board's filters, one output sample: linear and fixed, they follow the
// resampler, at the output rate.
inline double chip_board_run(ChipAnalog& a, double x) {
    a.lp_out += a.board_lp * (x - a.lp_out);
    const double out = a.lp_out - a.hp_in;
    a.hp_in += a.board_hp * out;
    return out;
}

}  // namespace zirpel

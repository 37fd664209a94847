// The SID chip's digital half, one voice at a time: the oscillator, the
// waveform selector with its combined waveforms, the noise register and the
// envelope generator. All of it is clocked by the machine's clock, one step
// per cycle; chip.cpp runs these steps in runs of cycles between events.
//
// Oscillator. A 24-bit phase accumulator gains the 16-bit frequency register
// every cycle (f_out = freq x clock / 2^24). Its top 12 bits drive the
// waveforms:
//
//     accumulator  23 22 21 20 19 18 17 16 15 14 13 12 11 ... 0
//     sawtooth     11 10  9  8  7  6  5  4  3  2  1  0           (bits 23-12)
//     triangle      -  11 10  9  8  7  6  5  4  3  2  1  0       (bits 22-11,
//                  inverted while bit 23 - XOR the sync source's bit 23 under
//                  ring modulation - is set)
//     pulse        bits 23-12 >= the 12-bit pulse width: 0xFFF, else 0
//
//   Hard sync resets the accumulator in the cycle in which the source's bit
//   23 rises (voice 3 syncs voice 1, 1 syncs 2, 2 syncs 3). The test bit holds
//   the accumulator at 0 and the pulse output high. With no waveform selected
//   the waveform DAC's inputs float: the output holds the waveform of the
//   cycle it was deselected in (`held`), with no step.
//
// Noise. A 23-bit shift register, clocked when accumulator bit 19 rises; its
// new bit 0 is bit 22 XOR bit 17. Eight of its bits make the top eight bits
// of the 12-bit waveform:
//
//     register bit   20 18 14 11  9  5  2  0
//     waveform bit   11 10  9  8  7  6  5  4      (bits 3-0 are 0)
//
//   When noise is selected together with another waveform, the output
//   drivers of the combined waveform pull the register's tapped bits low at
//   each shift: a 0 in the combined output clears the register bit that
//   drives it, so the noise runs down to silence until the test bit refills
//   the register with ones (the behaviour tunes meet as "noise lock-up").
//
// Combined waveforms. Selecting several of triangle, sawtooth and pulse
// shorts their output drivers together: a bit comes out high only when it
// and, to a degree, its neighbours are high in all selected waveforms. The
// model (chip_waves.cpp) sums, for each output bit, the other bits' levels
// weighted by distance, and thresholds the sum; its few parameters per chip
// model are fitted to sampled chip output.
//
// Envelope. A 15-bit rate counter counts cycles; when it equals the period
// of the current rate (attack, decay or release nibble: kRatePeriods, the
// datasheet's times as cycles of a 1 MHz clock), it restarts from 0 and the
// 8-bit envelope counter steps: up by 1 in attack (to 0xFF, then decay),
// down by 1 in decay (down to the sustain level, nibble x 0x11) and release
// (down to 0, where it stays). The counter is compared for equality only: a
// period written below the count runs the counter on to 0x7FFF, through 0
// and up to the new period, up to 32,768 cycles later (the ADSR delay). In
// decay and release a second, exponential counter lets only every Nth rate
// tick through, N set by the envelope level (kExpPeriod: the breakpoints 93,
// 54, 26, 14 and 6), which bends the straight ramps into the chip's
// near-exponential curve.
#pragma once

#include <cstdint>

namespace zirpel {

enum class ChipModel : std::uint8_t { Mos6581, Mos8580 };

inline constexpr std::uint8_t kSelTriangleMix = 1, kSelSawtoothMix = 2, kSelPulseMix = 4;

// Envelope states as the chip's logic holds them.
enum class ChipEnvState : std::uint8_t { Attack, DecaySustain, Release };

namespace chip {

inline constexpr std::uint32_t kAccMask = 0xFFFFFF;
inline constexpr std::uint32_t kAccMsb = 0x800000;
inline constexpr std::uint32_t kNoiseClockBit = 0x80000;  // bit 19
inline constexpr std::uint32_t kNoiseMask = 0x7FFFFF;     // 23 bits
inline constexpr std::uint32_t kNoiseSeed = 0x7FFFFF;
inline constexpr std::uint16_t kWaveMax = 0xFFF;

// The rate counter's period for each nibble: attack 2 ms ... 8 s and decay or
// release three times as long, as the datasheet gives them, in cycles of
// 1 MHz for a full 0-255 attack ramp divided by its 255 steps (2 ms = 9
// cycles a step, 8 s = 31,251).
inline constexpr std::uint16_t kRatePeriods[16] = {
    9, 32, 63, 95, 149, 220, 267, 313, 392, 977, 1954, 3126, 3907, 11720, 19532, 31251,
};
inline constexpr std::uint16_t kRateCounterMask = 0x7FFF;  // 15 bits

// The exponential counter's period at an envelope level: 1 above 93, then 2,
// 4, 8, 16 and 30 below the breakpoints 93, 54, 26, 14 and 6; 1 again at 0.
constexpr std::uint8_t exp_period(std::uint8_t level) {
    if (level > 93) return 1;
    if (level > 54) return 2;
    if (level > 26) return 4;
    if (level > 14) return 8;
    if (level > 6) return 16;
    if (level > 0) return 30;
    return 1;
}

// The waveform selector's bits in the control register, shifted down by 4.
inline constexpr std::uint8_t kSelTriangle = 1, kSelSawtooth = 2, kSelPulse = 4, kSelNoise = 8;

// The 8 tapped bits of the noise register as the waveform's bits 11-4.
constexpr std::uint16_t noise_output(std::uint32_t reg) {
    return static_cast<std::uint16_t>(
        ((reg >> 9) & 0x800) | ((reg >> 8) & 0x400) | ((reg >> 5) & 0x200) | ((reg >> 3) & 0x100) |
        ((reg >> 2) & 0x080) | ((reg << 1) & 0x040) | ((reg << 3) & 0x020) | ((reg << 4) & 0x010));
}

// The register with the tapped bits cleared where the waveform output's bits
// 11-4 are 0: the write-back of a combined waveform that includes noise.
constexpr std::uint32_t noise_write_back(std::uint32_t reg, std::uint16_t out) {
    std::uint32_t keep = kNoiseMask;
    constexpr int kTap[8] = {0, 2, 5, 9, 11, 14, 18, 20};  // waveform bits 4..11
    for (int i = 0; i < 8; ++i) {
        if (((out >> (4 + i)) & 1) == 0) keep &= ~(1u << kTap[i]);
    }
    return reg & keep;
}

// One shift of the noise register.
constexpr std::uint32_t noise_shift(std::uint32_t reg) {
    const std::uint32_t bit0 = ((reg >> 22) ^ (reg >> 17)) & 1;
    return ((reg << 1) & kNoiseMask) | bit0;
}

}  // namespace chip

// One voice's digital state: the registers it latched and its counters.
struct ChipVoice {
    // Registers.
    std::uint32_t freq = 0;         // 16 bits
    std::uint16_t pulse_width = 0;  // 12 bits
    std::uint8_t control = 0;
    std::uint8_t attack = 0, decay = 0, sustain = 0, release = 0;  // nibbles
    // Oscillator.
    std::uint32_t acc = 0;                   // 24 bits
    std::uint32_t noise = chip::kNoiseSeed;  // 23 bits
    std::uint16_t wave_out = 0;              // the 12-bit waveform as last output
    std::uint16_t held = 0;  // what the waveform DAC holds while no waveform is selected
    // Envelope.
    ChipEnvState env_state = ChipEnvState::Release;
    std::uint16_t rate_counter = 0;  // 15 bits
    std::uint16_t rate_period = chip::kRatePeriods[0];
    std::uint8_t exp_counter = 0;
    std::uint8_t envelope = 0;
    bool hold_zero = true;  // the envelope stopped at 0
};

struct ChipWaveTables;
struct ChipDacTables;

// The three voices and the chip's registers, the part that a read of OSC3 or
// ENV3 depends on.
struct ChipCore {
    ChipVoice voice[3];
    ChipModel model = ChipModel::Mos6581;
    std::uint8_t regs[32]{};       // every byte as last written
    std::uint8_t bus_value = 0;    // the data bus as the last write left it
    std::int64_t bus_written = 0;  // the cycle of that write
    // The model's shared tables (chip_wave_tables(), chip_dac_tables()),
    // once the chip is reset; looked up by the model until then.
    const ChipWaveTables* waves = nullptr;
    const ChipDacTables* dacs = nullptr;
};

// Voice v's sync and ring-modulation source.
inline constexpr int kChipSourceOf[3] = {2, 0, 1};

// The combined waveform of selector bits `sel` (triangle, sawtooth, pulse as
// kSel*) for the 12-bit sawtooth value `saw` and the 12-bit triangle `tri`,
// before the pulse gate; defined in chip_waves.cpp from the fitted model.
std::uint16_t chip_combined(ChipModel model, std::uint8_t sel, std::uint16_t saw,
                            std::uint16_t tri);

// Tables of chip_combined() for one model's four mixtures of triangle,
// sawtooth and pulse, indexed by the accumulator's bits 23-11 and, as bit 13,
// whether ring modulation turns the triangle over (chip_wave_index()).
struct ChipWaveTables {
    // [0: tri+saw, 1: tri+pulse, 2: saw+pulse, 3: tri+saw+pulse][16384]
    std::uint16_t combined[4][16384];
};
inline std::uint32_t chip_wave_index(std::uint32_t acc, bool ring_flip) {
    return ((acc >> 11) & 0x1FFF) | (ring_flip ? 0x2000u : 0u);
}
inline int chip_mixture(std::uint8_t mix) {
    return mix == (kSelTriangleMix | kSelSawtoothMix) ? 0
           : mix == (kSelTriangleMix | kSelPulseMix)  ? 1
           : mix == (kSelSawtoothMix | kSelPulseMix)  ? 2
                                                      : 3;
}
// Made the first time a model asks, and shared.
const ChipWaveTables& chip_wave_tables(ChipModel model);

// The envelope register writes and the gate, as the chip latches them.
void chip_voice_write_control(ChipVoice& v, std::uint8_t control);
void chip_voice_write_ad(ChipVoice& v, std::uint8_t value);
void chip_voice_write_sr(ChipVoice& v, std::uint8_t value);

// The envelope run for n cycles (n >= 0), exactly as the chip counts them.
void chip_envelope_run(ChipVoice& v, std::int64_t n);

// Cycles until the envelope counter next moves (at least 1), or a large
// number when it is held.
std::int64_t chip_envelope_next_step(const ChipVoice& v);

}  // namespace zirpel

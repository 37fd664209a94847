// The software 6581: three voices, ADSR envelopes, a state-variable filter
// and a fixed output stage, rendering 16-bit signed mono samples.
//
// Usage:
//   Synth synth;                              // one per engine
//   synth_configure(synth, door.regs, 44100); // rate tables, clean state, zeroed registers
//   ... the tune writes registers through sid_write(door, ...) ...
//   synth_fill(synth, door.regs, out, 882);   // latch the registers once, render 882 samples
//
// The registers are read only by the latch at the head of synth_fill(), so a
// register write takes effect at the first sample of the next block.
#pragma once

#include <cstdint>

#include "sid/sid_registers.h"
#include "sid/synth_filter.h"

namespace zirpel {

enum class EnvState : std::uint8_t {
    Attack = 0,
    Decay = 1,
    Sustain = 2,
    Release = 3,
};

// Envelope times per register nibble, in seconds; decay and release share one.
extern const double attack_times[16];
extern const double decay_release_times[16];

struct RateTables {
    std::int32_t attack_steps[16];         // envelope increment per sample
    std::int32_t decay_release_steps[16];  // envelope decrement per sample
    double cutoff_scale;                   // 11-bit cutoff number to filter coefficient
    std::uint32_t freq_multiplier;         // frequency register to phase step per sample
};

struct VoiceState {
    // Latched once per block by synth_latch().
    std::uint32_t increment;
    std::uint32_t pulse_threshold;
    std::uint8_t control;
    std::uint8_t filtered;
    std::int32_t attack_step;
    std::int32_t decay_step;
    std::int32_t sustain_level;  // sustain nibble in the high position: 0, 16 ... 240
    std::int32_t release_step;
    // Running, advanced by voice_step().
    std::uint32_t phase;    // 28-bit accumulator; 2^28 is one cycle
    std::int32_t envelope;  // 0 to 0xFFFFFF
    EnvState env_state;
    std::uint32_t noise_clock;  // phase >> 23 when the noise register was last clocked
    std::uint32_t noise_lfsr;   // bits 0-22 used
    std::uint8_t noise_out;
    // The block renderer's table of the voice's output for each waveform
    // value at one envelope level, kept while notes hold that level. At
    // level 0 every output is 0, so a zeroed voice holds a true table.
    std::int32_t level_envelope;
    std::int8_t level_out[256];
};

// The synthesiser of one engine: its rate tables, voices, filter and output
// stage. A copy carries on exactly where the original stands.
struct Synth {
    RateTables rates{};
    VoiceState voices[3]{};
    FilterState filter{};
    // A setting of the player, not of the chip, kept by synth_configure():
    // bit n leaves voice n + 1 out of the mix. A muted voice still runs and
    // still drives the sync and ring modulation of the voice it is source of.
    std::uint8_t muted = 0;
};

inline constexpr std::int32_t kEnvelopeMax = 0xFFFFFF;
inline constexpr std::int32_t kReleaseFloor = 0x40000;
inline constexpr std::uint32_t kPhaseMask = 0x0FFFFFFF;
inline constexpr std::uint32_t kNoiseSeed = 0xFFFFFF;

inline constexpr std::uint32_t kPhaseHalf = 0x8000000;  // bit 27: second half of the cycle

// The voice's 8-bit waveform value (128 the centre line) at its phase: the
// selected waveforms ANDed together, 0xFF with none selected. Ring
// modulation flips the triangle while the source is in its first half.
inline std::uint8_t voice_waveform(const VoiceState& v, const VoiceState& source) {
    std::uint32_t triangle = (v.phase >> 19) & 0xFF;
    if (v.phase >= kPhaseHalf) triangle = 255 - triangle;
    if ((v.control & kControlRing) && source.phase < kPhaseHalf) triangle = 255 - triangle;
    const std::uint32_t sawtooth = v.phase >> 20;
    const std::uint32_t pulse = v.phase <= v.pulse_threshold ? 0xFF : 0x00;

    std::uint32_t w = 0xFF;
    if (v.control & kControlTriangle) w = triangle;
    if (v.control & kControlSawtooth) w &= sawtooth;
    if (v.control & kControlPulse) w &= pulse;
    if (v.control & kControlNoise) w &= v.noise_out;
    return static_cast<std::uint8_t>(w);
}

// Sets up the rate tables for rate Hz (> 0) and clears the register file,
// the voices and the filter (the output stage and the mute mask carry on).
void synth_configure(Synth& synth, SidRegisterFile& regs, std::uint32_t rate);

// Copies the register file into the voices' and the filter's parameters.
void synth_latch(Synth& synth, const SidRegisterFile& regs);

// Advances voice 1, 2 or 3 by one sample and adds its output to filter_in
// or direct_sum.
void voice_step(Synth& synth, int voice, double& filter_in, double& direct_sum);

// Latches the registers, then renders count samples into out.
void synth_fill(Synth& synth, const SidRegisterFile& regs, std::int16_t* out, std::uint32_t count);

}  // namespace zirpel

// The synthesiser's definition, voice by voice: a voice's state, the rate
// tables, the waveforms, the noise register, the envelope, the output
// scaling, and the step of one voice by one sample that puts them together.
// synth.cpp holds the tables' figures, synth_configure(),
// synth_latch() and voice_step().
//
// This is the model the player is exact to: synth_reference_fill() runs it
// sample by sample, and the block renderer (synth_block.cpp) must give the
// very same samples and state by its faster paths.
#pragma once

#include <cstdint>

#include "sid/sid_registers.h"

namespace zirpel {

// The envelope's four states; see step_envelope() below.
enum class EnvState : std::uint8_t {
    Attack = 0,
    Decay = 1,
    Sustain = 2,
    Release = 3,
};

// Envelope times per register nibble, in seconds; decay and release share one.
extern const double attack_times[16];
extern const double decay_release_times[16];

// The rates at one sample rate, set by synth_configure():
//   attack and decay/release step = 2^24 / (rate x time), truncated: the
//     level crosses its whole range (0 to 0xFFFFFF) in the nibble's time;
//   freq_multiplier = 15,872,000 / rate, truncated; a voice's phase step is
//     the frequency register times it;
//   cutoff_scale = 21.5332031 / rate: the 11-bit cutoff number times it is
//     the filter's coefficient, at most 1.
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

inline constexpr std::int32_t kEnvelopeMax = 0xFFFFFF;
inline constexpr std::int32_t kReleaseFloor = 0x40000;
inline constexpr std::uint32_t kPhaseMask = 0x0FFFFFFF;
inline constexpr std::uint32_t kNoiseSeed = 0xFFFFFF;

inline constexpr std::uint32_t kPhaseHalf = 0x8000000;  // bit 27: second half of the cycle

namespace synth_detail {

// Source voice for hard sync and ring modulation: voice 3 drives voice 1,
// voice 1 drives voice 2, voice 2 drives voice 3 (indices 2, 0, 1).
inline constexpr int kSourceOf[3] = {2, 0, 1};

// The phase: a 28-bit accumulator, advanced by the voice's increment each
// sample and wrapping at 2^28, one cycle of the waveform.
inline constexpr int kPhaseTopBit = 27;    // set in the cycle's second half
inline constexpr int kSawtoothShift = 20;  // the sawtooth is bits 27-20
inline constexpr int kTriangleShift = 19;  // the triangle is bits 26-19, turned over by bit 27
inline constexpr int kPulseThresholdShift = 16;  // the 12-bit pulse width against bits 27-16
inline constexpr std::uint16_t kPulseWidthMask = 0x0FFF;
inline constexpr int kNoiseClockShift = 23;  // the noise register clocks on bits 27-23
static_assert(kPhaseMask == (1u << (kPhaseTopBit + 1)) - 1);
static_assert(kPhaseHalf == 1u << kPhaseTopBit);

// A waveform value is 8 bits; 128 is the centre line, and a voice with no
// waveform selected holds 0xFF.
inline constexpr std::uint32_t kWaveMax = 0xFF;
inline constexpr std::int32_t kWaveCentre = 128;

}  // namespace synth_detail

// The voice's 8-bit waveform value at its phase:
//   sawtooth  the phase's top eight bits, 27-20: a ramp from 0 to 255;
//   triangle  bits 26-19, turned over (255 - t) while bit 27 is set: up
//             from 0 to 255 over the first half, down again over the
//             second; ring modulation turns it over once more while the
//             source is in its first half (its bit 27 clear);
//   pulse     0xFF while the phase is at most the threshold (the 12-bit
//             pulse width on bits 27-16), 0x00 above it;
//   noise     the noise register's output byte.
// The selected waveforms are ANDed together; with none selected it is 0xFF.
inline std::uint8_t voice_waveform(const VoiceState& v, const VoiceState& source) {
    using namespace synth_detail;
    std::uint32_t triangle = (v.phase >> kTriangleShift) & kWaveMax;
    if (v.phase >= kPhaseHalf) triangle = kWaveMax - triangle;
    if ((v.control & kControlRing) && source.phase < kPhaseHalf) triangle = kWaveMax - triangle;
    const std::uint32_t sawtooth = v.phase >> kSawtoothShift;
    const std::uint32_t pulse = v.phase <= v.pulse_threshold ? kWaveMax : 0x00;

    std::uint32_t w = kWaveMax;
    if (v.control & kControlTriangle) w = triangle;
    if (v.control & kControlSawtooth) w &= sawtooth;
    if (v.control & kControlPulse) w &= pulse;
    if (v.control & kControlNoise) w &= v.noise_out;
    return static_cast<std::uint8_t>(w);
}

namespace synth_detail {

// The noise register: 23 bits, seeded with all of them set (kNoiseSeed sets
// bit 23 as well, which is never read). One clock shifts it up by one
// place; the new bit 0 is bit 22 XOR bit 17:
//
//     22 21 20 19 18 17 16 15 14 13 12 11 10  9  8  7  6  5  4  3  2  1  0
//      |              |                                                  ^
//      +---> XOR <----+                                                  |
//             |                                                          |
//             +----------------------------------------------------------+
//
// Eight of its bits form the 8-bit waveform output, bit 22 its top bit:
//
//     register bit   22 20 16 13 11  7  4  2
//     output bit      7  6  5  4  3  2  1  0
//
// It is clocked whenever the phase's top five bits (27-23) change, that is
// 32 times a cycle, at most once a sample however far the phase moves. The
// test bit holds it at its seed (its output byte stays as it was).
inline constexpr int kNoiseTapHigh = 22;
inline constexpr int kNoiseTapLow = 17;
inline constexpr int kNoiseOutputBits[8] = {2, 4, 7, 11, 13, 16, 20, 22};  // output bits 0..7

// The register after one clock. Bits above 22 are never read; the mask
// lets bit 31 fall off the word.
inline std::uint32_t noise_next(std::uint32_t lfsr) {
    const std::uint32_t feedback = ((lfsr >> kNoiseTapHigh) ^ (lfsr >> kNoiseTapLow)) & 1;
    return ((lfsr & 0x7FFFFFFFu) << 1) | feedback;
}

// The output byte, gathered from the register's three low bytes by table.
struct NoiseTaps {
    std::uint8_t low[256], mid[256], high[128];
};
constexpr NoiseTaps make_noise_taps() {
    NoiseTaps t{};
    for (int out_bit = 0; out_bit < 8; ++out_bit) {
        const int bit = kNoiseOutputBits[out_bit];
        for (int v = 0; v < 256; ++v) {
            if (bit < 8 && (v >> bit) & 1) t.low[v] |= 1 << out_bit;
            if (bit >= 8 && bit < 16 && (v >> (bit - 8)) & 1) t.mid[v] |= 1 << out_bit;
            if (bit >= 16 && v < 128 && (v >> (bit - 16)) & 1) t.high[v] |= 1 << out_bit;
        }
    }
    return t;
}
inline constexpr NoiseTaps kNoiseTaps = make_noise_taps();

inline std::uint8_t noise_byte(std::uint32_t lfsr) {
    return kNoiseTaps.low[lfsr & 0xFF] | kNoiseTaps.mid[(lfsr >> 8) & 0xFF] |
           kNoiseTaps.high[(lfsr >> 16) & 0x7F];
}

inline void clock_noise(VoiceState& v) {
    v.noise_lfsr = noise_next(v.noise_lfsr);
    v.noise_out = noise_byte(v.noise_lfsr);
}

// The envelope: a 24-bit level (0 to 0xFFFFFF) moved once a sample. First
// the gate picks the state: a clear gate sends any state to Release; a set
// gate turns Release to Attack, starting from the level where the release
// had got to (the other states carry on). Then the state moves the level:
//
//   state    the level                          then
//   Attack   rises by the attack step           at 0xFFFFFF (clamped): Decay
//   Decay    falls by the decay step            at the sustain target or
//                                               below (set to it): Sustain
//   Sustain  holds                              off the target: Decay
//   Release  falls by the release step, held    stays until the gate is set
//            at a floor of 0x40000, never 0
//
// The sustain target is the sustain nibble x 0x100000. A changed nibble
// sends Sustain back to Decay, which on its next step either falls towards
// a lower target or, past a higher one at once, snaps up to it.
inline constexpr std::int32_t kSustainScale = 65536;  // sustain_level (nibble x 16) to target

inline std::int32_t sustain_target(const VoiceState& v) {
    return v.sustain_level * kSustainScale;
}

inline void step_envelope(VoiceState& v) {
    if ((v.control & kControlGate) == 0) {
        v.env_state = EnvState::Release;
    } else if (v.env_state == EnvState::Release) {
        v.env_state = EnvState::Attack;
    }
    const std::int32_t target = sustain_target(v);
    switch (v.env_state) {
        case EnvState::Attack:
            v.envelope += v.attack_step;
            if (v.envelope >= kEnvelopeMax) {
                v.envelope = kEnvelopeMax;
                v.env_state = EnvState::Decay;
            }
            break;
        case EnvState::Decay:
            v.envelope -= v.decay_step;
            if (v.envelope <= target) {
                v.envelope = target;
                v.env_state = EnvState::Sustain;
            }
            break;
        case EnvState::Sustain:
            if (v.envelope != target) v.env_state = EnvState::Decay;
            break;
        case EnvState::Release:
            v.envelope -= v.release_step;
            if (v.envelope < kReleaseFloor) v.envelope = kReleaseFloor;
            break;
    }
}

// The output scaling: the waveform value about its centre line times the
// level, divided by 2^26 - 1 and truncated toward zero,
//   out = (w - 128) x level / 0x3FFFFFF,
// a whole number from -31 (w = 0) to 31 (w = 255) at the top level. The
// product stays below 2^31 in magnitude. Up to a level of 0x7FFFF every
// output is 0 (128 x 0x7FFFF is below the divisor), so a voice resting at
// the release floor is silent.
inline constexpr std::int32_t kOutputDivisor = 0x3FFFFFF;

inline std::int32_t voice_output(std::uint32_t w, std::int32_t envelope) {
    return (static_cast<std::int32_t>(w) - kWaveCentre) * envelope / kOutputDivisor;
}

// One sample of one voice: v is stepped, s is its sync/ring source (already
// stepped this sample for voices 2 and 3, not yet for voice 1). In order:
// the phase advances; the test bit holds it at 0 and the noise register at
// its seed; hard sync restarts it; the noise register is clocked; the
// waveform is read; the envelope steps; the output is the waveform scaled
// by the new level. Returns the voice's output, a whole number from -31
// to 31.
[[gnu::always_inline]] inline std::int32_t step_voice(VoiceState& v, const VoiceState& s) {
    v.phase = (v.phase + v.increment) & kPhaseMask;
    if (v.control & kControlTest) {
        v.phase = 0;
        v.noise_clock = 0;
        v.noise_lfsr = kNoiseSeed;
    }
    // Hard sync: the source wrapped at its last step; this voice restarts
    // with the phase it gains in the part of the sample since the wrap.
    if ((v.control & kControlSync) && s.phase < s.increment) {
        v.phase = static_cast<std::uint32_t>(static_cast<std::uint64_t>(s.phase) * v.increment /
                                             s.increment);
    }
    const std::uint32_t noise_clock = v.phase >> kNoiseClockShift;
    if (noise_clock != v.noise_clock) {
        v.noise_clock = noise_clock;
        clock_noise(v);
    }
    const std::uint8_t w = voice_waveform(v, s);
    step_envelope(v);
    return voice_output(w, v.envelope);
}

}  // namespace synth_detail
}  // namespace zirpel

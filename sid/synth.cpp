// The synthesiser's definition: the envelope times, the rate tables built
// from them, the latch that reads the register file into the voices and the
// filter, and one voice's step as the sample-by-sample reference takes it.
#include "sid/synth.h"

#include "sid/sid_registers.h"
#include "sid/synth_voice.h"

namespace zirpel {

const double attack_times[16] = {
    0.0022528606, 0.0080099577, 0.0157696042, 0.0237795619, 0.0372963655, 0.0550684591,
    0.0668330845, 0.0783473987, 0.0981219818, 0.244554021,  0.489108042,  0.782472742,
    0.977715461,  2.93364701,   4.88907793,   7.82272493,
};

const double decay_release_times[16] = {
    0.00891777693, 0.024594051, 0.0484185907, 0.0730116639, 0.114512475, 0.169078356,
    0.205199432,   0.240551975, 0.301266125,  0.750858245,  1.50171551,  2.40243682,
    3.00189298,    9.00721405,  15.010998,    24.0182111,
};

namespace {

// The rate tables' constants, per second: the envelope's whole range
// (2^24), the phase a frequency register of 1 gains (16 x 992,000: a
// 24-bit accumulator at a clock of 992 kHz, carried here in 28 bits), and
// the filter coefficient of cutoff number 1 (at 44,100 Hz the full scale,
// 2048, reaches 1).
constexpr double kEnvelopeRange = 16777216.0;
constexpr std::uint32_t kPhasePerSecond = 15872000u;
constexpr double kCutoffPerSecond = 21.5332031;
static_assert(kEnvelopeRange == kEnvelopeMax + 1.0);

// The register fields the latch reads.
constexpr int kAttackShift = 4;                // attack/decay: attack in bits 7-4
constexpr std::uint8_t kDecayMask = 0x0F;      // decay in bits 3-0
constexpr std::uint8_t kSustainMask = 0xF0;    // sustain/release: sustain in bits 7-4
constexpr std::uint8_t kReleaseMask = 0x0F;    // release in bits 3-0
constexpr std::uint8_t kCutoffLowMask = 0x07;  // cutoff low: bits 2-0 of the 11-bit number
constexpr int kCutoffHighScale = 8;            // cutoff high: bits 10-3
constexpr int kResonanceShift = 4;             // resonance/filter: resonance in bits 7-4,
                                               // voice n + 1 through the filter in bit n
// The filter's damping falls from 1.2 by 0.04 per resonance step; the
// master volume nibble is scaled by 16.
constexpr double kDampingAtNoResonance = 1.2;
constexpr double kDampingPerResonanceStep = 0.04;
constexpr double kVolumeScale = 16.0;

// Voice 3 is stepped even while switched off: it stays voice 1's source.
inline void route(const VoiceState& v, bool heard, std::int32_t out, double& filter_in,
                  double& direct_sum) {
    if (!heard) return;
    if (v.filtered) {
        filter_in += out;
    } else {
        direct_sum += out;
    }
}

}  // namespace

void synth_configure(Synth& synth, SidRegisterFile& regs, std::uint32_t rate) {
    RateTables& t = synth.rates;
    t.cutoff_scale = kCutoffPerSecond / rate;
    t.freq_multiplier = kPhasePerSecond / rate;
    for (int i = 0; i < 16; ++i) {
        t.attack_steps[i] = static_cast<std::int32_t>(kEnvelopeRange / (rate * attack_times[i]));
        t.decay_release_steps[i] =
            static_cast<std::int32_t>(kEnvelopeRange / (rate * decay_release_times[i]));
    }
    regs = SidRegisterFile{};
    for (VoiceState& v : synth.voices) {
        v = VoiceState{};
        v.noise_lfsr = kNoiseSeed;
    }
    FilterState& f = synth.filter;
    const double out_level = f.out_level;
    const double out_delta = f.out_delta;
    f = FilterState{};
    f.out_level = out_level;
    f.out_delta = out_delta;
}

void synth_latch(Synth& synth, const SidRegisterFile& r) {
    using namespace synth_detail;
    const RateTables& t = synth.rates;
    for (int n = 0; n < 3; ++n) {
        const SidVoiceRegs& reg = r.voice[n];
        VoiceState& v = synth.voices[n];
        v.pulse_threshold = static_cast<std::uint32_t>(reg.pulse_width & kPulseWidthMask)
                            << kPulseThresholdShift;
        v.filtered = (r.res_filt >> n) & 1;
        v.attack_step = t.attack_steps[reg.attack_decay >> kAttackShift];
        v.decay_step = t.decay_release_steps[reg.attack_decay & kDecayMask];
        v.sustain_level = reg.sustain_release & kSustainMask;
        v.release_step = t.decay_release_steps[reg.sustain_release & kReleaseMask];
        v.control = reg.control;
        v.increment = static_cast<std::uint32_t>(reg.freq) * t.freq_multiplier;
    }
    FilterState& f = synth.filter;
    const int cutoff_number = r.cutoff_hi * kCutoffHighScale + (r.cutoff_lo & kCutoffLowMask);
    f.cutoff = cutoff_number * t.cutoff_scale;
    if (f.cutoff > 1.0) f.cutoff = 1.0;
    f.lp_on = (r.mode_vol & kModeLowPass) ? 1 : 0;
    f.bp_on = (r.mode_vol & kModeBandPass) ? 1 : 0;
    f.hp_on = (r.mode_vol & kModeHighPass) ? 1 : 0;
    f.voice3_on = (r.mode_vol & kModeVoice3Off) ? 0 : 1;
    f.volume_gain = (r.mode_vol & kModeVolumeMask) * kVolumeScale;
    f.damping = kDampingAtNoResonance - (r.res_filt >> kResonanceShift) * kDampingPerResonanceStep;
}

void voice_step(Synth& synth, MuteMask muted, int voice, double& filter_in, double& direct_sum) {
    using synth_detail::kSourceOf;
    const int index = voice - 1;
    VoiceState& v = synth.voices[index];
    const std::int32_t out = synth_detail::step_voice(v, synth.voices[kSourceOf[index]]);
    const bool heard = ((muted >> index) & 1) == 0 && (index != 2 || synth.filter.voice3_on != 0);
    route(v, heard, out, filter_in, direct_sum);
}

}  // namespace zirpel

#include "sid/synth.h"

#include <array>
#include <utility>

#include "sid/sid_registers.h"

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

// Source voice for hard sync and ring modulation: voice 3 drives voice 1,
// voice 1 drives voice 2, voice 2 drives voice 3 (indices 2, 0, 1).
constexpr int kSourceOf[3] = {2, 0, 1};

constexpr std::int32_t kOutputDivisor = 0x3FFFFFF;

// Noise: a 23-bit Fibonacci shift register with taps at bits 22 and 17,
// clocked whenever the top five bits of the phase change (32 times a cycle,
// at most once a sample). Eight of its bits, 22 20 16 13 11 7 4 2, form the
// waveform byte from bit 7 down. The test bit holds it at its seed.
// The output byte gathered from the register's three low bytes by table.
struct NoiseTaps {
    std::uint8_t low[256], mid[256], high[128];
};
constexpr NoiseTaps make_noise_taps() {
    NoiseTaps t{};
    constexpr int kTapBits[8] = {2, 4, 7, 11, 13, 16, 20, 22};  // to output bits 0..7
    for (int out_bit = 0; out_bit < 8; ++out_bit) {
        const int bit = kTapBits[out_bit];
        for (int v = 0; v < 256; ++v) {
            if (bit < 8 && (v >> bit) & 1) t.low[v] |= 1 << out_bit;
            if (bit >= 8 && bit < 16 && (v >> (bit - 8)) & 1) t.mid[v] |= 1 << out_bit;
            if (bit >= 16 && v < 128 && (v >> (bit - 16)) & 1) t.high[v] |= 1 << out_bit;
        }
    }
    return t;
}
constexpr NoiseTaps kNoiseTaps = make_noise_taps();

inline void clock_noise(VoiceState& v) {
    const std::uint32_t feedback = ((v.noise_lfsr >> 22) ^ (v.noise_lfsr >> 17)) & 1;
    v.noise_lfsr = (v.noise_lfsr << 1) | feedback;
    const std::uint32_t l = v.noise_lfsr;
    v.noise_out = kNoiseTaps.low[l & 0xFF] | kNoiseTaps.mid[(l >> 8) & 0xFF] |
                  kNoiseTaps.high[(l >> 16) & 0x7F];
}

// Envelope: a 24-bit level moved by one step a sample, in four states.
//   Attack  rises by attack_step; at the top (0xFFFFFF) it turns to Decay.
//   Decay   falls by decay_step to the sustain target (nibble x 0x100000),
//           then holds in Sustain.
//   Sustain does not move; a changed sustain nibble sends it back to Decay,
//           which then either falls to a lower target or snaps up to a higher
//           one on its next step.
//   Release falls by release_step to a floor of 0x40000, never to 0.
// A clear gate sends any state to Release; a set gate restarts Attack from
// Release only, from the level where the release had got to.
inline void step_envelope(VoiceState& v) {
    if ((v.control & kControlGate) == 0) {
        v.env_state = Release;
    } else if (v.env_state == Release) {
        v.env_state = Attack;
    }
    const std::int32_t sustain_target = v.sustain_level * 65536;
    switch (v.env_state) {
        case Attack:
            v.envelope += v.attack_step;
            if (v.envelope >= kEnvelopeMax) {
                v.envelope = kEnvelopeMax;
                v.env_state = Decay;
            }
            break;
        case Decay:
            v.envelope -= v.decay_step;
            if (v.envelope <= sustain_target) {
                v.envelope = sustain_target;
                v.env_state = Sustain;
            }
            break;
        case Sustain:
            if (v.envelope != sustain_target) v.env_state = Decay;
            break;
        default:  // Release
            v.envelope -= v.release_step;
            if (v.envelope < kReleaseFloor) v.envelope = kReleaseFloor;
            break;
    }
}

// One sample of one voice: v is stepped, s is its sync/ring source (already
// stepped this sample for voices 2 and 3, not yet for voice 1). Returns the
// voice's output, a whole number from -31 to 31.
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
    const std::uint32_t noise_clock = v.phase >> 23;
    if (noise_clock != v.noise_clock) {
        v.noise_clock = noise_clock;
        clock_noise(v);
    }
    const std::uint8_t w = voice_waveform(v, s);
    step_envelope(v);
    return (static_cast<std::int32_t>(w) - 128) * v.envelope / kOutputDivisor;
}

[[gnu::noinline]] std::int32_t step_voice_outlined(VoiceState& v, const VoiceState& s) {
    return step_voice(v, s);
}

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
    t.cutoff_scale = 21.5332031 / rate;
    t.freq_multiplier = 15872000u / rate;
    for (int i = 0; i < 16; ++i) {
        t.attack_steps[i] = static_cast<std::int32_t>(16777216.0 / (rate * attack_times[i]));
        t.decay_release_steps[i] =
            static_cast<std::int32_t>(16777216.0 / (rate * decay_release_times[i]));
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
    const RateTables& t = synth.rates;
    for (int n = 0; n < 3; ++n) {
        const SidVoiceRegs& reg = r.voice[n];
        VoiceState& v = synth.voices[n];
        v.pulse_threshold = static_cast<std::uint32_t>(reg.pulse_width & 0x0FFF) << 16;
        v.filtered = (r.res_filt >> n) & 1;
        v.attack_step = t.attack_steps[reg.attack_decay >> 4];
        v.decay_step = t.decay_release_steps[reg.attack_decay & 0x0F];
        v.sustain_level = reg.sustain_release & 0xF0;
        v.release_step = t.decay_release_steps[reg.sustain_release & 0x0F];
        v.control = reg.control;
        v.increment = static_cast<std::uint32_t>(reg.freq) * t.freq_multiplier;
    }
    FilterState& f = synth.filter;
    const int cutoff_number = r.cutoff_hi * 8 + (r.cutoff_lo & 7);
    f.cutoff = cutoff_number * t.cutoff_scale;
    if (f.cutoff > 1.0) f.cutoff = 1.0;
    f.lp_on = (r.mode_vol & kModeLowPass) ? 1 : 0;
    f.bp_on = (r.mode_vol & kModeBandPass) ? 1 : 0;
    f.hp_on = (r.mode_vol & kModeHighPass) ? 1 : 0;
    f.voice3_on = (r.mode_vol & kModeVoice3Off) ? 0 : 1;
    f.volume_gain = (r.mode_vol & kModeVolumeMask) * 16.0;
    f.damping = 1.2 - (r.res_filt >> 4) * 0.04;
}

void voice_step(Synth& synth, int voice, double& filter_in, double& direct_sum) {
    const int index = voice - 1;
    VoiceState& v = synth.voices[index];
    const std::int32_t out = step_voice(v, synth.voices[kSourceOf[index]]);
    const bool heard =
        ((synth.mute_mask >> index) & 1) == 0 && (index != 2 || synth.filter.voice3_on != 0);
    route(v, heard, out, filter_in, direct_sum);
}

// Filter and output stage, per sample:
//   The voices routed through the filter feed a state-variable filter,
//     hp = in - damping x bp - lp;  bp += cutoff x hp;  lp += cutoff x bp,
//   whose selected outputs are mixed with the direct voices and scaled by
//   the master volume into x (truncated, low 16 bits kept).
//   x then passes a fixed two-pole low-pass,
//     level += 0.8 x delta;  delta = 0.1 x delta - 0.8 x (x + level),
//   which inverts the signal (gain -1 at 0 Hz), delays it by one sample and
//   rolls off towards half the sample rate. Its level is the sample, again
//   truncated and wrapped to 16 bits.
namespace {

constexpr std::uint8_t kCouplingBits = kControlSync | kControlRing;
constexpr std::uint32_t kChunk = 256;

// One sample of the filter and output stage, from the voices' sums.
[[gnu::always_inline]] inline std::int16_t filter_sample(FilterState& f, std::int32_t filter_in,
                                                         std::int32_t direct_sum) {
    f.hp = filter_in - f.damping * f.bp - f.lp;
    f.bp = f.bp + f.cutoff * f.hp;
    f.lp = f.lp + f.cutoff * f.bp;

    double mix = 0.0;
    if (f.lp_on) mix += f.lp;
    if (f.bp_on) mix += f.bp;
    if (f.hp_on) mix += f.hp;

    f.out_level = f.out_level + 0.8 * f.out_delta;
    const std::int16_t x = truncate_wrap16((mix + direct_sum) * f.volume_gain);
    f.out_delta = 0.1 * f.out_delta - 0.8 * (x + f.out_level);
    return truncate_wrap16(f.out_level);
}

// The filter and output stage over n samples whose voice sums are ready.
inline void filter_and_output(FilterState& f, const std::int32_t* filter_in,
                              const std::int32_t* direct_sum, std::int16_t* out, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) out[i] = filter_sample(f, filter_in[i], direct_sum[i]);
}

// Where a stretch's samples go once its last voice is summed.
struct FilterPass {
    FilterState* filter;
    const std::int32_t* filter_in;
    const std::int32_t* direct_sum;
    std::int16_t* out;
};

// A voice resting at the release floor with its gate clear puts out 0 for
// every waveform value (128 x 0x40000 is below the output divisor) and its
// envelope stays there: only its phase and noise register move.
inline bool resting(const VoiceState& v) {
    return (v.control & kControlGate) == 0 && v.envelope == kReleaseFloor;
}

inline void rest_run(VoiceState& v, std::uint32_t* phases, std::uint32_t n) {
    VoiceState local = v;
    for (std::uint32_t i = 0; i < n; ++i) {
        local.phase = (local.phase + local.increment) & kPhaseMask;
        if (local.control & kControlTest) {
            local.phase = 0;
            local.noise_clock = 0;
            local.noise_lfsr = kNoiseSeed;
        }
        const std::uint32_t noise_clock = local.phase >> 23;
        if (noise_clock != local.noise_clock) {
            local.noise_clock = noise_clock;
            clock_noise(local);
        }
        phases[i] = local.phase;
    }
    if (n > 0) local.env_state = Release;
    v = local;
}

// A voice that neither syncs nor ring-modulates reads no other voice, so it
// can run a stretch of samples on its own. Within a block its control byte is
// fixed, so the loop is specialised on the selected waveforms: the same
// steps as step_voice() with the branches on constant bits taken once. The
// test bit takes the general step.
// Phase, noise clock and waveform value of a voice without test bit, sync
// or ring modulation, for the waveform bits kWaves.
template <unsigned kWaves>
[[gnu::always_inline]] inline std::uint32_t fixed_wave(VoiceState& v) {
    v.phase = (v.phase + v.increment) & kPhaseMask;
    const std::uint32_t noise_clock = v.phase >> 23;
    if (noise_clock != v.noise_clock) {
        v.noise_clock = noise_clock;
        clock_noise(v);
    }
    std::uint32_t w = 0xFF;
    if constexpr ((kWaves & (kControlTriangle >> 4)) != 0) {
        w = (v.phase >> 19) & 0xFF;
        if (v.phase >= kPhaseHalf) w = 255 - w;
    }
    if constexpr ((kWaves & (kControlSawtooth >> 4)) != 0) w &= v.phase >> 20;
    if constexpr ((kWaves & (kControlPulse >> 4)) != 0)
        w &= v.phase <= v.pulse_threshold ? 0xFF : 0x00;
    if constexpr ((kWaves & (kControlNoise >> 4)) != 0) w &= v.noise_out;
    return w;
}

inline std::int32_t voice_output(std::uint32_t w, std::int32_t envelope) {
    return (static_cast<std::int32_t>(w) - 128) * envelope / kOutputDivisor;
}

// A sustained note (gate set, the envelope at its sustain target) keeps its
// envelope for the whole block: the sustain level is latched.
inline bool sustained(const VoiceState& v) {
    return (v.control & kControlGate) != 0 && v.env_state == Sustain &&
           v.envelope == v.sustain_level * 65536;
}

// With a filter pass, the voice is the stretch's last: each sample goes
// through the filter as soon as the voice has added to it, so the voice's
// integer work overlaps the filter's chain of dependent multiplications.
// A sustained voice skips the envelope step and takes its output from a table
// of the 256 waveform values at its fixed level.
// The outputs of a sustained voice for each waveform value, made once a
// block (its level cannot change within one).
struct LevelTable {
    std::int32_t envelope = -1;
    std::int8_t out[256];
};

template <unsigned kWaves, bool kFused, bool kSustained>
void voice_run_fixed(VoiceState& v, bool heard, std::int32_t* sum, std::uint32_t* phases,
                     const FilterPass* pass, LevelTable* table, std::uint32_t n) {
    VoiceState local = v;
    FilterState f = kFused ? *pass->filter : FilterState{};
    if constexpr (kSustained) {
        if (table->envelope != local.envelope) {
            table->envelope = local.envelope;
            for (std::uint32_t w = 0; w < 256; ++w) {
                table->out[w] = static_cast<std::int8_t>(voice_output(w, local.envelope));
            }
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t w = fixed_wave<kWaves>(local);
        std::int32_t out;
        if constexpr (kSustained) {
            out = table->out[w];
        } else {
            // The gate bit is fixed for the block: its branch is always the same.
            step_envelope(local);
            out = voice_output(w, local.envelope);
        }
        if (heard) sum[i] += out;
        phases[i] = local.phase;
        if constexpr (kFused)
            pass->out[i] = filter_sample(f, pass->filter_in[i], pass->direct_sum[i]);
    }
    v = local;
    if constexpr (kFused) *pass->filter = f;
}

using VoiceRun = void (*)(VoiceState&, bool, std::int32_t*, std::uint32_t*, const FilterPass*,
                          LevelTable*, std::uint32_t);

template <std::size_t... I>
constexpr std::array<VoiceRun, sizeof...(I)> make_voice_runs(std::index_sequence<I...>) {
    return {&voice_run_fixed<I & 15, ((I >> 4) & 1) != 0, ((I >> 5) & 1) != 0>...};
}
// Indexed by the control byte's waveform nibble, + 16 fused with the filter,
// + 32 for a sustained note.
constexpr std::array<VoiceRun, 64> kVoiceRuns = make_voice_runs(std::make_index_sequence<64>());

// One voice over n samples, recording its phase after each step. A voice
// with sync or ring modulation reads its source's phase from source_phases,
// as its step would have seen it. Given a filter pass, the voice may run the
// filter along with itself: true when it did.
inline bool voice_run(VoiceState& v, bool heard, std::int32_t* filter_in, std::int32_t* direct_sum,
                      std::uint32_t* phases, const std::uint32_t* source_phases,
                      std::uint32_t source_increment, const FilterPass* pass, LevelTable* table,
                      std::uint32_t n) {
    std::int32_t* sum = v.filtered ? filter_in : direct_sum;
    if (v.control & (kCouplingBits | kControlTest)) {
        VoiceState local = v;
        VoiceState source{};
        source.increment = source_increment;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (source_phases != nullptr) source.phase = source_phases[i];
            const std::int32_t out = step_voice(local, source);
            if (heard) sum[i] += out;
            phases[i] = local.phase;
        }
        v = local;
        return false;
    }
    if (resting(v)) {
        rest_run(v, phases, n);
        return false;
    }
    const unsigned index =
        (v.control >> 4) | (pass != nullptr ? 16u : 0u) | (sustained(v) ? 32u : 0u);
    kVoiceRuns[index](v, heard, sum, phases, pass, table, n);
    return pass != nullptr;
}

}  // namespace

void synth_fill(Synth& synth, const SidRegisterFile& regs, std::int16_t* out, std::uint32_t count) {
    synth_latch(synth, regs);
    // The block runs on local copies, so the state stays in registers and
    // the sample stores cannot alias it; written back once at the end.
    VoiceState v[3] = {synth.voices[0], synth.voices[1], synth.voices[2]};
    FilterState f = synth.filter;
    bool heard[3];
    for (int k = 0; k < 3; ++k) heard[k] = ((synth.mute_mask >> k) & 1) == 0;
    heard[2] = heard[2] && f.voice3_on != 0;
    const auto coupled = [&v](int k) { return (v[k].control & kCouplingBits) != 0; };

    // The voices' outputs are whole numbers, so their sums are exact in any
    // order. Sync and ring modulation read the source voice's phase: voice 1
    // that of voice 3 before this sample's step, voices 2 and 3 that of their
    // source after it. Unless every voice is coupled, starting from one that
    // is not lets each source run before the voice that reads it.
    int first = -1;
    for (int k = 0; k < 3 && first < 0; ++k) {
        if (!coupled(k)) first = k;
    }
    std::int32_t filter_in[kChunk], direct_sum[kChunk];
    std::uint32_t phases[3][kChunk + 1];  // [k][i + 1]: voice k's phase after sample i
    LevelTable levels[3];
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t n = count - done < kChunk ? count - done : kChunk;
        for (std::uint32_t i = 0; i < n; ++i) filter_in[i] = direct_sum[i] = 0;
        bool filtered = false;
        if (first < 0) {
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::int32_t o1 = step_voice_outlined(v[0], v[2]);
                const std::int32_t o2 = step_voice_outlined(v[1], v[0]);
                const std::int32_t o3 = step_voice_outlined(v[2], v[1]);
                if (heard[0]) (v[0].filtered ? filter_in : direct_sum)[i] += o1;
                if (heard[1]) (v[1].filtered ? filter_in : direct_sum)[i] += o2;
                if (heard[2]) (v[2].filtered ? filter_in : direct_sum)[i] += o3;
            }
        } else {
            for (int step = 0; step < 3; ++step) {
                const int k = (first + step) % 3;
                const int src = kSourceOf[k];
                phases[k][0] = v[k].phase;
                // Voice 1 reads voice 3 one sample behind: the phase before
                // each of its steps.
                const std::uint32_t* source_phases =
                    step == 0 ? nullptr : (k == 0 ? &phases[src][0] : &phases[src][1]);
                const FilterPass pass{&f, filter_in, direct_sum, out + done};
                filtered =
                    voice_run(v[k], heard[k], filter_in, direct_sum, &phases[k][1], source_phases,
                              v[src].increment, step == 2 ? &pass : nullptr, &levels[k], n);
            }
        }
        if (!filtered) filter_and_output(f, filter_in, direct_sum, out + done, n);
        done += n;
    }
    synth.voices[0] = v[0];
    synth.voices[1] = v[1];
    synth.voices[2] = v[2];
    synth.filter = f;
}

}  // namespace zirpel

// The block renderer: synth_fill().
//
// Its contract: for any register file, any state of the synthesiser and any
// count, synth_fill() gives exactly the samples that synth_reference_fill()
// (synth_reference.h), the definition stepped sample by sample, gives, and
// leaves exactly its state: every voice's phase, level, envelope state and
// noise register, and the filter's and the output stage's doubles to the
// last bit. tests/sid/synth_test.cpp holds it to that (SynthFill: random
// register sets over blocks of many lengths, gates opening and closing
// between them, voices muted; the noise register under other waveforms),
// and so does the synth_fuzzer target (fuzz/synth_target.cpp), which feeds
// both the same register writes and blocks and compares every sample and
// the whole state after each block; what it finds is kept under
// fuzz/regressions/ and runs with the tests.
//
// Its fast paths are exact because:
// - A voice's output is a whole number (-31 to 31), so the sums of the
//   voices' outputs are exact in any order. The voices therefore run one
//   after another over a stretch of up to kChunk samples into integer sums
//   (each sync or ring source before the voice that reads its phase, from
//   a record of that phase), and the filter then takes the sums sample by
//   sample, in the definition's order, through the same filter_sample().
//   When every voice reads another, no order lets each source run first:
//   the three then step together, sample by sample, by step_voice().
// - Within a block the envelope moves in straight segments: while its state
//   cannot change (attack below the top, decay above the sustain target,
//   release above the floor, or a level that holds) the level moves by the
//   same step every sample, with no clamp and no change of state. A
//   segment's loop needs no state machine, and its level after n samples is
//   the start plus n steps. Every other sample takes the definition's own
//   step_voice().
// - The waveform value is a function of the phase, the pulse threshold, the
//   noise byte and the source's half cycle. A segment's loop, specialised
//   for the voice's waveform bits, forms it by the same bit operations as
//   voice_waveform(); voices without noise take four samples at a time, in
//   32-bit lanes where nothing wraps, the division by 2^26 - 1 made exact
//   by a shift and a correction; a level that holds reads a table filled by
//   voice_output().
// - A voice whose output does not show its noise register clocks it just
//   as often as the definition does: the clocks are counted (with a fixed
//   increment, computed from where the phase starts and how far it moves)
//   and made in one jump at the segment's end. With taps at bits 22 and 17,
//   up to 18 clocks read only bits the register already holds, so they are
//   one shift and one exclusive or.
// - A voice that is not heard, or too quiet for any output but 0, adds
//   nothing; when nothing reads its phase either, its phase and level
//   follow in closed form.
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#include "sid/sid_registers.h"
#include "sid/synth.h"

namespace zirpel {

namespace {

// What the renderer takes from the definition.
using synth_detail::filter_sample;
using synth_detail::kNoiseClockShift;
using synth_detail::kNoiseTapHigh;
using synth_detail::kNoiseTapLow;
using synth_detail::kOutputDivisor;
using synth_detail::kPhaseTopBit;
using synth_detail::kSawtoothShift;
using synth_detail::kSourceOf;
using synth_detail::kTriangleShift;
using synth_detail::kWaveCentre;
using synth_detail::kWaveMax;
using synth_detail::noise_byte;
using synth_detail::noise_next;
using synth_detail::step_voice;
using synth_detail::sustain_target;
using synth_detail::voice_output;

// The waveform bits (7-4 of the control register) as the segment loops
// are specialised on them: triangle 1, sawtooth 2, pulse 4, noise 8.
constexpr int kWaveformShift = 4;
constexpr std::uint8_t kWaveformBits = 0xF0;
constexpr unsigned kWaveTriangle = kControlTriangle >> kWaveformShift;
constexpr unsigned kWaveSawtooth = kControlSawtooth >> kWaveformShift;
constexpr unsigned kWavePulse = kControlPulse >> kWaveformShift;
constexpr unsigned kWaveNoise = kControlNoise >> kWaveformShift;
constexpr unsigned kWaveformCount = 16;

constexpr std::uint8_t kCouplingBits = kControlSync | kControlRing;
constexpr std::uint32_t kChunk = 1024;

[[gnu::noinline]] std::int32_t step_voice_outlined(VoiceState& v, const VoiceState& s) {
    return step_voice(v, s);
}

// The filter and output stage over n samples whose voice sums are ready.
inline void filter_and_output(FilterState& f, const std::int32_t* filter_in,
                              const std::int32_t* direct_sum, std::int16_t* out, std::uint32_t n) {
    FilterState local = f;
    for (std::uint32_t i = 0; i < n; ++i) {
        out[i] = filter_sample(local, filter_in[i], direct_sum[i]);
    }
    f = local;
}

// The noise register clocked k times at once. The j-th of the next clocks
// feeds back bit 22 - (j - 1) XOR bit 17 - (j - 1) of the register as it
// stands, as long as that is a bit it already holds: for up to 18 clocks
// (17 + 1) the k new low bits are a shift and one exclusive or of the
// register with itself. As in noise_next(), the bits shifted past bit 31
// fall off the word (the mask says so).
constexpr std::uint32_t kNoiseJumpMax = kNoiseTapLow + 1;

[[gnu::always_inline]] inline std::uint32_t noise_clocks(std::uint32_t lfsr, std::uint32_t k) {
    const std::uint32_t feedback =
        (lfsr >> (kNoiseTapHigh + 1 - k)) ^ (lfsr >> (kNoiseTapLow + 1 - k));
    return ((lfsr & (0xFFFFFFFFu >> k)) << k) | (feedback & ((1u << k) - 1));
}

inline std::uint32_t noise_jump(std::uint32_t lfsr, std::uint32_t k) {
    for (; k >= kNoiseJumpMax; k -= kNoiseJumpMax) lfsr = noise_clocks(lfsr, kNoiseJumpMax);
    if (k > 0) lfsr = noise_clocks(lfsr, k);
    return lfsr;
}

// Up to this envelope level a voice puts out 0 for every waveform value:
// 128 x 0x7FFFF is below the output divisor, 128 x 0x80000 is not.
constexpr std::int32_t kSilentEnvelope = 0x7FFFF;
static_assert(kWaveCentre * kSilentEnvelope < kOutputDivisor);
static_assert(kWaveCentre * (kSilentEnvelope + 1) >= kOutputDivisor);

// Where one voice's run over a stretch of samples reads and writes.
struct VoiceIo {
    std::int32_t* sum;                   // its filter or direct sums; null when it is not heard
    std::uint32_t* phases;               // its phase after each step, for the voice it drives
    const std::uint32_t* source_phases;  // its source's phase as each of its steps sees it
    std::uint32_t source_increment;
    // Set for the stretch's last voice: each sample then goes through the
    // filter and output stage as soon as the voice has added to it, so the
    // voice's integer work overlaps the filter's chain of multiplications.
    FilterState* filter;
    const std::int32_t* filter_in;
    const std::int32_t* direct_sum;
    std::int16_t* out;
};

// Envelope steps within a block come in straight segments: in each the
// level moves by the same amount a sample and the state does not change
// (attack below the top, decay above the sustain target, release above the
// floor, or a level that holds: sustain on its target, release on the
// floor). A segment's samples take the specialised loop below; the samples
// between segments (a state change, a clamp, the gate's first sample) take
// the general step.
struct Segment {
    std::uint32_t length;  // 0: the next sample takes the general step
    std::int32_t delta;    // envelope change per sample
};

inline Segment plan_segment(const VoiceState& v, std::uint32_t remaining) {
    const bool gate = (v.control & kControlGate) != 0;
    if ((v.control & kControlTest) || gate != (v.env_state != EnvState::Release)) return {0, 0};
    const std::int32_t env = v.envelope;
    const std::int32_t target = sustain_target(v);
    std::int64_t length = 0;
    std::int32_t delta = 0;
    switch (v.env_state) {
        case EnvState::Attack:
            if (env >= kEnvelopeMax) return {0, 0};
            delta = v.attack_step;
            length = delta > 0 ? (kEnvelopeMax - 1 - env) / delta : remaining;
            break;
        case EnvState::Decay:
            if (env <= target) return {0, 0};
            delta = -v.decay_step;
            length = v.decay_step > 0 ? (env - target - 1) / v.decay_step : remaining;
            break;
        case EnvState::Sustain:
            if (env != target) return {0, 0};
            length = remaining;
            break;
        default:  // Release
            if (env < kReleaseFloor) return {0, 0};
            if (env == kReleaseFloor) {
                length = remaining;  // each step clamps back to the floor
            } else {
                delta = -v.release_step;
                length = v.release_step > 0 ? (env - kReleaseFloor) / v.release_step : remaining;
            }
            break;
    }
    return {static_cast<std::uint32_t>(length < remaining ? length : remaining), delta};
}

// How a segment's output is made: the level times the waveform value
// (Linear), from a table of the 256 values at a level that holds (Table),
// or not at all, for a voice not heard or too quiet to be (Silent).
enum class Out { Linear, Table, Silent };

// The waveform value of a voice without test bit for the waveform bits
// kWaves; flip: ring modulation turns the triangle over.
template <unsigned kWaves>
[[gnu::always_inline]] inline std::uint32_t fixed_wave(std::uint32_t phase, std::uint32_t threshold,
                                                       std::uint32_t noise, bool flip) {
    std::uint32_t w = kWaveMax;
    if constexpr ((kWaves & kWaveTriangle) != 0) {
        // 255 - t in the second half: bit 27 spread over the word (0 or ~0).
        const auto half =
            static_cast<std::uint32_t>(-static_cast<std::int32_t>(phase >> kPhaseTopBit));
        w = ((phase >> kTriangleShift) ^ half) & kWaveMax;
        if (flip) w ^= kWaveMax;
    }
    if constexpr ((kWaves & kWaveSawtooth) != 0) w &= phase >> kSawtoothShift;
    if constexpr ((kWaves & kWavePulse) != 0) w &= phase <= threshold ? kWaveMax : 0x00;
    if constexpr ((kWaves & kWaveNoise) != 0) w &= noise;
    return w;
}

// Four lanes of 32 bits. Every value in them stays in range without a
// wrap: phases below 2^28 (masked at every step, so they also compare alike
// as signed numbers), levels 0 to 0xFFFFFF, products below 2^31.
using Lanes = std::int32_t __attribute__((vector_size(16)));

// The phases after the next four steps, and the step over four.
inline Lanes first_phases(std::uint32_t phase, std::uint32_t increment) {
    return (Lanes{1, 2, 3, 4} * static_cast<std::int32_t>(increment) +
            static_cast<std::int32_t>(phase)) &
           static_cast<std::int32_t>(kPhaseMask);
}

// A pulse voice at a holding level over count samples (a multiple of 4),
// four at a time: the phase after each step against the threshold picks
// high or low, added to sum. phase is advanced past them.
inline void pulse_table_run(std::uint32_t& phase, std::uint32_t increment, std::uint32_t threshold,
                            std::int32_t high, std::int32_t low, std::int32_t* sum,
                            std::uint32_t count) {
    Lanes p = first_phases(phase, increment);
    const auto step = static_cast<std::int32_t>(4 * increment);
    const auto limit = static_cast<std::int32_t>(threshold);
    for (std::uint32_t i = 0; i < count; i += 4) {
        Lanes acc;
        std::memcpy(&acc, sum + i, sizeof acc);
        acc += low + ((high - low) & (p <= limit));
        std::memcpy(sum + i, &acc, sizeof acc);
        p = (p + step) & static_cast<std::int32_t>(kPhaseMask);
    }
    phase = static_cast<std::uint32_t>((phase + std::uint64_t{increment} * count) & kPhaseMask);
}

// A voice without noise over count samples (a multiple of 4), four at a
// time: the waveform of each phase times the level, divided as
// voice_output() does, added to sum. phase and envelope are advanced past
// them. The quotient by 2^26 - 1 of n = a 2^26 + b (n below 2^31) is
// a + (a + b) / (2^26 - 1), and a + b stays below twice the divisor.
constexpr int kDivisorBits = 26;
static_assert(kOutputDivisor == (1 << kDivisorBits) - 1);

template <unsigned kWaves>
inline void linear_run(std::uint32_t& phase, std::uint32_t increment, std::uint32_t threshold,
                       std::int32_t& envelope, std::int32_t delta, std::int32_t* sum,
                       std::uint32_t count) {
    Lanes p = first_phases(phase, increment);
    const auto step = static_cast<std::int32_t>(4 * increment);
    Lanes level = Lanes{1, 2, 3, 4} * delta + envelope;
    const auto limit = static_cast<std::int32_t>(threshold);
    constexpr std::int32_t kLow = kOutputDivisor;  // b: the low 26 bits
    constexpr auto kMax = static_cast<std::int32_t>(kWaveMax);
    for (std::uint32_t i = 0; i < count; i += 4) {
        // The sign of w - 128 apart (0 or -1) and the level times its size.
        Lanes negative, n;
        if constexpr (kWaves == kWavePulse) {
            // w - 128 is 127 or -128: no multiplication.
            const Lanes high = p <= limit;
            negative = ~high;
            n = level * kWaveCentre - (level & high);
        } else {
            Lanes w = Lanes{} + kMax;
            if constexpr ((kWaves & kWaveTriangle) != 0) {
                w = ((p >> kTriangleShift) ^ -(p >> kPhaseTopBit)) & kMax;
            }
            if constexpr ((kWaves & kWaveSawtooth) != 0) w &= p >> kSawtoothShift;
            if constexpr ((kWaves & kWavePulse) != 0) w &= p <= limit;
            const Lanes centred = w - kWaveCentre;
            negative = centred >> 31;
            n = ((centred ^ negative) - negative) * level;
        }
        const Lanes a = n >> kDivisorBits;
        const Lanes quotient = a - ((a + (n & kLow)) > kLow - 1);
        Lanes acc;
        std::memcpy(&acc, sum + i, sizeof acc);
        acc += (quotient ^ negative) - negative;
        std::memcpy(sum + i, &acc, sizeof acc);
        p = (p + step) & static_cast<std::int32_t>(kPhaseMask);
        level += 4 * delta;
    }
    phase = static_cast<std::uint32_t>((phase + std::uint64_t{increment} * count) & kPhaseMask);
    envelope += delta * static_cast<std::int32_t>(count);
}

// What a voice reads of its source: nothing, the phase's half for ring
// modulation of the triangle, or the wrap for hard sync (with or without
// ring modulation).
enum class Couple { None, Ring, Sync };

// A segment of a voice without test bit: samples [from, from + length).
// The noise register of a voice whose output does not show it is not clocked
// sample by sample: its clocks are counted and made in one jump at the end.
template <unsigned kWaves, Couple kCouple, Out kOut, bool kFused>
void voice_segment(VoiceState& v, const VoiceIo& io, const std::int8_t* table, std::uint32_t from,
                   std::uint32_t length, std::int32_t delta) {
    constexpr bool kLiveNoise = (kWaves & kWaveNoise) != 0 && kOut != Out::Silent;
    constexpr bool kCoupled = kCouple != Couple::None;
    constexpr bool kSync = kCouple == Couple::Sync;
    constexpr bool kFixedStep = !kSync;  // the phase moves by the increment at every step
    const std::uint32_t increment = v.increment;
    const std::uint32_t threshold = v.pulse_threshold;
    const bool sync = (v.control & kControlSync) != 0;
    const bool ring = (v.control & kControlRing) != 0;
    const std::uint32_t source_increment = io.source_increment;
    std::uint32_t phase = v.phase;
    std::uint32_t noise_clock = v.noise_clock;
    std::uint32_t lfsr = v.noise_lfsr;
    std::uint32_t noise = v.noise_out;
    std::uint32_t clocks = 0;
    std::int32_t envelope = v.envelope;
    std::int32_t* const sum = io.sum;
    std::uint32_t* const phases = io.phases;
    FilterState f = kFused ? *io.filter : FilterState{};

    const std::uint32_t end = from + length;
    // The loop, with or without the phase record for a voice that reads it.
    // The phase and level of a silent voice that nothing reads follow in
    // closed form after it.
    const auto run = [&](auto record) __attribute__((always_inline)) {
        constexpr bool kTrack = kOut != Out::Silent || kCoupled || decltype(record)::value;
        for (std::uint32_t i = from; i < end; ++i) {
            if constexpr (kTrack) phase = (phase + increment) & kPhaseMask;
            bool flip = false;
            if constexpr (kCoupled) {
                const std::uint32_t source = io.source_phases[i];
                // Hard sync: the source wrapped at its last step; this voice
                // restarts with the phase it gains in the part of the sample
                // since the wrap.
                if (kSync && sync && source < source_increment) {
                    phase = static_cast<std::uint32_t>(std::uint64_t{source} * increment /
                                                       source_increment);
                }
                flip = ring && source < kPhaseHalf;
                if constexpr (kSync && !kLiveNoise) {
                    clocks += (phase >> kNoiseClockShift) != noise_clock;
                    noise_clock = phase >> kNoiseClockShift;
                }
            }
            if constexpr (kLiveNoise) {
                const std::uint32_t bucket = phase >> kNoiseClockShift;
                const std::uint32_t next = noise_next(lfsr);
                const bool clocked = bucket != noise_clock;
                noise_clock = bucket;
                lfsr = clocked ? next : lfsr;
                noise = clocked ? noise_byte(next) : noise;
            }
            if constexpr (decltype(record)::value) phases[i] = phase;
            if constexpr (kOut != Out::Silent) {
                const std::uint32_t w = fixed_wave<kWaves>(phase, threshold, noise, flip);
                std::int32_t out;
                if constexpr (kOut == Out::Table) {
                    out = table[w];
                } else {
                    envelope += delta;
                    out = voice_output(w, envelope);
                }
                sum[i] += out;
            } else if constexpr (kTrack) {
                envelope += delta;
            }
            if constexpr (kFused) io.out[i] = filter_sample(f, io.filter_in[i], io.direct_sum[i]);
        }
    };
    if (kOut == Out::Silent && !kCoupled && phases == nullptr) {
        if constexpr (kFused) run(std::false_type{});
        phase =
            static_cast<std::uint32_t>((phase + std::uint64_t{increment} * length) & kPhaseMask);
        envelope += delta * static_cast<std::int32_t>(length);
    } else if (phases != nullptr) {
        run(std::true_type{});
    } else if constexpr ((kWaves & kWaveNoise) == 0 && kOut == Out::Linear && !kCoupled &&
                         !kFused) {
        const std::uint32_t head = length & ~3u;
        linear_run<kWaves>(phase, increment, threshold, envelope, delta, sum + from, head);
        from += head;
        run(std::false_type{});
    } else if constexpr (kWaves == kWavePulse && kOut == Out::Table && !kCoupled && !kFused) {
        // A pulse at a holding level puts out one of two values: four
        // samples at a time.
        const std::uint32_t head = length & ~3u;
        pulse_table_run(phase, increment, threshold, table[kWaveMax], table[0], sum + from, head);
        from += head;
        run(std::false_type{});
    } else {
        run(std::false_type{});
    }
    if constexpr (kFixedStep && !kLiveNoise) {
        // With a fixed increment below 2^23 the top five bits change when the
        // phase passes a multiple of 2^23; from 2^23 up they change at every
        // step (an increment is below 2^28 - 2^23).
        constexpr std::uint32_t kNoiseClockStep = 1u << kNoiseClockShift;
        if (length > 0) {
            const std::uint32_t first = (v.phase + increment) & kPhaseMask;
            clocks = (first >> kNoiseClockShift) != noise_clock;
            if (increment >= kNoiseClockStep) {
                clocks += length - 1;
            } else {
                const std::uint64_t last = first + std::uint64_t{increment} * (length - 1);
                clocks += static_cast<std::uint32_t>((last >> kNoiseClockShift) -
                                                     (first >> kNoiseClockShift));
            }
            noise_clock = phase >> kNoiseClockShift;
        }
    }
    if (clocks > 0) {
        lfsr = noise_jump(lfsr, clocks);
        noise = noise_byte(lfsr);
    }
    v.phase = phase;
    v.noise_clock = noise_clock;
    v.noise_lfsr = lfsr;
    v.noise_out = static_cast<std::uint8_t>(noise);
    if constexpr (kOut != Out::Table) v.envelope = envelope;
    if constexpr (kFused) *io.filter = f;
}

using SegmentRun = void (*)(VoiceState&, const VoiceIo&, const std::int8_t*, std::uint32_t,
                            std::uint32_t, std::int32_t);

// Indexed by the control byte's waveform nibble + 16 x fused + 32 x Couple
// + 96 x Out. A silent segment has no waveform.
constexpr unsigned kFusedStride = kWaveformCount;
constexpr unsigned kCoupleStride = 2 * kFusedStride;
constexpr unsigned kCoupleCount = 3;
constexpr unsigned kOutStride = kCoupleCount * kCoupleStride;
constexpr unsigned kOutCount = 3;
constexpr unsigned kSegmentRunCount = kOutCount * kOutStride;

constexpr unsigned segment_run_index(unsigned waves, bool fused, Couple couple, Out how) {
    return waves + (fused ? kFusedStride : 0u) + static_cast<unsigned>(couple) * kCoupleStride +
           static_cast<unsigned>(how) * kOutStride;
}

template <std::size_t I>
constexpr SegmentRun segment_run() {
    constexpr Out kOut = static_cast<Out>(I / kOutStride);
    constexpr unsigned kWaves =
        kOut == Out::Silent ? 0u : static_cast<unsigned>(I % kWaveformCount);
    constexpr Couple kCouple = static_cast<Couple>((I / kCoupleStride) % kCoupleCount);
    constexpr bool kFused = (I / kFusedStride) % 2 != 0;
    static_assert(segment_run_index(I % kWaveformCount, kFused, kCouple, kOut) == I);
    return &voice_segment<kWaves, kCouple, kOut, kFused>;
}
template <std::size_t... I>
constexpr std::array<SegmentRun, sizeof...(I)> make_segment_runs(std::index_sequence<I...>) {
    return {segment_run<I>()...};
}
constexpr std::array<SegmentRun, kSegmentRunCount> kSegmentRuns =
    make_segment_runs(std::make_index_sequence<kSegmentRunCount>());

// Below this many samples a holding level takes the multiplication rather
// than a new table.
constexpr std::uint32_t kTableWorth = 64;

// One voice over samples [0, n), recording its phase after each step for
// the voice it drives.
void voice_run(VoiceState& v, const VoiceIo& io, std::uint32_t n) {
    const bool coupled = (v.control & kCouplingBits) != 0;
    // Ring modulation acts on the triangle only.
    const Couple couple =
        (v.control & kControlSync) ? Couple::Sync
        : (v.control & (kControlRing | kControlTriangle)) == (kControlRing | kControlTriangle)
            ? Couple::Ring
            : Couple::None;
    const bool fused = io.filter != nullptr;
    for (std::uint32_t i = 0; i < n;) {
        const Segment s = plan_segment(v, n - i);
        if (s.length == 0) {
            VoiceState source{};
            if (coupled) {
                source.phase = io.source_phases[i];
                source.increment = io.source_increment;
            }
            const std::int32_t out = step_voice(v, source);
            if (io.sum != nullptr) io.sum[i] += out;
            if (io.phases != nullptr) io.phases[i] = v.phase;
            if (fused) io.out[i] = filter_sample(*io.filter, io.filter_in[i], io.direct_sum[i]);
            ++i;
            continue;
        }
        const std::int32_t env = v.envelope;
        const std::int32_t loudest =
            s.delta > 0 ? env + s.delta * static_cast<std::int32_t>(s.length) : env;
        Out how = Out::Linear;
        if (io.sum == nullptr || loudest <= kSilentEnvelope) {
            how = Out::Silent;
        } else if (s.delta == 0 && (v.level_envelope == env || s.length >= kTableWorth)) {
            how = Out::Table;
            if (v.level_envelope != env) {
                v.level_envelope = env;
                for (std::uint32_t w = 0; w <= kWaveMax; ++w) {
                    v.level_out[w] = static_cast<std::int8_t>(voice_output(w, env));
                }
            }
        }
        // Ring modulation changes only the output: a silent voice so
        // coupled runs as one that reads nothing.
        const Couple run_couple =
            how == Out::Silent && couple == Couple::Ring ? Couple::None : couple;
        const unsigned index =
            segment_run_index(v.control >> kWaveformShift, fused, run_couple, how);
        kSegmentRuns[index](v, io, v.level_out, i, s.length, s.delta);
        // A segment leaves the state as its steps would; the gate's branch
        // is settled, so only the level moved.
        i += s.length;
    }
}

}  // namespace

void synth_fill(Synth& synth, const SidRegisterFile& regs, MuteMask muted, std::int16_t* out,
                std::uint32_t count) {
    synth_latch(synth, regs);
    // The voices' runs keep their state in locals of their own; the filter
    // runs on a local copy, so its state stays in registers and the sample
    // stores cannot alias it, written back once at the end.
    VoiceState* const v = synth.voices;
    FilterState f = synth.filter;
    bool heard[3];
    for (int k = 0; k < 3; ++k) heard[k] = ((muted >> k) & 1) == 0;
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
    if (!coupled(0) && !coupled(1) && !coupled(2)) {
        // Any order will do. The voice that goes last runs beside the
        // filter, sample by sample; the others before it, those without
        // noise four samples at a time. So the last place goes to noise,
        // then to a level that holds on a waveform other than a lone pulse,
        // then to a voice not heard, and only then to one the vector runs
        // would take.
        const auto work = [&](int k) {
            const VoiceState& x = v[k];
            if (!heard[k] || ((x.control & kControlGate) == 0 && x.envelope <= kSilentEnvelope)) {
                return 1;
            }
            if (x.control & kControlNoise) return 3;
            const bool holds = x.env_state == EnvState::Sustain || x.env_state == EnvState::Release;
            const bool pulse = (x.control & kWaveformBits) == kControlPulse;
            return holds && !pulse ? 2 : 0;
        };
        int last = 2;
        for (int k = 1; k >= 0; --k) {
            if (work(k) > work(last)) last = k;
        }
        first = (last + 1) % 3;
    }
    std::int32_t filter_in[kChunk], direct_sum[kChunk];
    std::uint32_t phases[3][kChunk + 1];  // [k][i + 1]: voice k's phase after sample i
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t n = count - done < kChunk ? count - done : kChunk;
        for (std::uint32_t i = 0; i < n; ++i) filter_in[i] = direct_sum[i] = 0;
        if (first < 0) {
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::int32_t o1 = step_voice_outlined(v[0], v[2]);
                const std::int32_t o2 = step_voice_outlined(v[1], v[0]);
                const std::int32_t o3 = step_voice_outlined(v[2], v[1]);
                if (heard[0]) (v[0].filtered ? filter_in : direct_sum)[i] += o1;
                if (heard[1]) (v[1].filtered ? filter_in : direct_sum)[i] += o2;
                if (heard[2]) (v[2].filtered ? filter_in : direct_sum)[i] += o3;
            }
            filter_and_output(f, filter_in, direct_sum, out + done, n);
        } else {
            for (int step = 0; step < 3; ++step) {
                const int k = (first + step) % 3;
                const int src = kSourceOf[k];
                const int reader = (k + 1) % 3;  // the voice whose source k is
                phases[k][0] = v[k].phase;
                VoiceIo io{};
                io.sum = heard[k] ? (v[k].filtered ? filter_in : direct_sum) : nullptr;
                io.phases = coupled(reader) ? &phases[k][1] : nullptr;
                // Voice 1 reads voice 3 one sample behind: the phase before
                // each of its steps.
                io.source_phases = k == 0 ? &phases[src][0] : &phases[src][1];
                io.source_increment = v[src].increment;
                if (step == 2) {
                    io.filter = &f;
                    io.filter_in = filter_in;
                    io.direct_sum = direct_sum;
                    io.out = out + done;
                }
                voice_run(v[k], io, n);
            }
        }
        done += n;
    }
    synth.filter = f;
}

}  // namespace zirpel

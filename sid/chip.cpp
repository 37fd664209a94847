// The chip's run: register writes at their cycles, the voices in runs of
// kChipStep cycles, the analogue parts and the resampler once a run, the
// reads of OSC3 and ENV3 (see chip.h).
//
// A run of cycles [S, S + 8) is cut where a queued write falls; each piece
// (a segment) is clocked either
//   - cycle by cycle (clock_cycle(): all three voices together, exact for
//     sync, ring modulation and noise with other waveforms), when a voice
//     syncs or rings or mixes noise with another waveform, or
//   - voice by voice in closed loops the compiler keeps in vector registers:
//     the accumulator's values over the segment, the waveform of each, their
//     sums.
// Both give the same counters and the same sums. Each voice's waveform sums
// over the run, S0 = sum w_k and S1 = sum (2k + 1) w_k (k the cycle within
// the run), scaled by the envelope as it stood at the run's start, make the
// run's share of the triangular kernel:
//
//     y_i = (S1_{i-1} / 2 + 8 S0_i - S1_i / 2) / 64      (per voice, per bus)
//
// which weighs the cycles of runs i - 1 and i by a triangle peaking at cycle
// 8i: a two-run-wide anti-alias filter with nulls at multiples of the run
// rate, where the runs' own images would fold.
//
// Chunks. Runs with no write in them, no noise mixed with another waveform
// and no sync or ring source's bit 23 moving are taken many at a time
// (run_chunk(), see "chunks of runs" below): the same sums, levels and
// doubles per run, in loops over the runs instead of one run's work after
// another. chip_fill() takes runs up to the newest its last sample needs and
// at most kResamplerRing - kResamplerTaps past the current sample's, then
// the samples whose windows are in:
//
//   cycles  |..run..|..run..|..run..|w|..run..|..run..|..run..|..run..|
//            \_______ chunk _______/ ^ \______________ chunk ________
//                           the run with a write, taken by run_step()
//
// bench/chip_bench.cpp measures the cost per second of sound.
#include "sid/chip.h"

#include <algorithm>
#include <cmath>

namespace zirpel {

namespace {

using namespace chip;

// The model's tables as the core holds them (set by chip_reset()).
const ChipWaveTables& waves_of(const ChipCore& core) {
    return core.waves ? *core.waves : chip_wave_tables(core.model);
}
const ChipDacTables& dacs_of(const ChipCore& core) {
    return core.dacs ? *core.dacs : chip_dac_tables(core.model);
}

// ---- one cycle of the three voices (the definition) --------------------

struct CycleOut {
    std::uint16_t w[3];
};

// The 12-bit waveform of voice v at its accumulator as it stands.
std::uint16_t waveform(const ChipCore& core, int v) {
    const ChipVoice& voice = core.voice[v];
    const std::uint8_t sel = voice.control >> 4;
    const std::uint32_t a = voice.acc;
    const bool test = (voice.control & 0x08) != 0;
    const bool pulse_high = test || (a >> 12) >= voice.pulse_width;
    const bool flip = (voice.control & 0x04) && (core.voice[kChipSourceOf[v]].acc & kAccMsb);
    std::uint16_t tri = static_cast<std::uint16_t>((a >> 11) & kWaveMax);
    if (((a & kAccMsb) != 0) != flip) tri ^= kWaveMax;
    const auto saw = static_cast<std::uint16_t>(a >> 12);
    const std::uint8_t mix = sel & (kSelTriangle | kSelSawtooth | kSelPulse);
    std::uint16_t out;
    switch (mix) {
        case 0: out = (sel & kSelNoise) ? kWaveMax : voice.held; break;
        case kSelTriangle: out = tri; break;
        case kSelSawtooth: out = saw; break;
        case kSelPulse: out = pulse_high ? kWaveMax : 0; break;
        default: {
            const std::uint16_t c =
                waves_of(core).combined[chip_mixture(mix)][chip_wave_index(a, flip)];
            out = (mix & kSelPulse) && !pulse_high ? 0 : c;
            break;
        }
    }
    if (sel & kSelNoise) out &= noise_output(voice.noise);
    return out;
}

// Noise mixed with another waveform pulls the register's tapped bits low.
void noise_pull(ChipVoice& v, std::uint16_t out) {
    const std::uint8_t sel = v.control >> 4;
    if ((sel & kSelNoise) && (sel & (kSelTriangle | kSelSawtooth | kSelPulse))) {
        v.noise = noise_write_back(v.noise, out);
    }
}

// Advances the three voices' oscillators and noise registers by one cycle
// (not the envelopes: chip_envelope_run() counts them), and gives the
// waveforms after it.
CycleOut clock_cycle(ChipCore& core) {
    bool msb_rose[3];
    for (int v = 0; v < 3; ++v) {
        ChipVoice& voice = core.voice[v];
        if (voice.control & 0x08) {
            msb_rose[v] = false;
            continue;
        }
        const std::uint32_t before = voice.acc;
        const std::uint32_t after = (before + voice.freq) & kAccMask;
        voice.acc = after;
        msb_rose[v] = (~before & after & kAccMsb) != 0;
        if (~before & after & kNoiseClockBit) voice.noise = noise_shift(voice.noise);
    }
    for (int v = 0; v < 3; ++v) {
        ChipVoice& voice = core.voice[v];
        if ((voice.control & 0x02) && msb_rose[kChipSourceOf[v]] && !(voice.control & 0x08)) {
            voice.acc = 0;
        }
    }
    CycleOut out{};
    for (int v = 0; v < 3; ++v) {
        out.w[v] = waveform(core, v);
        noise_pull(core.voice[v], out.w[v]);
        core.voice[v].wave_out = out.w[v];
    }
    return out;
}

// ---- segments --------------------------------------------------------------

struct RunSums {
    std::uint32_t s0[3] = {0, 0, 0};
    std::uint32_t s1[3] = {0, 0, 0};
};

// Whether the segment of n cycles must be clocked cycle by cycle: a voice
// syncs to, or rings with, a source whose bit 23 moves within it, or mixes
// noise with another waveform. A source whose bit 23 stands still leaves
// sync nothing to do and the ring's turn-over the same throughout.
bool needs_cycles(const ChipCore& core, int n) {
    bool msb_moves[3];
    for (int v = 0; v < 3; ++v) {
        const ChipVoice& voice = core.voice[v];
        const std::uint32_t end = voice.acc + static_cast<std::uint32_t>(n) * voice.freq;
        msb_moves[v] = !(voice.control & 0x08) && ((voice.acc >> 23) != (end >> 23));
    }
    for (int v = 0; v < 3; ++v) {
        const ChipVoice& voice = core.voice[v];
        if ((voice.control & 0x06) && msb_moves[kChipSourceOf[v]]) return true;
        const std::uint8_t sel = voice.control >> 4;
        if ((sel & kSelNoise) && (sel & 0x07)) return true;
    }
    return false;
}

void segment_by_cycles(ChipCore& core, int k0, int k1, RunSums& sums) {
    const std::uint16_t* dac = dacs_of(core).wave;
    for (int k = k0; k < k1; ++k) {
        const CycleOut o = clock_cycle(core);
        for (int v = 0; v < 3; ++v) {
            const std::uint32_t w = dac[o.w[v]];
            sums.s0[v] += w;
            sums.s1[v] += static_cast<std::uint32_t>(2 * k + 1) * w;
        }
    }
}

// The sums of one voice's waveform over cycles k0..k1-1, whose accumulator
// values are a + f, a + 2f, ... (masked), for a waveform that depends on
// the accumulator alone.
template <class Wave>
[[gnu::always_inline]] inline void sum_wave(std::uint32_t a, std::uint32_t f, int k0, int k1,
                                            Wave wave, const std::uint16_t* dac, std::uint32_t& s0,
                                            std::uint32_t& s1) {
    std::uint32_t t0 = 0, t1 = 0;
    if (k0 == 0 && k1 == kChipStep) {
        // A whole run: a loop of known length, unrolled into vector code.
        for (int k = 0; k < kChipStep; ++k) {
            const std::uint32_t w =
                dac[wave((a + static_cast<std::uint32_t>(k + 1) * f) & kAccMask)];
            t0 += w;
            t1 += static_cast<std::uint32_t>(2 * k + 1) * w;
        }
    } else {
        for (int k = k0; k < k1; ++k) {
            a = (a + f) & kAccMask;
            const std::uint32_t w = dac[wave(a)];
            t0 += w;
            t1 += static_cast<std::uint32_t>(2 * k + 1) * w;
        }
    }
    s0 += t0;
    s1 += t1;
}

// The same for the pulse, which takes two levels only: the cycles at the
// high level counted and weighted, without a table look-up each.
// (x >> 12) >= pw is x >= pw << 12; both are below 2^24, so the compare
// may be signed (SSE2 has no unsigned one). The sums wrap as the cycle-by-
// cycle sums do, modulo 2^32.
[[gnu::always_inline]] inline void sum_pulse(std::uint32_t a, std::uint32_t f, int k0, int k1,
                                             std::uint16_t pw, const std::uint16_t* dac,
                                             std::uint32_t& s0, std::uint32_t& s1) {
    const auto edge = static_cast<std::int32_t>(static_cast<std::uint32_t>(pw) << 12);
    std::uint32_t count = 0, weighted = 0;
    if (k0 == 0 && k1 == kChipStep) {
        // The eight cycles as two vectors of four lanes: each lane's
        // accumulator, compared (all ones where high), masking its weight.
        using Int4 = std::int32_t __attribute__((vector_size(16)));
        const auto sa = static_cast<std::int32_t>(a), sf = static_cast<std::int32_t>(f);
        const Int4 lo = (sa + Int4{1, 2, 3, 4} * sf) & static_cast<std::int32_t>(kAccMask);
        const Int4 hi = (sa + Int4{5, 6, 7, 8} * sf) & static_cast<std::int32_t>(kAccMask);
        const Int4 m_lo = lo >= edge, m_hi = hi >= edge;
        const Int4 c = m_lo + m_hi;  // minus the count, per lane
        const Int4 w = (m_lo & Int4{1, 3, 5, 7}) + (m_hi & Int4{9, 11, 13, 15});
        count = static_cast<std::uint32_t>(-((c[0] + c[1]) + (c[2] + c[3])));
        weighted = static_cast<std::uint32_t>((w[0] + w[1]) + (w[2] + w[3]));
    } else {
        for (int k = k0; k < k1; ++k) {
            a = (a + f) & kAccMask;
            const std::uint32_t high = static_cast<std::int32_t>(a) >= edge ? 1u : 0u;
            count += high;
            weighted += static_cast<std::uint32_t>(2 * k + 1) * high;
        }
    }
    const std::uint32_t low = dac[0];
    const std::uint32_t step = dac[kWaveMax] - low;
    const auto n = static_cast<std::uint32_t>(k1 - k0);
    const auto odd_sum = static_cast<std::uint32_t>(k1 * k1 - k0 * k0);  // sum of 2k + 1
    s0 += low * n + step * count;
    s1 += low * odd_sum + step * weighted;
}

// `heard`: the run's sums of this voice reach the output (its envelope at the
// run's start is above 0, it is not muted nor cut off); a voice not heard
// only moves its accumulator and noise register on.
void segment_voice(ChipCore& core, int v, int k0, int k1, bool heard, RunSums& sums) {
    ChipVoice& voice = core.voice[v];
    const int n = k1 - k0;
    const std::uint8_t sel = voice.control >> 4;
    std::uint32_t& s0 = sums.s0[v];
    std::uint32_t& s1 = sums.s1[v];
    const std::uint16_t* dac = dacs_of(core).wave;
    if (!heard) {
        if (voice.control & 0x08) return;
        const std::uint32_t a = voice.acc;
        const std::uint32_t unwrapped = a + static_cast<std::uint32_t>(n) * voice.freq;
        const std::uint32_t rises =
            ((unwrapped + kNoiseClockBit) >> 20) - ((a + kNoiseClockBit) >> 20);
        for (std::uint32_t r = 0; r < rises; ++r) voice.noise = noise_shift(voice.noise);
        voice.acc = unwrapped & kAccMask;
        return;
    }
    if (voice.control & 0x08) {
        // Held at 0; the pulse is high.
        voice.wave_out = waveform(core, v);
        const std::uint32_t w = dac[voice.wave_out];
        for (int k = k0; k < k1; ++k) {
            s0 += w;
            s1 += static_cast<std::uint32_t>(2 * k + 1) * w;
        }
        return;
    }
    const std::uint32_t a = voice.acc;
    const std::uint32_t f = voice.freq;
    const std::uint32_t end = (a + static_cast<std::uint32_t>(n) * f) & kAccMask;
    // Noise clocks: bit 19 rises at most once in 8 cycles (f < 2^17).
    const std::uint32_t unwrapped_end = a + static_cast<std::uint32_t>(n) * f;
    const std::uint32_t rises =
        ((unwrapped_end + kNoiseClockBit) >> 20) - ((a + kNoiseClockBit) >> 20);
    if (sel == kSelNoise) {
        // Constant but for the shift, which falls in the cycle the bit rises.
        std::uint32_t acc = a;
        std::uint32_t noise = voice.noise;
        std::uint32_t w = noise_output(noise);
        for (int k = k0; k < k1; ++k) {
            const std::uint32_t next = (acc + f) & kAccMask;
            if (~acc & next & kNoiseClockBit) {
                noise = noise_shift(noise);
                w = noise_output(noise);
            }
            acc = next;
            s0 += dac[w];
            s1 += static_cast<std::uint32_t>(2 * k + 1) * dac[w];
        }
        voice.noise = noise;
        voice.acc = end;
        return;
    }
    for (std::uint32_t r = 0; r < rises; ++r) voice.noise = noise_shift(voice.noise);
    const std::uint16_t pw = voice.pulse_width;
    const std::uint8_t mix = sel & 0x07;
    // The ring's turn-over, the same throughout (needs_cycles()).
    const bool flip = (voice.control & 0x04) && (core.voice[kChipSourceOf[v]].acc & kAccMsb);
    const std::uint32_t flip_mask = flip ? kWaveMax : 0u;
    const std::uint32_t flip_index = flip ? 0x2000u : 0u;
    const ChipWaveTables& tables = waves_of(core);
    switch (mix) {
        case 0: {
            // No waveform: the DAC holds what it last had.
            const std::uint32_t w = dac[voice.held];
            for (int k = k0; k < k1; ++k) {
                s0 += w;
                s1 += static_cast<std::uint32_t>(2 * k + 1) * w;
            }
            break;
        }
        case kSelTriangle:
            sum_wave(
                a, f, k0, k1,
                [flip_mask](std::uint32_t x) {
                    return (((x ^ ((0u - (x >> 23)) & kAccMask)) >> 11) & kWaveMax) ^ flip_mask;
                },
                dac, s0, s1);
            break;
        case kSelSawtooth:
            sum_wave(
                a, f, k0, k1, [](std::uint32_t x) { return x >> 12; }, dac, s0, s1);
            break;
        case kSelPulse: sum_pulse(a, f, k0, k1, pw, dac, s0, s1); break;
        default: {
            const std::uint16_t* table = tables.combined[chip_mixture(mix)];
            if (mix & kSelPulse) {
                sum_wave(
                    a, f, k0, k1,
                    [table, pw, flip_index](std::uint32_t x) {
                        return (x >> 12) >= pw
                                   ? static_cast<std::uint32_t>(table[(x >> 11) | flip_index])
                                   : 0u;
                    },
                    dac, s0, s1);
            } else {
                sum_wave(
                    a, f, k0, k1,
                    [table, flip_index](std::uint32_t x) {
                        return static_cast<std::uint32_t>(table[(x >> 11) | flip_index]);
                    },
                    dac, s0, s1);
            }
            break;
        }
    }
    voice.acc = end;
}

// The envelope over a segment of n cycles.
[[gnu::always_inline]] inline void envelope_segment(ChipVoice& voice, int n) {
    if (voice.rate_counter < voice.rate_period && voice.rate_period - voice.rate_counter > n) {
        // Most segments: the counter counts on below its period.
        voice.rate_counter = static_cast<std::uint16_t>(voice.rate_counter + n);
    } else if (chip_envelope_next_step(voice) > n) {
        // Running on above its period, perhaps through 0x7FFF to 0: the
        // counter has 15 bits.
        voice.rate_counter =
            static_cast<std::uint16_t>((voice.rate_counter + n) & kRateCounterMask);
    } else {
        chip_envelope_run(voice, n);
    }
}

void run_segment(ChipCore& core, int k0, int k1, std::uint8_t heard, bool by_cycles,
                 RunSums& sums) {
    if (k1 <= k0) return;
    if (by_cycles || needs_cycles(core, k1 - k0)) {
        segment_by_cycles(core, k0, k1, sums);
    } else {
        for (int v = 0; v < 3; ++v) segment_voice(core, v, k0, k1, ((heard >> v) & 1) != 0, sums);
    }
    for (ChipVoice& voice : core.voice) envelope_segment(voice, k1 - k0);
}

// ---- writes ------------------------------------------------------------------

void apply_write(SidChip& chip, const ChipWrite& w) {
    ChipCore& core = chip.core;
    const int reg = w.reg & 0x1F;
    core.regs[reg] = w.value;
    core.bus_value = w.value;
    core.bus_written = w.t;
    if (reg < 21) {
        ChipVoice& v = core.voice[reg / 7];
        switch (reg % 7) {
            case 0: v.freq = (v.freq & 0xFF00) | w.value; break;
            case 1: v.freq = (v.freq & 0x00FF) | (static_cast<std::uint32_t>(w.value) << 8); break;
            case 2:
                v.pulse_width = static_cast<std::uint16_t>((v.pulse_width & 0xF00) | w.value);
                break;
            case 3:
                v.pulse_width =
                    static_cast<std::uint16_t>((v.pulse_width & 0x0FF) | ((w.value & 0x0F) << 8));
                break;
            case 4: {
                // Selecting no waveform leaves the DAC's inputs floating at
                // the levels they had: the output holds.
                if ((w.value >> 4) == 0 && (v.control >> 4) != 0) v.held = waveform(core, reg / 7);
                chip_voice_write_control(v, w.value);
                // A mixture with noise pulls the register down at once.
                v.wave_out = waveform(core, reg / 7);
                noise_pull(v, v.wave_out);
                break;
            }
            case 5: chip_voice_write_ad(v, w.value); break;
            case 6: chip_voice_write_sr(v, w.value); break;
        }
    } else if (reg <= 24) {
        chip_analog_latch(chip.analog, core.model, core.regs);
    }
}

void apply_writes_before(SidChip& chip, std::int64_t t) {
    while (chip.queue_head < chip.queue.size() && chip.queue[chip.queue_head].t < t) {
        apply_write(chip, chip.queue[chip.queue_head]);
        ++chip.queue_head;
    }
    if (chip.queue_head == chip.queue.size()) {
        chip.queue.clear();
        chip.queue_head = 0;
    }
}

// ---- the run -------------------------------------------------------------------

// A run's value from its voices' sums (s0, s1 per voice), their envelope
// levels at its start and the voices heard, through the analogue half to the
// resampler.
[[gnu::always_inline]] inline void push_run(SidChip& chip, const ChipRunTables& tables,
                                            const std::uint32_t* s0s, const std::uint32_t* s1s,
                                            const std::uint8_t* level, std::uint8_t heard) {
    // The voices' shares of the kernel, per bus.
    const ChipAnalog& a = chip.analog;
    const bool voice3_cut = (a.mode & 0x80) != 0;
    double filter_now = 0.0, direct_now = 0.0, filter_s1 = 0.0, direct_s1 = 0.0;
    constexpr double kCycleWeightSum = kChipStep * kChipStep / 2.0;  // sum of (k + 1/2)
    for (int v = 0; v < 3; ++v) {
        // A muted voice is left out; so is one at envelope 0, whose scale
        // of 0 would add a zero (+0 or -0) to sums that start at +0.
        if (!((heard >> v) & 1)) continue;
        const bool filtered = ((a.routing >> v) & 1) != 0;
        if (v == 2 && voice3_cut && !filtered) continue;
        double s0, s1;
        if (chip.zero_whole) {
            // (S / U - zero) x scale with S / U - zero exact: (S - U zero) x
            // (scale / U), the integer exact and the division by a power of
            // two too, rounded once as before.
            s0 = static_cast<double>(static_cast<std::int64_t>(s0s[v]) - chip.zero_s0) *
                 tables.scale_s0[level[v]];
            s1 = static_cast<double>(static_cast<std::int64_t>(s1s[v]) - chip.zero_s1) *
                 tables.scale_s1[level[v]];
        } else {
            constexpr double kUnit = 1.0 / kWaveDacUnit;
            const double scale = tables.scale[level[v]];
            s0 = (s0s[v] * kUnit - kChipStep * a.wave_zero) * scale;
            s1 = (s1s[v] * (0.5 * kUnit) - kCycleWeightSum * a.wave_zero) * scale;
        }
        if (filtered) {
            filter_now += s0;
            filter_s1 += s1;
        } else {
            direct_now += s0;
            direct_s1 += s1;
        }
    }
    constexpr double kNorm = 1.0 / (kChipStep * kChipStep);
    const double filter_in = (chip.prev_filter + kChipStep * filter_now - filter_s1) * kNorm;
    const double direct_in = (chip.prev_direct + kChipStep * direct_now - direct_s1) * kNorm;
    chip.prev_filter = filter_s1;
    chip.prev_direct = direct_s1;
    resampler_push(chip.resampler,
                   static_cast<float>(chip_analog_run(chip.analog, filter_in, direct_in)));
}

// One run of kChipStep cycles from chip.now, its value pushed to the
// resampler.
void run_step(SidChip& chip, std::uint8_t muted) {
    ChipCore& core = chip.core;
    const std::int64_t start = chip.now;
    const std::int64_t end = start + kChipStep;
    const ChipRunTables& tables = chip.run_tables ? *chip.run_tables : chip_run_tables(core.model);
    const std::uint8_t level[3] = {core.voice[0].envelope, core.voice[1].envelope,
                                   core.voice[2].envelope};
    // The voices whose sums this run reaches the output.
    std::uint8_t heard = 0;
    {
        for (int v = 0; v < 3; ++v) {
            if (core.voice[v].envelope != 0 && !((muted >> v) & 1)) heard |= 1 << v;
        }
    }
    RunSums sums;
    int k0 = 0;
    while (chip.queue_head < chip.queue.size() && chip.queue[chip.queue_head].t < end) {
        const int k1 = std::max(k0, static_cast<int>(chip.queue[chip.queue_head].t - start));
        run_segment(core, k0, k1, heard, chip.by_cycles, sums);
        apply_write(chip, chip.queue[chip.queue_head]);
        ++chip.queue_head;
        k0 = k1;
    }
    if (chip.queue_head == chip.queue.size() && chip.queue_head != 0) {
        chip.queue.clear();
        chip.queue_head = 0;
    }
    run_segment(core, k0, kChipStep, heard, chip.by_cycles, sums);
    chip.now = end;

    push_run(chip, tables, sums.s0, sums.s1, level, heard);
}

// ---- chunks of runs -------------------------------------------------------------
//
// Between writes most runs are alike: no voice mixes noise with another
// waveform, and no sync or ring source's bit 23 moves (it moves in one run of
// 2^20 / f: a sync is an event of one run in about a hundred), so each
// voice's sums over a run follow from its own accumulator alone, the ring's
// turn-over fixed. Such runs are taken up to kChunkRuns at a time in three
// passes, each a tight loop over the runs:
//
//   1. the envelopes, run by run: each voice's level at each run's start
//      (its scale, whether it is heard), then counted on by the run;
//   2. voice by voice, the sums of each run (the same closed loops as a
//      segment of a whole run), the voice's selector and registers fixed;
//   3. run by run, the analogue half and the resampler (push_run()).
//
// Each run's sums, levels and value are those run_step() gives it.

inline constexpr int kChunkRuns = 128;

// Whether ring modulation reaches the voice's waveform: the triangle alone
// turns over, and the combined waveforms are tabled with the turn-over
// (chip_wave_index()); the sawtooth, the pulse and the noise do not see it.
bool ring_heard(const ChipVoice& voice) {
    if (!(voice.control & 0x04)) return false;
    const std::uint8_t mix = (voice.control >> 4) & 0x07;
    return mix != 0 && mix != kSelSawtooth && mix != kSelPulse;
}

// How many of the next `limit` whole runs may be taken in a chunk: those
// before the first run in which the bit 23 of a voice's sync source, or of a
// ring source the voice hears, moves (none, 0, while a voice mixes noise
// with another waveform). Up to that run no sync fires, so every accumulator
// runs free and the turn-over stays as it is. A source moving with f from a
// moves bit 23 first in cycle ceil(d / f) (cycles counted from 1), d =
// 2^23 - (a mod 2^23) being its distance to the next multiple of 2^23.
std::int64_t runs_uncoupled(const ChipCore& core, std::int64_t limit) {
    std::int64_t runs = limit;
    for (const ChipVoice& voice : core.voice) {
        const std::uint8_t sel = voice.control >> 4;
        if ((sel & kSelNoise) && (sel & 0x07)) return 0;
        if (!(voice.control & 0x02) && !ring_heard(voice)) continue;
        const ChipVoice& source = core.voice[kChipSourceOf[&voice - core.voice]];
        if ((source.control & 0x08) || source.freq == 0) continue;  // it stands still
        const std::uint32_t d = kAccMsb - (source.acc & (kAccMsb - 1));
        const std::int64_t first = (d + source.freq - 1) / source.freq;
        runs = std::min(runs, (first - 1) / kChipStep);
    }
    return runs;
}

// Voice v over `runs` whole runs: the sums of run i to s0[i], s1[i] where
// the voice is heard in any run (`heard`), else its accumulator and noise
// register only moved on. `flip`: the ring turns the triangle over
// throughout.
void chunk_voice(ChipCore& core, int v, int runs, bool heard, bool flip, std::uint32_t* s0,
                 std::uint32_t* s1) {
    ChipVoice& voice = core.voice[v];
    const std::uint16_t* dac = dacs_of(core).wave;
    const std::uint8_t sel = voice.control >> 4;
    const std::uint32_t f = voice.freq;
    if (voice.control & 0x08) {
        // Held at 0; the pulse is high.
        if (!heard) return;
        voice.wave_out = waveform(core, v);
        const std::uint32_t w = dac[voice.wave_out];
        for (int i = 0; i < runs; ++i) {
            s0[i] = kChipStep * w;
            s1[i] = kChipStep * kChipStep * w;
        }
        return;
    }
    const std::uint32_t a0 = voice.acc;
    const std::uint32_t span = static_cast<std::uint32_t>(runs * kChipStep) * f;  // < 2^26
    if (!heard || sel != kSelNoise) {
        // The noise register shifts as often as bit 19 rises over the whole
        // chunk, the accumulator's wraps being multiples of 2^20.
        const std::uint32_t rises =
            ((a0 + span + kNoiseClockBit) >> 20) - ((a0 + kNoiseClockBit) >> 20);
        for (std::uint32_t r = 0; r < rises; ++r) voice.noise = noise_shift(voice.noise);
    }
    voice.acc = (a0 + span) & kAccMask;
    if (!heard) return;
    const std::uint8_t mix = sel & 0x07;
    auto each_run = [&](auto wave) {
        std::uint32_t a = a0;
        for (int i = 0; i < runs; ++i) {
            sum_wave(a, f, 0, kChipStep, wave, dac, s0[i], s1[i]);
            a = (a + kChipStep * f) & kAccMask;
        }
    };
    if (sel == kSelNoise) {
        // Constant but for the shift, in the cycle bit 19 rises.
        std::uint32_t acc = a0;
        std::uint32_t noise = voice.noise;
        std::uint32_t w = dac[noise_output(noise)];
        for (int i = 0; i < runs; ++i) {
            std::uint32_t t0 = 0, t1 = 0;
            for (int k = 0; k < kChipStep; ++k) {
                const std::uint32_t next = (acc + f) & kAccMask;
                if (~acc & next & kNoiseClockBit) {
                    noise = noise_shift(noise);
                    w = dac[noise_output(noise)];
                }
                acc = next;
                t0 += w;
                t1 += static_cast<std::uint32_t>(2 * k + 1) * w;
            }
            s0[i] = t0;
            s1[i] = t1;
        }
        voice.noise = noise;
        return;
    }
    switch (mix) {
        case 0: {
            // No waveform: the DAC holds what it last had.
            const std::uint32_t w = dac[voice.held];
            for (int i = 0; i < runs; ++i) {
                s0[i] = kChipStep * w;
                s1[i] = kChipStep * kChipStep * w;
            }
            break;
        }
        case kSelTriangle:
            each_run([flip_mask = flip ? kWaveMax : 0u](std::uint32_t x) {
                return (((x ^ ((0u - (x >> 23)) & kAccMask)) >> 11) & kWaveMax) ^ flip_mask;
            });
            break;
        case kSelSawtooth: each_run([](std::uint32_t x) { return x >> 12; }); break;
        case kSelPulse: {
            const std::uint16_t pw = voice.pulse_width;
            std::uint32_t a = a0;
            for (int i = 0; i < runs; ++i) {
                sum_pulse(a, f, 0, kChipStep, pw, dac, s0[i], s1[i]);
                a = (a + kChipStep * f) & kAccMask;
            }
            break;
        }
        default: {
            const std::uint16_t* table = waves_of(core).combined[chip_mixture(mix)];
            const std::uint32_t flip_index = flip ? 0x2000u : 0u;
            if (mix & kSelPulse) {
                const std::uint16_t pw = voice.pulse_width;
                each_run([table, pw, flip_index](std::uint32_t x) {
                    return (x >> 12) >= pw
                               ? static_cast<std::uint32_t>(table[(x >> 11) | flip_index])
                               : 0u;
                });
            } else {
                each_run([table, flip_index](std::uint32_t x) {
                    return static_cast<std::uint32_t>(table[(x >> 11) | flip_index]);
                });
            }
            break;
        }
    }
}

// `runs` whole runs from chip.now, none with a write before its end, as
// many as runs_uncoupled() allows.
void run_chunk(SidChip& chip, std::uint8_t muted, int runs) {
    ChipCore& core = chip.core;
    const ChipRunTables& tables = chip.run_tables ? *chip.run_tables : chip_run_tables(core.model);
    // Each voice's level at each run's start. Between its steps the level
    // stands and the counter only counts: the runs that end before the
    // counter reaches its period are filled at once, the run of the step
    // (or one of the ADSR delay, the counter above its period) by
    // envelope_segment().
    std::uint8_t heard[kChunkRuns] = {};
    std::uint8_t levels[kChunkRuns][3];
    for (int v = 0; v < 3; ++v) {
        ChipVoice& voice = core.voice[v];
        const std::uint8_t audible = (muted >> v) & 1 ? 0 : static_cast<std::uint8_t>(1 << v);
        int i = 0;
        while (i < runs) {
            const std::uint8_t level = voice.envelope;
            const std::uint8_t h = voice.envelope != 0 ? audible : 0;
            int same = 0;
            if (voice.rate_counter < voice.rate_period) {
                // envelope_segment()'s first case for runs j < same:
                // period - (counter + 8j) > 8.
                const int gap = voice.rate_period - voice.rate_counter;
                same = std::min(runs - i, (gap - 1) / kChipStep);
            }
            for (int j = i; j < i + same; ++j) {
                levels[j][v] = level;
                heard[j] |= h;
            }
            voice.rate_counter = static_cast<std::uint16_t>(voice.rate_counter + same * kChipStep);
            i += same;
            if (i < runs) {
                levels[i][v] = level;
                heard[i] |= h;
                envelope_segment(voice, kChipStep);
                ++i;
            }
        }
    }
    std::uint8_t any_heard = 0;
    for (int i = 0; i < runs; ++i) any_heard |= heard[i];
    // The ring's turn-overs, fixed over the chunk: its sources' bit 23 as it
    // stands, before any voice moves on.
    bool flip[3];
    for (int v = 0; v < 3; ++v) {
        flip[v] = (core.voice[v].control & 0x04) && (core.voice[kChipSourceOf[v]].acc & kAccMsb);
    }
    std::uint32_t s0[3][kChunkRuns] = {}, s1[3][kChunkRuns] = {};
    for (int v = 0; v < 3; ++v) {
        chunk_voice(core, v, runs, ((any_heard >> v) & 1) != 0, flip[v], s0[v], s1[v]);
    }
    for (int i = 0; i < runs; ++i) {
        const std::uint32_t r0[3] = {s0[0][i], s0[1][i], s0[2][i]};
        const std::uint32_t r1[3] = {s1[0][i], s1[1][i], s1[2][i]};
        push_run(chip, tables, r0, r1, levels[i], heard[i]);
    }
    chip.now += static_cast<std::int64_t>(runs) * kChipStep;
}

}  // namespace

const ChipRunTables& chip_run_tables(ChipModel model) {
    auto make = [](ChipModel m) {
        ChipRunTables t{};
        const ChipDacTables& dacs = chip_dac_tables(m);
        for (int e = 0; e < 256; ++e) {
            t.scale[e] = dacs.envelope[e] * (1.0 / (255.0 * 4096.0));
            t.scale_s0[e] = t.scale[e] / kWaveDacUnit;
            t.scale_s1[e] = t.scale[e] / (2.0 * kWaveDacUnit);
        }
        return t;
    };
    if (model == ChipModel::Mos6581) {
        static const ChipRunTables old = make(ChipModel::Mos6581);
        return old;
    }
    static const ChipRunTables fresh = make(ChipModel::Mos8580);
    return fresh;
}

void chip_reset(SidChip& chip, ChipModel model, std::uint32_t clock_hz, std::uint32_t rate) {
    chip = SidChip{};
    chip.core.model = model;
    chip.clock_hz = clock_hz;
    chip.rate = rate;
    const double run_rate = static_cast<double>(clock_hz) / kChipStep;
    chip_analog_setup(chip.analog, model, run_rate, rate);
    chip_analog_latch(chip.analog, model, chip.core.regs);
    chip.resampler.kernel = resampler_kernel(run_rate, rate);
    chip.queue.reserve(4096);
    chip.core.waves = &chip_wave_tables(model);
    chip.core.dacs = &chip_dac_tables(model);
    chip.run_tables = &chip_run_tables(model);
    // The integer form of the voices' shares (push_run()) holds where the
    // DAC's unit is a power of two and the zero level over a run a whole
    // number of its steps, as the models' levels are.
    int exponent = 0;
    const bool power_of_two = std::frexp(kWaveDacUnit, &exponent) == 0.5;
    const double zero_s0 = kChipStep * kWaveDacUnit * chip.analog.wave_zero;
    const double zero_s1 = kChipStep * kChipStep * kWaveDacUnit * chip.analog.wave_zero;
    chip.zero_whole = power_of_two && zero_s0 == std::floor(zero_s0) &&
                      zero_s1 == std::floor(zero_s1) && std::abs(zero_s1) < 0x1p40;
    chip.zero_s0 = chip.zero_whole ? static_cast<std::int64_t>(zero_s0) : 0;
    chip.zero_s1 = chip.zero_whole ? static_cast<std::int64_t>(zero_s1) : 0;
}

void chip_queue_write(SidChip& chip, std::int64_t t, std::uint8_t reg, std::uint8_t value) {
    if (t < chip.last_write) t = chip.last_write;
    chip.last_write = t;
    chip.queue.push_back(ChipWrite{t, reg, value});
}

void chip_run_silent(SidChip& chip, std::int64_t t) {
    ChipCore& core = chip.core;
    while (chip.now < t) {
        apply_writes_before(chip, chip.now + 1);
        clock_cycle(core);
        for (ChipVoice& v : core.voice) chip_envelope_run(v, 1);
        ++chip.now;
    }
    apply_writes_before(chip, t + 1);
}

std::uint8_t chip_read(const SidChip& chip, std::int64_t t, std::uint8_t reg) {
    reg &= 0x1F;
    if (reg == 25 || reg == 26) return 0xFF;
    if (reg == 27 || reg == 28) {
        // A copy of the voices, run on through the queued writes to t.
        SidChip peek;
        peek.core = chip.core;
        peek.now = chip.now;
        peek.queue.assign(chip.queue.begin() + static_cast<std::ptrdiff_t>(chip.queue_head),
                          chip.queue.end());
        chip_run_silent(peek, t);
        if (reg == 28) return peek.core.voice[2].envelope;
        return static_cast<std::uint8_t>(waveform(peek.core, 2) >> 4);
    }
    // The last write as the bus holds it: the write queued last before t.
    std::uint8_t value = chip.core.bus_value;
    std::int64_t written = chip.core.bus_written;
    for (std::size_t k = chip.queue_head; k < chip.queue.size() && chip.queue[k].t <= t; ++k) {
        value = chip.queue[k].value;
        written = chip.queue[k].t;
    }
    return t - written < kChipBusFadeCycles ? value : 0;
}

namespace {
std::int16_t output_sample(double y) {
    const double clipped = std::clamp(y, -32768.0, 32767.0);
    return static_cast<std::int16_t>(std::lrint(clipped));
}
}  // namespace

void chip_fill(SidChip& chip, std::uint8_t muted, std::int16_t* out, std::uint32_t n) {
    // The resampler's centre for sample j lies this many runs behind the
    // newest run needed for it.
    constexpr std::int64_t kBehind = kResamplerTaps / 2 + 1;
    const std::int64_t per_run = static_cast<std::int64_t>(chip.rate) * kChipStep;
    const double per_run_inverse = 1.0 / static_cast<double>(per_run);
    // Sample j at cycle j x clock / rate: position j x clock / (rate x 8) in
    // runs, kept as a whole number and a remainder; every run that ends by
    // then is needed.
    const std::int64_t num = chip.samples * chip.clock_hz;
    std::int64_t whole = num / per_run;
    std::int64_t rest = num % per_run;
    // The newest run this call's last sample needs: runs may be taken ahead
    // up to it (never further: writes for later cycles may still come), and
    // up to kResamplerRing - kResamplerTaps runs past the current sample's,
    // whose window the ring must still hold.
    const std::int64_t last_whole =
        n > 0 ? (chip.samples + n - 1) * static_cast<std::int64_t>(chip.clock_hz) / per_run : 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double frac = static_cast<double>(rest) * per_run_inverse;
        while (chip.resampler.pushed < whole) {
            const std::int64_t ahead =
                std::min(last_whole, whole + (kResamplerRing - kResamplerTaps)) -
                chip.resampler.pushed;
            std::int64_t runs = std::min<std::int64_t>(ahead, kChunkRuns);
            if (chip.queue_head < chip.queue.size()) {
                // Whole runs that end by the next write's cycle.
                runs = std::min(runs, (chip.queue[chip.queue_head].t - chip.now) / kChipStep);
            }
            if (runs >= 2 && !chip.by_cycles) runs = runs_uncoupled(chip.core, runs);
            if (runs >= 2 && !chip.by_cycles) {
                run_chunk(chip, muted, static_cast<int>(runs));
            } else {
                run_step(chip, muted);
            }
        }
        // The next sample too, where its runs are in already.
        std::int64_t whole_b = whole, rest_b = rest + chip.clock_hz;
        while (rest_b >= per_run) {
            rest_b -= per_run;
            ++whole_b;
        }
        float y_a, y_b;
        const bool pair = i + 1 < n && whole_b <= chip.resampler.pushed;
        if (pair) {
            const double frac_b = static_cast<double>(rest_b) * per_run_inverse;
            resampler_at2(chip.resampler, whole - kBehind, frac, whole_b - kBehind, frac_b, y_a,
                          y_b);
        } else {
            y_a = resampler_at(chip.resampler, whole - kBehind, frac);
        }
        out[i] = output_sample(chip_board_run(chip.analog, y_a));
        whole = whole_b;
        rest = rest_b;
        if (pair) {
            ++i;
            out[i] = output_sample(chip_board_run(chip.analog, y_b));
            rest += chip.clock_hz;
            while (rest >= per_run) {
                rest -= per_run;
                ++whole;
            }
        }
    }
    chip.samples += n;
}

}  // namespace zirpel

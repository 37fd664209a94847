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
#include "sid/chip.h"

#include <algorithm>
#include <cmath>

namespace zirpel {

namespace {

using namespace chip;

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
                chip_wave_tables(core.model).combined[chip_mixture(mix)][chip_wave_index(a, flip)];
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
    const std::uint16_t* dac = chip_dac_tables(core.model).wave;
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

// `heard`: the run's sums of this voice reach the output (its envelope at the
// run's start is above 0, it is not muted nor cut off); a voice not heard
// only moves its accumulator and noise register on.
void segment_voice(ChipCore& core, int v, int k0, int k1, bool heard, RunSums& sums) {
    ChipVoice& voice = core.voice[v];
    const int n = k1 - k0;
    const std::uint8_t sel = voice.control >> 4;
    std::uint32_t& s0 = sums.s0[v];
    std::uint32_t& s1 = sums.s1[v];
    const std::uint16_t* dac = chip_dac_tables(core.model).wave;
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
    const ChipWaveTables& tables = chip_wave_tables(core.model);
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
        case kSelPulse:
            sum_wave(
                a, f, k0, k1, [pw](std::uint32_t x) { return (x >> 12) >= pw ? kWaveMax : 0u; },
                dac, s0, s1);
            break;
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

void run_segment(ChipCore& core, int k0, int k1, std::uint8_t heard, bool by_cycles,
                 RunSums& sums) {
    if (k1 <= k0) return;
    if (by_cycles || needs_cycles(core, k1 - k0)) {
        segment_by_cycles(core, k0, k1, sums);
    } else {
        for (int v = 0; v < 3; ++v) segment_voice(core, v, k0, k1, ((heard >> v) & 1) != 0, sums);
    }
    for (ChipVoice& voice : core.voice) {
        if (chip_envelope_next_step(voice) > k1 - k0) {
            voice.rate_counter = static_cast<std::uint16_t>(voice.rate_counter + (k1 - k0));
        } else {
            chip_envelope_run(voice, k1 - k0);
        }
    }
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

// One run of kChipStep cycles from chip.now, its value pushed to the
// resampler.
void run_step(SidChip& chip, std::uint8_t muted) {
    ChipCore& core = chip.core;
    const std::int64_t start = chip.now;
    const std::int64_t end = start + kChipStep;
    double scale[3];
    const ChipDacTables& dacs = chip_dac_tables(core.model);
    for (int v = 0; v < 3; ++v) {
        scale[v] = dacs.envelope[core.voice[v].envelope] * (1.0 / (255.0 * 4096.0));
    }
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

    // The voices' shares of the kernel, per bus.
    const ChipAnalog& a = chip.analog;
    const bool voice3_cut = (a.mode & 0x80) != 0;
    double filter_now = 0.0, direct_now = 0.0, filter_s1 = 0.0, direct_s1 = 0.0;
    constexpr double kCycleWeightSum = kChipStep * kChipStep / 2.0;  // sum of (k + 1/2)
    for (int v = 0; v < 3; ++v) {
        if ((muted >> v) & 1) continue;
        const bool filtered = ((a.routing >> v) & 1) != 0;
        if (v == 2 && voice3_cut && !filtered) continue;
        constexpr double kUnit = 1.0 / kWaveDacUnit;
        const double s0 = (sums.s0[v] * kUnit - kChipStep * a.wave_zero) * scale[v];
        const double s1 = (sums.s1[v] * (0.5 * kUnit) - kCycleWeightSum * a.wave_zero) * scale[v];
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

}  // namespace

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
    for (std::uint32_t i = 0; i < n; ++i) {
        const double frac = static_cast<double>(rest) * per_run_inverse;
        while (chip.resampler.pushed < whole) run_step(chip, muted);
        const double y =
            chip_board_run(chip.analog, resampler_at(chip.resampler, whole - kBehind, frac));
        const double clipped = std::clamp(y, -32768.0, 32767.0);
        out[i] = static_cast<std::int16_t>(std::lrint(clipped));
        rest += chip.clock_hz;
        while (rest >= per_run) {
            rest -= per_run;
            ++whole;
        }
    }
    chip.samples += n;
}

}  // namespace zirpel

#include "player/length_scan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "cpu/cpu.h"
#include "player/engine.h"
#include "player/pacing.h"
#include "player/state_hash.h"
#include "player/tune.h"
#include "sid/sid_registers.h"

namespace zirpel {

std::int64_t call_sample(std::int64_t call_period, std::int64_t n) {
    if (n <= 1) return 0;
    return ((n - 1) * call_period + kSampleFraction - 1) / kSampleFraction;
}

const char* length_kind_name(LengthKind kind) {
    switch (kind) {
        case LengthKind::Loop: return "loop";
        case LengthKind::End: return "end";
        case LengthKind::None: return "none";
    }
    return "none";
}

namespace {

// The 25 write registers and the CPU registers that a routine call leaves,
// as bytes.
struct SmallState {
    std::uint8_t sid[kWriteRegisterCount];
    std::uint8_t cpu[7];
};

SmallState small_state(const Machine& m) {
    SmallState s{};
    const auto regs = sid_register_bytes(m.sid.regs);
    std::copy(regs.begin(), regs.end(), s.sid);
    const CpuRegisters& c = m.cpu;
    const std::uint8_t cpu[7] = {static_cast<std::uint8_t>(c.pc),
                                 static_cast<std::uint8_t>(c.pc >> 8),
                                 c.p,
                                 c.s,
                                 c.a,
                                 c.x,
                                 c.y};
    std::memcpy(s.cpu, cpu, sizeof cpu);
    return s;
}

bool same_state(const Machine& a, const Machine& b) {
    const SmallState sa = small_state(a), sb = small_state(b);
    return std::memcmp(&sa, &sb, sizeof sa) == 0 &&
           std::memcmp(a.ram.bytes, b.ram.bytes, sizeof a.ram.bytes) == 0;
}

// A kept copy of the machine after a frame.
struct Kept {
    std::int64_t frame;
    std::unique_ptr<Machine> machine;
};

}  // namespace

SongLength scan_song_length(const Engine& loaded, const LengthScanOptions& options) {
    SongLength result;
    // The scan calls the play routine; a tune on the C64 machine has none.
    if (loaded.tune.on_machine) {
        result.on_machine = true;
        return result;
    }
    // The scan needs the machine and the tune only; no synthesiser.
    auto machine = std::make_unique<Machine>(loaded.machine);
    const TuneInfo tune = loaded.tune;
    Machine& m = *machine;
    m.sid.hardsid_enabled = 0;  // register writes land in the shadow only
    auto play_call = [&tune](Machine& on) {
        cpu_run_routine(on, tune.play_address, 0, 0, 0, kPlayCycleBound);
    };

    cpu_run_routine(m, tune.init_address, tune.current_song_index, 0, 0, kInitCycleBound);
    const std::int64_t period = pacing_period(tune, m.ram);
    result.call_period = period;
    const double calls_per_second = 44100.0 * kSampleFraction / static_cast<double>(period);
    const auto limit =
        static_cast<std::int64_t>(std::ceil(options.limit_seconds * calls_per_second));

    FinderLimits limits;
    limits.silence_frames = static_cast<std::int64_t>(std::ceil(30.0 * calls_per_second));
    limits.confirm_frames = static_cast<std::int64_t>(std::ceil(20.0 * calls_per_second));
    limits.min_period_frames = static_cast<std::int64_t>(std::ceil(0.5 * calls_per_second));
    limits.calls_per_second = calls_per_second;
    limits.gap_frames = static_cast<std::int64_t>(std::ceil(0.5 * calls_per_second));

    // Kept machines to check a hash hit against: every `spacing` frames.
    const std::int64_t spacing = std::max<std::int64_t>(512, limit / 128);
    std::vector<Kept> kept;

    std::vector<ScanFrame> frames;
    frames.reserve(static_cast<std::size_t>(std::min<std::int64_t>(limit + 1, 1 << 16)));
    std::unordered_map<std::uint64_t, std::int64_t> seen;
    seen.reserve(static_cast<std::size_t>(std::min<std::int64_t>(limit + 1, 1 << 16)));
    std::optional<ExactRepeat> exact;
    std::int64_t silent_run = 0, unchanged_run = 0;
    NoteListener listener(calls_per_second);
    auto replay = std::make_unique<Machine>();
    // when[k]: the time of play call k from the first, in 1/65536 samples.
    // The gap after a call is the period its CIA latch sets (fixed at 50 or
    // 100 Hz for the other tunes).
    std::vector<std::int64_t> when{0};

    for (std::int64_t k = 0;; ++k) {
        if (k > 0) play_call(m);
        const SmallState small = small_state(m);
        ScanFrame f;
        f.regs_hash = state_hash(small.sid, sizeof small.sid);
        f.state_hash =
            state_hash(m.ram.bytes, sizeof m.ram.bytes, state_hash(&small, sizeof small));
        f.notes = note_frame(m.sid.regs);
        silent_run = note_frame_silent(listener.hear(m.sid.regs)) ? silent_run + 1 : 0;
        unchanged_run = (k > 0 && f.regs_hash == frames.back().regs_hash) ? unchanged_run + 1 : 1;
        frames.push_back(f);
        when.push_back(k == 0 ? 0 : when.back() + pacing_period(tune, m.ram));

        const auto [it, fresh] = seen.emplace(f.state_hash, k);
        if (!fresh) {
            // Replay from the kept machine before the earlier frame, compare.
            const std::int64_t earlier = it->second;
            const Kept* from = &kept.front();
            for (const Kept& c : kept) {
                if (c.frame <= earlier) from = &c;
            }
            *replay = *from->machine;
            for (std::int64_t j = from->frame; j < earlier; ++j) play_call(*replay);
            if (same_state(*replay, m)) {
                exact = ExactRepeat{earlier, k - earlier};
                break;
            }
        }
        if (k % spacing == 0) kept.push_back(Kept{k, std::make_unique<Machine>(m)});
        if (k >= limit || silent_run >= limits.silence_frames ||
            unchanged_run >= limits.silence_frames) {
            break;
        }
    }
    result.calls_scanned = static_cast<std::int64_t>(frames.size()) - 1;

    const LoopFinding found = find_loop(frames, exact, limits);
    result.kind = found.kind;
    result.exact = found.exact.has_value();
    if (found.exact) {
        result.exact_first = found.exact->first;
        result.exact_period = found.exact->period;
    }
    result.loop_start = found.start;
    result.loop_period = found.period;
    // The sample at which play call n runs; past the scan by the repeat.
    const auto sample_of = [&](std::int64_t n) {
        std::int64_t t;
        if (n < static_cast<std::int64_t>(when.size()) || !exact) {
            t = when[static_cast<std::size_t>(
                std::min<std::int64_t>(n, static_cast<std::int64_t>(when.size()) - 1))];
        } else {
            const std::int64_t mu = exact->first, lambda = exact->period;
            const std::int64_t pass =
                when[static_cast<std::size_t>(mu + lambda)] - when[static_cast<std::size_t>(mu)];
            t = when[static_cast<std::size_t>(mu + (n - mu) % lambda)] + (n - mu) / lambda * pass;
        }
        return (t + kSampleFraction - 1) / kSampleFraction;
    };
    result.scanned_samples = sample_of(result.calls_scanned + 1);
    if (found.kind != LengthKind::None) {
        result.start_sample = sample_of(found.start);
        result.length_samples = sample_of(found.start + found.period);
        result.period_samples = result.length_samples - result.start_sample;
    }
    return result;
}

}  // namespace zirpel

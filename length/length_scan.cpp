#include "length/length_scan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "c64/machine.h"
#include "c64/vic.h"
#include "cpu/cpu.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/pacing.h"
#include "engine/tune.h"
#include "length/state_hash.h"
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

FinderLimits finder_limits(double calls_per_second) {
    FinderLimits limits;
    limits.silence_frames = static_cast<std::int64_t>(std::ceil(30.0 * calls_per_second));
    limits.confirm_frames = static_cast<std::int64_t>(std::ceil(20.0 * calls_per_second));
    limits.min_period_frames = static_cast<std::int64_t>(std::ceil(0.5 * calls_per_second));
    limits.calls_per_second = calls_per_second;
    limits.gap_frames = static_cast<std::int64_t>(std::ceil(0.5 * calls_per_second));
    return limits;
}

// Where a scan ends, in 1/65536 samples of tune time: by time, not calls, as
// a play routine may set a faster timer later.
std::int64_t scan_limit_time(const LengthScanOptions& options) {
    return static_cast<std::int64_t>(
        std::ceil(options.limit_seconds * kSampleRate * static_cast<double>(kSampleFraction)));
}

// The frames a scan recorded and what the finder makes of them, with the
// time of each play call: when[n], in 1/65536 samples from the first (n = 1).
struct Recorded {
    std::vector<ScanFrame> frames;
    std::vector<std::int64_t> when{0};
    std::optional<ExactRepeat> exact;
};

// Appends frame k of the registers (and its state hash); tells whether the
// scan has heard the tune silent or unchanged long enough to stop.
class FrameRecorder {
  public:
    explicit FrameRecorder(const FinderLimits& limits)
        : limits_(limits), listener_(limits.calls_per_second) {}

    bool add(Recorded& r, const SidRegisterFile& regs, std::uint64_t regs_hash,
             std::uint64_t state_hash, bool samples = false) {
        ScanFrame f;
        f.regs_hash = regs_hash;
        f.state_hash = state_hash;
        f.notes = note_frame(regs);
        f.notes.samples = samples;
        // Frame 0, after the init call, is never heard: the runs count from
        // play call 1, as the finder's do.
        const bool heard = !r.frames.empty();
        NoteFrame listened = listener_.hear(regs);
        listened.samples = samples;
        const bool silent = note_frame_silent(listened);
        // Silence before the first sound is no ending: a tune may spend its
        // first calls building its tables.
        sounded_ = sounded_ || (heard && !silent);
        silent_run_ = sounded_ && silent ? silent_run_ + 1 : 0;
        // Samples played through the volume register are a change, whatever
        // the registers at the frame's end.
        unchanged_run_ = !heard || samples ? 0
                         : r.frames.size() > 1 && f.regs_hash == r.frames.back().regs_hash
                             ? unchanged_run_ + 1
                             : 1;
        r.frames.push_back(f);
        return silent_run_ >= limits_.silence_frames || unchanged_run_ >= limits_.silence_frames;
    }

  private:
    FinderLimits limits_;
    NoteListener listener_;
    std::int64_t silent_run_ = 0, unchanged_run_ = 0;
    bool sounded_ = false;
};

// Whether the scan is to stop: one relaxed load, cheap beside a play call.
bool cancel_requested(const LengthScanOptions& options) {
    return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed);
}

// A scan stopped by its cancel flag: no finding, the calls it ran.
SongLength cancelled(SongLength result, const Recorded& r) {
    result.cancelled = true;
    result.calls_scanned =
        std::max<std::int64_t>(static_cast<std::int64_t>(r.frames.size()) - 1, 0);
    return result;
}

// The scan's work against its budget.
class Work {
  public:
    explicit Work(const LengthScanOptions& options) : budget_(options.cycle_budget) {}
    // A routine call's cycles; one stopped by its bound ran to the bound,
    // in cycles or in instructions, whatever cycles it reports.
    void add_call(std::int32_t cycles, bool bounded, std::int32_t bound,
                  std::int64_t skipped_opcodes) {
        spent_ += std::max<std::int64_t>(cycles, bounded ? bound : 0) + skipped_opcodes;
    }
    void add(std::int64_t cycles) { spent_ += cycles; }
    bool spent() const { return budget_ > 0 && spent_ >= budget_; }
    std::int64_t cycles() const { return spent_; }

  private:
    std::int64_t budget_;
    std::int64_t spent_ = 0;
};

// A scan that spent its budget: no finding, how far it got.
SongLength out_of_budget(SongLength result, const Recorded& r, const Work& work) {
    result.out_of_budget = true;
    result.cycles_run = work.cycles();
    result.calls_scanned =
        std::max<std::int64_t>(static_cast<std::int64_t>(r.frames.size()) - 1, 0);
    result.scanned_samples = (r.when.back() + kSampleFraction - 1) / kSampleFraction;
    return result;
}

void finish(SongLength& result, const Recorded& r, const FinderLimits& limits) {
    result.calls_scanned = static_cast<std::int64_t>(r.frames.size()) - 1;
    const LoopFinding found = find_loop(r.frames, r.exact, limits);
    result.kind = found.kind;
    result.exact = found.exact.has_value();
    if (found.exact) {
        result.exact_first = found.exact->first;
        result.exact_period = found.exact->period;
    }
    result.loop_start = found.start;
    result.loop_period = found.period;
    const std::vector<std::int64_t>& when = r.when;
    // The sample at which play call n runs; past the scan by the repeat.
    const auto sample_of = [&](std::int64_t n) {
        std::int64_t t;
        if (n < static_cast<std::int64_t>(when.size()) || !r.exact) {
            t = when[static_cast<std::size_t>(
                std::min<std::int64_t>(n, static_cast<std::int64_t>(when.size()) - 1))];
        } else {
            const std::int64_t mu = r.exact->first, lambda = r.exact->period;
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
}

// A tune on the C64 machine has no play routine of its own to call: the
// machine runs frame by frame (a frame of its clock, 19,656 cycles at PAL
// and 17,095 at NTSC, stands for a play call) and the registers are taken as each frame ends. Its
// chips' timers run on in cycles that need not fit a frame, so the machine's state is not compared;
// the loop is found on the note stream alone.
SongLength scan_on_machine(const Engine& loaded, const LengthScanOptions& options) {
    SongLength result;
    result.on_machine = true;
    if (cancel_requested(options)) return cancelled(result, Recorded{});
    auto engine = std::make_unique<Engine>(loaded);
    EngineSettings silent = loaded.settings();
    silent.card = nullptr;  // register writes land in the shadow only
    silent.sid = SidChoice::Zirpel;
    apply_settings(*engine, silent);
    run_init_routine(*engine);
    Work work(options);

    const VideoClock clock = engine_clock(loaded);
    const std::int64_t hz = clock_hz(clock);
    const std::int64_t frame_time =  // 1/65536 samples a frame, times the clock's Hz
        frame_cycles(clock) * kSampleRate * kSampleFraction;
    result.call_period = frame_time / hz;
    const double calls_per_second = static_cast<double>(hz) / frame_cycles(clock);
    const auto limit =
        static_cast<std::int64_t>(std::ceil(options.limit_seconds * calls_per_second));
    FinderLimits limits = finder_limits(calls_per_second);
    // Its interrupts need not come once a frame: a note set late in one
    // frame on one pass may fall early in the next on another.
    limits.control_window_frames = 1;
    const std::int64_t limit_time = scan_limit_time(options);

    Recorded r;
    r.frames.reserve(static_cast<std::size_t>(limit + 1));
    FrameRecorder recorder(limits);
    for (std::int64_t k = 0;; ++k) {
        if (cancel_requested(options)) return cancelled(result, r);
        if (work.spent()) return out_of_budget(result, r, work);
        // A tune that plays samples writes the volume many times a frame;
        // where a frame ends cuts the samples anywhere, so its volume is
        // not part of what repeats.
        bool samples = false, sounding = false;
        if (k > 0) {
            const PlayStep step = play_step(*engine);
            work.add(step.cycles);
            samples = step.volume_writes > 8;
            // Samples are heard as the volume's level changes: a frame of
            // them is sound, whatever the voices do.
            sounding = step.volume_changes > 8;
        }
        r.when.push_back(k * frame_time / hz);
        SidRegisterFile heard = engine->machine.sid.regs;
        if (samples) heard.mode_vol |= kModeVolumeMask;
        const auto regs = sid_register_bytes(heard);
        const bool quiet =
            recorder.add(r, heard, state_hash(regs.data(), regs.size()), 0, sounding);
        if (r.when.back() >= limit_time || quiet) break;
    }
    finish(result, r, limits);
    result.cycles_run = work.cycles();
    return result;
}

}  // namespace

SongLength scan_song_length(const Engine& loaded, const LengthScanOptions& options) {
    if (loaded.tune.on_machine) return scan_on_machine(loaded, options);
    SongLength result;
    // Before the init call, which may run long too.
    if (cancel_requested(options)) return cancelled(result, Recorded{});
    // The scan needs the machine and the tune only; no synthesiser.
    auto machine = std::make_unique<Machine>(loaded.machine);
    const TuneInfo tune = loaded.tune;
    Machine& m = *machine;
    // The scan's own machine, not an engine: its door is set here, not by
    // the settings. Register writes land in the shadow only.
    m.sid.card = nullptr;
    m.sid.chip_on = false;
    const CpuKind cpu = engine_cpu(loaded);
    const Pacing pacing = loaded.settings().pacing;
    const VideoClock clock = engine_clock(loaded);
    // The routines run under the engine's own bounds, as its playback does.
    const RoutineBounds bounds = loaded.bounds;
    Work work(options);
    auto run = [&work, cpu](Machine& on, std::uint16_t address, std::uint8_t a,
                            std::int32_t bound) {
        const std::int64_t skipped = on.undocumented_skipped;
        const std::int32_t cycles = cpu_run_routine(on, cpu, address, a, 0, 0, bound);
        work.add_call(cycles, on.cpu.pc != 0, bound, on.undocumented_skipped - skipped);
    };
    auto play_call = [&run, &tune, bounds](Machine& on) {
        run(on, tune.play_address, 0, bounds.play);
    };

    run(m, tune.init_address, tune.current_song_index, bounds.init);
    const std::int64_t period = pacing_period(tune, pacing, m.ram, clock);
    result.call_period = period;
    const double calls_per_second =
        kSampleRate * static_cast<double>(kSampleFraction) / static_cast<double>(period);
    const auto limit =
        static_cast<std::int64_t>(std::ceil(options.limit_seconds * calls_per_second));
    const FinderLimits limits = finder_limits(calls_per_second);
    const std::int64_t limit_time = scan_limit_time(options);

    // Kept machines to check a hash hit against: every `spacing` frames.
    const std::int64_t spacing = std::max<std::int64_t>(512, limit / 128);
    std::vector<Kept> kept;

    Recorded r;
    r.frames.reserve(static_cast<std::size_t>(std::min<std::int64_t>(limit + 1, 1 << 16)));
    std::unordered_map<std::uint64_t, std::int64_t> seen;
    seen.reserve(static_cast<std::size_t>(std::min<std::int64_t>(limit + 1, 1 << 16)));
    FrameRecorder recorder(limits);
    auto replay = std::make_unique<Machine>();
    // The gap after a call is the period its CIA latch sets (fixed at 50 or
    // 100 Hz for the other tunes).
    for (std::int64_t k = 0;; ++k) {
        if (cancel_requested(options)) return cancelled(result, r);
        if (work.spent()) return out_of_budget(result, r, work);
        if (k > 0) play_call(m);
        const SmallState small = small_state(m);
        const std::uint64_t hash =
            state_hash(m.ram.bytes, sizeof m.ram.bytes, state_hash(&small, sizeof small));
        const bool quiet =
            recorder.add(r, m.sid.regs, state_hash(small.sid, sizeof small.sid), hash);
        r.when.push_back(k == 0 ? 0 : r.when.back() + pacing_period(tune, pacing, m.ram, clock));

        const auto [it, fresh] = seen.emplace(hash, k);
        if (!fresh) {
            // Replay from the kept machine before the earlier frame, compare.
            const std::int64_t earlier = it->second;
            const Kept* from = &kept.front();
            for (const Kept& c : kept) {
                if (c.frame <= earlier) from = &c;
            }
            *replay = *from->machine;
            for (std::int64_t j = from->frame; j < earlier; ++j) {
                if (cancel_requested(options)) return cancelled(result, r);
                if (work.spent()) return out_of_budget(result, r, work);
                play_call(*replay);
            }
            if (same_state(*replay, m)) {
                r.exact = ExactRepeat{earlier, k - earlier};
                break;
            }
        }
        if (k % spacing == 0) kept.push_back(Kept{k, std::make_unique<Machine>(m)});
        if (r.when.back() >= limit_time || quiet) break;
    }
    finish(result, r, limits);
    result.cycles_run = work.cycles();
    return result;
}

}  // namespace zirpel

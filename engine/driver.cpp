#include "engine/driver.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>
#include <vector>

#include "c64/calls.h"
#include "c64/startup.h"
#include "cpu/cpu.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/loader.h"
#include "engine/pacing.h"
#include "engine/tune.h"
#include "sid/synth.h"

namespace zirpel {

Result<std::uint16_t> open_tune_file(Engine& engine, const std::string& path) {
    if (const Result<void> check = tune_file_check(path); !check) return Failure{check.error()};
    tune_reset(engine);
    return psid_load(engine, path.c_str());
}

namespace {

// The chip model at power-on when it plays, its clock's cycle 0 the start of
// the init call; off otherwise.
//
// With every SID playing, the tune's second and third SID stand behind the
// door at their addresses, their registers 0, each a chip of its own model
// when the chip model plays. (With card output their writes are taken and
// go nowhere: the card has the first SID alone.)
void start_chip(Engine& engine) {
    SidDoor& door = engine.machine.sid;
    const SidChoice sid = engine_sid(engine);
    door.chip_on = sid != SidChoice::Zirpel;
    door.call_base = 0;
    auto model = [](SidChoice s) {
        return s == SidChoice::Mos8580 ? ChipModel::Mos8580 : ChipModel::Mos6581;
    };
    if (door.chip_on)
        chip_reset(door.chip, model(sid), clock_hz(engine_clock(engine)), kSampleRate);
    door.extra_count = engine.settings().every_sid ? tune_sid_count(engine.tune) - 1 : 0;
    for (int k = 0; k < door.extra_count; ++k) {
        SidExtra& extra = door.extra[k];
        extra.address = engine.tune.sid_addresses[k + 1];
        // Its synthesiser afresh (which clears its registers) on every path
        // that starts a tune, the transport's included.
        synth_configure(engine.extra_synths[k], extra.regs, kSampleRate);
        if (door.chip_on) {
            chip_reset(extra.chip, model(engine_sid_of(engine, k + 1)),
                       clock_hz(engine_clock(engine)), kSampleRate);
        }
    }
}

// Whether the routine calls run over the C64's chips (c64/calls.h): with the
// start-up state, on the NMOS 6510. The player's own 6510 reads RAM as it
// always has.
bool calls_on_chips(const Engine& engine) {
    return engine.settings().c64_startup && engine_cpu(engine) == CpuKind::Nmos;
}

// The chips' time from the start of one call to the next, as a C64 spaces
// them, however long the call before ran: the raster interrupt calls once a
// frame of the clock (twice at double speed), CIA 1's timer once every
// latch + 1 cycles, the latch as the tune left it at $DC04/$DC05 (0: the
// start-up's for the clock).
std::int64_t chip_period(const Engine& engine) {
    const Pacing pacing = engine.settings().pacing;
    const VideoClock clock = engine_clock(engine);
    if (pacing_uses_cia(engine.tune, pacing)) {
        const RamImage& ram = engine.machine.ram;
        const int latch = ram.bytes[kCiaTimerALatch] | (ram.bytes[kCiaTimerALatch + 1] << 8);
        return (latch == 0 ? c64::c64_startup_timer_latch(clock) : latch) + 1;
    }
    return pacing_double_speed(engine.tune, pacing) ? frame_cycles(clock) / 2 : frame_cycles(clock);
}

std::int32_t routine_call(Engine& engine, std::uint16_t address, std::uint8_t a,
                          std::int32_t bound) {
    if (calls_on_chips(engine)) return c64::c64_call(engine.c64, engine.machine, address, a, bound);
    return cpu_run_routine(engine.machine, engine_cpu(engine), address, a, 0, 0, bound);
}

}  // namespace

std::int32_t run_init_routine(Engine& engine) {
    start_chip(engine);
    const TuneInfo& tune = engine.tune;
    const VideoClock clock = engine_clock(engine);
    if (tune.on_machine) {
        c64::c64_start(engine.c64, engine.machine, tune.init_address, tune.current_song_index,
                       tune.machine_port, clock);
        c64::c64_startup_program_end(engine.machine, tune.load_end);
        return 0;
    }
    if (engine.settings().c64_startup) {
        c64::c64_startup_ram(engine.machine, clock);
        c64::c64_startup_program_end(engine.machine, tune.load_end);
    }
    if (calls_on_chips(engine)) c64::c64_calls_start(engine.c64, clock);
    return routine_call(engine, tune.init_address, tune.current_song_index, engine.bounds.init);
}

namespace {

// The machine run to the start of its next frame; the frame's SID writes
// reach the door.
PlayStep machine_frame(Engine& engine) {
    c64::C64& c = engine.c64;
    const std::int64_t cycles = frame_cycles(c.clock);
    const std::int64_t frame = (c.now - c.origin) / cycles + 1;
    const std::int64_t busy = c.busy;
    c64::c64_run(c, engine.machine, c.origin + frame * cycles);
    PlayStep step;
    std::uint8_t volume = engine.machine.sid.regs.mode_vol;  // as the frame started
    for (const c64::SidWriteEvent& e : c.sid_writes) {
        if (e.reg != kRegModeVol || e.sid != 0) continue;  // the first SID's volume
        ++step.volume_writes;
        step.volume_changes += e.value != volume;
        volume = e.value;
    }
    c64::c64_flush_sid(c, engine.machine.sid, c.now);
    step.cycles = static_cast<std::int32_t>(c.busy - busy);
    return step;
}

}  // namespace

PlayStep play_step(Engine& engine) {
    if (engine.tune.on_machine) return machine_frame(engine);
    if (calls_on_chips(engine)) {
        c64::c64_calls_wait_until(engine.c64, engine.c64.origin + chip_period(engine));
    }
    PlayStep step;
    step.cycles = routine_call(engine, engine.tune.play_address, 0, engine.bounds.play);
    step.bounded = engine.machine.cpu.pc != 0;
    return step;
}

std::int32_t run_play_routine(Engine& engine) {
    return play_step(engine).cycles;
}

std::int64_t pacing_period(const Engine& engine) {
    return pacing_period(engine.tune, engine.settings().pacing, engine.machine.ram,
                         engine_clock(engine));
}

void pacer_start(Engine& engine) {
    engine.pacer = PlayPacer{};
    engine.pacer.period = pacing_period(engine);
}

std::int32_t start_software_playback(Engine& engine) {
    synth_configure(engine.synth, engine.machine.sid.regs, kSampleRate);
    return run_init_routine(engine);
}

int engine_channels(const Engine& engine) {
    return engine_sid_count(engine) > 1 ? 2 : 1;
}

namespace {

// Holds the lock, if there is one, for its scope.
class OptionalLock {
  public:
    explicit OptionalLock(std::mutex* mutex) : mutex_(mutex) {
        if (mutex_ != nullptr) mutex_->lock();
    }
    ~OptionalLock() {
        if (mutex_ != nullptr) mutex_->unlock();
    }
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

  private:
    std::mutex* mutex_;
};

}  // namespace

namespace {

// n samples of each SID that plays (sids of them) into outs[0..sids), the
// first SID's as the player has always rendered it.
std::int32_t fill_sids(Engine& engine, std::int16_t* const* outs, int sids, std::uint32_t n,
                       std::mutex* mutex) {
    PlayPacer& pacer = engine.pacer;
    Machine& m = engine.machine;
    int extras = 0;
    {
        // A seek may replace the whole engine from another thread: even the
        // tune's settings are read under the lock.
        OptionalLock lock(mutex);
        extras = std::min(sids - 1, m.sid.extra_count);
        if (engine.tune.on_machine) {
            const MuteMask muted = engine.settings().muted;
            const std::int32_t busy =
                extras == 0 ? c64::c64_fill(engine.c64, m, engine.synth, muted, outs[0], n)
                            : c64::c64_fill_sids(engine.c64, m, engine.synth, engine.extra_synths,
                                                 muted, outs[0], outs + 1, n);
            // The machine's frames stand for the play calls.
            pacer.calls = (engine.c64.now - engine.c64.origin) / frame_cycles(engine.c64.clock);
            pacer.samples += n;
            return busy;
        }
    }
    std::int32_t cycles = 0;
    std::uint32_t done = 0;
    while (done < n) {
        // The pacer is part of the engine's state: a seek on another thread
        // replaces it, so it too is read and written under the lock.
        OptionalLock lock(mutex);
        if (pacer.due < kSampleFraction) {
            // The chip hears the call's writes from the cycle of this sample on.
            if (m.sid.chip_on) m.sid.call_base = chip_sample_cycle(m.sid.chip, m.sid.chip.samples);
            const PlayStep step = play_step(engine);
            cycles += step.cycles;
            if (step.bounded) ++pacer.bound_hits;
            // The timer reloads from the latch as the play routine leaves it.
            pacer.period = pacing_period(engine);
            ++pacer.calls;
            pacer.due += pacer.period;
        }
        const std::int64_t until_call = (pacer.due + kSampleFraction - 1) / kSampleFraction;
        const std::uint32_t left = n - done;
        const auto k = static_cast<std::uint32_t>(until_call < left ? until_call : left);
        const MuteMask muted = engine.settings().muted;
        if (m.sid.chip_on) {
            chip_fill(m.sid.chip, muted, outs[0] + done, k);
            for (int e = 0; e < extras; ++e)
                chip_fill(m.sid.extra[e].chip, muted, outs[e + 1] + done, k);
        } else {
            synth_fill(engine.synth, m.sid.regs, muted, outs[0] + done, k);
            for (int e = 0; e < extras; ++e) {
                synth_fill(engine.extra_synths[e], m.sid.extra[e].regs, muted, outs[e + 1] + done,
                           k);
            }
        }
        pacer.due -= kSampleFraction * k;
        pacer.samples += k;
        done += k;
    }
    return cycles;
}

// The SIDs' samples as a stereo pair each: two SIDs the first left and the
// second right; three the first left, the second in both and the third
// right, each channel the mean of the two it carries, so that nothing clips.
void mix_stereo(const std::int16_t* const* sids, int count, std::int16_t* out, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        if (count == 2) {
            out[2 * i] = sids[0][i];
            out[2 * i + 1] = sids[1][i];
        } else {
            out[2 * i] = static_cast<std::int16_t>((sids[0][i] + sids[1][i]) / 2);
            out[2 * i + 1] = static_cast<std::int16_t>((sids[1][i] + sids[2][i]) / 2);
        }
    }
}

}  // namespace

std::int32_t pacer_fill(Engine& engine, std::int16_t* out, std::uint32_t n, std::mutex* mutex) {
    int sids = 1;
    {
        OptionalLock lock(mutex);  // the settings and the tune, as a seek may replace them
        sids = engine_sid_count(engine);
    }
    if (sids == 1) return fill_sids(engine, &out, 1, n, mutex);
    // In pieces, each SID into its own buffer, then mixed. Missing SIDs (a
    // setting changed since the init call) are silent.
    constexpr std::uint32_t kPiece = 1024;
    std::int16_t buffers[3][kPiece];
    std::int16_t* outs[3] = {buffers[0], buffers[1], buffers[2]};
    std::int32_t cycles = 0;
    while (n > 0) {
        const std::uint32_t k = std::min(n, kPiece);
        for (auto& b : buffers) std::fill(b, b + k, std::int16_t{0});
        cycles += fill_sids(engine, outs, sids, k, mutex);
        mix_stereo(outs, sids, out, k);
        out += 2 * k;
        n -= k;
    }
    return cycles;
}

std::int64_t timer_period_micros(const Engine& engine) {
    if (engine.tune.on_machine) {
        const VideoClock clock = engine_clock(engine);
        return frame_cycles(clock) * 1'000'000 / clock_hz(clock);
    }
    // 882 samples make 20 ms exactly, 441 make 10 ms.
    return pacing_period(engine) * 1'000'000 / (kSampleFraction * kSampleRate);
}

int cpu_load_after_pass(std::int32_t cycles) {
    return (cycles / 8 + 62) / 40;
}

int cpu_load_after_tick(std::int32_t cycles) {
    return (cycles + 62) / 40;
}

int machine_load(std::int32_t cycles) {
    const std::int64_t share =
        (std::int64_t{cycles} * 100 + kPalCyclesPer20Ms / 2) / kPalCyclesPer20Ms;
    return static_cast<int>(share < 100 ? share : 100);
}

LoadMeter load_meter(const Engine& engine) {
    LoadMeter meter;
    meter.machine_ = engine.tune.on_machine;
    return meter;
}

int LoadMeter::after_pass(std::int32_t cycles) const {
    return machine_ ? machine_load(cycles / 8) : cpu_load_after_pass(cycles);
}

int LoadMeter::after_tick(std::int32_t cycles) const {
    return machine_ ? machine_load(cycles) : cpu_load_after_tick(cycles);
}

namespace {

// The registers of every SID behind the door.
DumpRegs door_regs(const SidDoor& door) {
    DumpRegs r;
    r.sid[0] = door.regs;
    r.count = 1 + door.extra_count;
    for (int k = 0; k < door.extra_count; ++k) r.sid[k + 1] = door.extra[k].regs;
    return r;
}

// The dump of a tune on the C64 machine: its registers as each frame starts
// at raster line 0 and the cycles the tune ran in it outside idle loops;
// first the init call, with its cycles until it returned (or, if it never
// does, all the cycles run). Init's line comes first but is known only once
// init has returned: the frames before that are kept until then, and every
// frame after is told as it ends.
void dump_machine_frames(Engine& engine, std::int64_t frames, const DumpLine& line) {
    start_software_playback(engine);
    engine.machine.sid.chip_on = false;  // the registers alone: nothing renders
    c64::C64& c = engine.c64;
    Machine& m = engine.machine;
    const std::int64_t frame = frame_cycles(c.clock);
    std::int64_t init_cycles = -1;
    DumpRegs init_regs;
    auto run_to = [&](std::int64_t t) {
        while (c.now < t) {
            c64::c64_run(c, m, t, init_cycles < 0);
            if (init_cycles < 0 && c.init_returned != c64::kNever) {
                c64::c64_flush_sid(c, m.sid, c.init_returned);
                init_cycles = c.init_returned - c.origin;
                init_regs = door_regs(m.sid);
            }
        }
    };
    // The frames kept while init runs, and how many have been told.
    std::vector<std::pair<std::int64_t, DumpRegs>> kept;
    std::int64_t told = 0;
    bool init_told = false;
    auto tell_init = [&] {
        line(0, init_cycles, init_regs);
        for (const auto& [cycles, regs] : kept) line(++told, cycles, regs);
        kept = {};
        init_told = true;
    };
    for (std::int64_t k = 1; k <= frames; ++k) {
        // Line 0 of the k-th frame of the beam; init was entered in frame 0,
        // c64::kInitFrameCycle cycles after its line 0.
        const std::int64_t start = c.vic.origin + k * frame;
        run_to(start);
        c64::c64_flush_sid(c, m.sid, start);
        const DumpRegs at_start = door_regs(m.sid);
        const std::int64_t busy = c.busy;
        run_to(start + frame);
        if (init_cycles < 0) {
            kept.emplace_back(c.busy - busy, at_start);
            continue;
        }
        if (!init_told) tell_init();
        line(++told, c.busy - busy, at_start);
    }
    if (init_cycles < 0) {
        c64::c64_flush_sid(c, m.sid, c.now);
        init_cycles = c.now - c.origin;
        init_regs = door_regs(m.sid);
    }
    if (!init_told) tell_init();
}

}  // namespace

void dump_frames(Engine& engine, std::int64_t frames, const DumpLine& line) {
    if (engine.tune.on_machine) {
        dump_machine_frames(engine, frames, line);
        return;
    }
    const SidDoor& door = engine.machine.sid;
    // The registers alone: nothing renders, so the chip model stays off.
    EngineSettings settings = engine.settings();
    settings.sid = SidChoice::Zirpel;
    apply_settings(engine, settings);
    const std::int32_t init = start_software_playback(engine);
    line(0, init, door_regs(door));
    for (std::int64_t k = 1; k <= frames; ++k) {
        const std::int32_t cycles = run_play_routine(engine);
        line(k, cycles, door_regs(door));
    }
}

std::string dump_legend(const Engine& engine) {
    const int sids = engine.settings().every_sid ? tune_sid_count(engine.tune) : 1;
    if (sids > 1) {
        // Every SID's registers, the first SID's columns first as they are
        // with one.
        std::string legend = "# K CYCLES REGS";
        for (int n = 2; n <= sids; ++n) legend += " REGS" + std::to_string(n);
        legend += engine.tune.on_machine
                      ? ": K = 0 init call (cycles until it returned), 1.. PAL frames from raster "
                        "line 0 (cycles outside idle loops); REGS = SID registers 0-24 as the "
                        "frame starts"
                      : ": K = 0 init call, 1.. play calls; REGS = SID registers 0-24";
        char at[32];
        std::snprintf(at, sizeof at, " of $%04x", engine.tune.sid_addresses[0]);
        legend += at;
        for (int n = 2; n <= sids; ++n) {
            std::snprintf(at, sizeof at, "; REGS%d of $%04x", n, engine.tune.sid_addresses[n - 1]);
            legend += at;
        }
        return legend;
    }
    if (!engine.tune.on_machine) {
        return "# K CYCLES REGS: K = 0 init call, 1.. play calls; REGS = SID registers 0-24";
    }
    const VideoClock clock = engine_clock(engine);
    char legend[320];
    std::snprintf(legend, sizeof legend,
                  "# K CYCLES REGS: K = 0 init call (cycles until it returned), 1.. %s frames of "
                  "%" PRId64
                  " cycles from raster line 0 (cycles outside idle loops); REGS = SID registers "
                  "0-24 as the frame starts",
                  clock_name(clock), frame_cycles(clock));
    return legend;
}

}  // namespace zirpel

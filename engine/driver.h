// The driver: how an engine is run. A PSID tune is played by routine calls
// (its init routine once, then its play routine as the pacing rule says);
// an RSID tune, or a PSID tune whose play address is 0, needs the whole C64,
// whose own interrupts call the tune (tune.on_machine). This file is the one
// place that tells the two apart; everything that starts, fills, steps,
// dumps or times an engine asks it.
//
// Usage:
//   Result<std::uint16_t> load = open_tune_file(engine, path);  // the check, reset, load
//   start_software_playback(engine);  // the synthesiser afresh, the init routine
//   pacer_start(engine);              // the pacer from the init call's timer
//   pacer_fill(engine, out, 882);     // play calls (or the machine) and synthesis
//
// None of these locks unless given a lock: the player's own engine is used
// under engine_mutex() (output/engine_lock.h).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "engine/result.h"
#include "sid/sid_registers.h"

namespace zirpel {

struct Engine;

// Checks the file; only when it passes are the engine reset and the tune
// loaded. Gives the load address. A refused file leaves the loaded tune as
// it was.
Result<std::uint16_t> open_tune_file(Engine& engine, const std::string& path);

// Start of software playback: synth_configure(44100), then the init routine
// with A = current_song_index. Returns its cycles.
std::int32_t start_software_playback(Engine& engine);

// The init routine for the current subsong, within engine.bounds.init
// cycles; with the settings' c64_startup, RAM and the SID's volume are first
// set as a C64 of the clock leaves them at start-up (c64/startup.h), and on the NMOS
// 6510 the routine calls read the C64's chips, CIA 1's timer running from
// the init call on (c64/calls.h). For a tune on the C64 machine: the
// machine started and init entered (it runs as the machine is run); returns 0.
std::int32_t run_init_routine(Engine& engine);

// One step of the tune between two of the player's frames: a call of the
// play routine within engine.bounds.play cycles, or for a tune on the C64
// machine the machine run to the start of its next frame, its SID
// writes applied to the door.
struct PlayStep {
    std::int32_t cycles = 0;  // of the play call; on the machine, those run outside idle loops
    bool bounded = false;     // the play call was stopped by its bound
    int volume_writes = 0;    // on the machine: writes of the volume register in the frame
    int volume_changes = 0;   // those that changed its value: samples played through it
};
PlayStep play_step(Engine& engine);
// Its cycles.
std::int32_t run_play_routine(Engine& engine);

// P for the engine's current subsong (engine/pacing.h), as its settings
// read the speed field and its RAM stands.
std::int64_t pacing_period(const Engine& engine);

// The engine's pacer set up for a playback that starts now, after the init
// call.
void pacer_start(Engine& engine);

// The channels of the samples pacer_fill() renders: 2 (left, right,
// interleaved) when more than one SID plays, otherwise 1.
int engine_channels(const Engine& engine);

// Renders n samples of the engine into out (n frames of engine_channels()
// samples each: the first SID alone in mono, as it always has been). By routine calls: the play
// routine runs whenever the pacer says it is due, each routine call and
// each synthesiser segment under the lock if one is given, and the cycles
// the play calls used are returned. On the C64 machine: the machine runs
// through the n samples (under the lock), its SID writes taking effect at
// their own samples, and the cycles returned are those run outside idle
// loops; the pacer's calls count the machine's frames.
std::int32_t pacer_fill(Engine& engine, std::int16_t* out, std::uint32_t n,
                        std::mutex* lock = nullptr);

// The card timer's period for the current subsong, in microseconds: the
// pacing rule's period (20 ms and 10 ms for speed bytes 0 and 1), or a PAL
// frame for the C64 machine.
std::int64_t timer_period_micros(const Engine& engine);

// The CPU-load bar's values: after a software pass of 8 blocks, and after a
// card tick of 20 ms, from the play calls' cycles; for a tune on the C64
// machine, the share in percent of 20 ms of the machine's cycles that the
// tune ran outside its idle loop.
int cpu_load_after_pass(std::int32_t cycles);
int cpu_load_after_tick(std::int32_t cycles);
int machine_load(std::int32_t cycles);

// How the CPU-load bar reads the cycles a playback reports: the play calls'
// cycles per 20 ms divided by 40, or on the C64 machine the share of a
// frame's cycles the tune ran outside its idle loop. Taken once when a
// playback starts, so that the output threads need not read the engine.
class LoadMeter {
  public:
    // The value after a pass of the software stream (8 blocks of 882 samples).
    int after_pass(std::int32_t cycles) const;
    // The value after a card tick of 20 ms, or a frame on the machine.
    int after_tick(std::int32_t cycles) const;
    // Whether each card tick reports: on the machine a tick is a frame; by
    // routine calls the pacing decides (engine/pacing.h).
    bool machine_frames() const { return machine_; }

  private:
    friend LoadMeter load_meter(const Engine& engine);
    bool machine_ = false;
};
LoadMeter load_meter(const Engine& engine);

// The routine calls one after the other for `zirpel-cli dump`: K = 0 the
// init call, 1..frames the play calls, each with its cycles and the SID
// registers, each told as it is done. On the C64 machine, K = 0 is init
// with its cycles until it returned, and each K >= 1 a frame of the clock from raster
// line 0 with the cycles run outside idle loops and the registers as the
// frame starts; the frames before init returned are told once it has, the
// others as each ends.
// Each line carries the registers of every SID that plays, the first first.
struct DumpRegs {
    SidRegisterFile sid[1 + kMaxExtraSids]{};
    int count = 1;
};
using DumpLine = std::function<void(std::int64_t k, std::int64_t cycles, const DumpRegs&)>;
void dump_frames(Engine& engine, std::int64_t frames, const DumpLine& line);
// The dump's column legend for the engine's tune.
std::string dump_legend(const Engine& engine);

}  // namespace zirpel

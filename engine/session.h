// The steps every front end takes to open a tune and start it, in the
// player's order: the file check before anything is reset, tune_reset,
// psid_load; then, to start, the synthesiser configured afresh and the init
// routine run for the current subsong. None of them locks: the player's own
// engine is used under engine_mutex().
#pragma once

#include <cstdint>
#include <string>

#include "cpu/memory.h"
#include "engine/tune.h"

namespace zirpel {

struct Engine;

struct TuneOpen {
    bool ok = false;
    std::string reason;  // why the file was refused
    std::uint16_t load_address = 0;
};

// Checks the file; only when it passes are the engine reset and the tune
// loaded. A refused file leaves the loaded tune as it was.
TuneOpen open_tune_file(Engine& engine, const std::string& path);

// The processor and the pacing a front end asks for, on a loaded tune: the
// C64 machine runs on the accurate 6510 whatever was asked for.
void apply_settings(Engine& engine, CpuKind cpu, Pacing pacing);

// Start of software playback: synth_configure(44100), then the init routine
// with A = current_song_index. Returns its cycles.
std::int32_t start_software_playback(Engine& engine);

// The init routine for the current subsong, within engine.bounds.init
// cycles. For a tune on the C64 machine: the machine started and init
// entered (it runs as the machine is run); returns 0.
std::int32_t run_init_routine(Engine& engine);

// One call of the play routine, within engine.bounds.play cycles; for a
// tune on the C64 machine, the machine run to the start of the next frame
// (its SID writes applied): returns the cycles run outside idle loops.
std::int32_t run_play_routine(Engine& engine);
std::int32_t run_machine_frame(Engine& engine);

}  // namespace zirpel

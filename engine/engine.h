// One engine: the machine a tune runs on (RAM, the 6510's registers, the SID
// door), the synthesiser, the loaded tune, the pacer of its play calls, the
// rest of the C64 for a tune that needs it, and the player's settings. An
// engine is a plain value: a copy is a snapshot from which the copy carries
// on exactly as the original would.
//
// Every command of zirpel-cli, every test and every fuzz input makes its own
// engine, in the program-start state. Only the dialog and the transport
// share one, player_engine() (output/engine_lock.h), under its lock. How an
// engine is run, by routine calls or as the whole C64, is the driver's
// business (engine/driver.h).
#pragma once

#include "c64/machine.h"
#include "cpu/cpu.h"
#include "cpu/memory.h"
#include "engine/clock.h"
#include "engine/pacing.h"
#include "engine/settings.h"
#include "engine/tune.h"
#include "sid/synth.h"

namespace zirpel {

// The cycle bounds of the engine's routine calls (see cpu_run_routine): the
// player's 50,000,000 for the init call and 1,000,000 for each play call.
// A caller that must stay quick, such as a fuzz target, sets smaller ones.
struct RoutineBounds {
    std::int32_t init = kInitCycleBound;
    std::int32_t play = kPlayCycleBound;
};

struct Engine {
    Machine machine;
    Synth synth;
    TuneInfo tune;
    PlayPacer pacer;
    c64::C64 c64;  // the rest of the C64, for a tune that runs on the machine
    RoutineBounds bounds;
    // The synthesisers of the second and third SID, when every SID plays
    // (machine.sid.extra) on the player's own synthesiser.
    Synth extra_synths[kMaxExtraSids];

    const EngineSettings& settings() const { return settings_; }

  private:
    EngineSettings settings_;
    friend void apply_settings(Engine& engine, const EngineSettings& settings);
};

// The one writer of an engine's settings. Takes effect from the next
// routine call or block; the register door follows the card setting at
// once. A load (tune_reset, psid_load) leaves the settings as they are.
void apply_settings(Engine& engine, const EngineSettings& settings);

// The 6510 that runs the tune: the NMOS one for a tune on the C64 machine,
// otherwise the one the settings choose.
CpuKind engine_cpu(const Engine& engine);

// What plays the register writes: the player's synthesiser (Zirpel), or the
// chip model as a 6581 or an 8580 (SidChoice::Tune resolved from the
// header: an 8580 where it names the 8580 alone). Zirpel with card output.
SidChoice engine_sid(const Engine& engine);

// The clock the tune plays at, which the C64's chips, the pacing's defaults,
// the chip model and every conversion between cycles and samples follow:
// the settings' choice, or with ClockChoice::Tune the header's flags (NTSC
// where they name NTSC alone; PAL where they name PAL, both or none).
VideoClock engine_clock(const Engine& engine);

// Why that clock plays, for info: "--clock pal", "--clock ntsc", or "the
// tune's" when the header decided it.
const char* engine_clock_reason(const Engine& engine);

// How many SIDs play: with every_sid each SID the tune names (1 to 3),
// otherwise the first alone; the first alone with card output too, the card
// having one chip.
int engine_sid_count(const Engine& engine);

// What plays SID n (0 the first) of those that play, as engine_sid() for
// the first: each chip of the model its own header bits name under
// SidChoice::Tune.
SidChoice engine_sid_of(const Engine& engine, int n);

// The word of zirpel-cli's --sid for a resolved choice: "zirpel", "6581"
// or "8580" ("tune" for the unresolved one).
const char* sid_choice_word(SidChoice sid);

// Whether the register writes go to a card rather than the synthesiser.
inline bool card_output(const Engine& engine) {
    return engine.settings().card != nullptr;
}

}  // namespace zirpel

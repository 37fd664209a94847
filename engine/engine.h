// One engine: the machine a tune runs on (RAM, the 6510's registers, the SID
// door), the synthesiser, the loaded tune's settings and the pacer of its
// play calls. An engine is a plain value: a copy is a snapshot from which
// the copy carries on exactly as the original would. A tune that needs the
// whole C64 (tune.on_machine) runs on the machine's chips in c64 around the
// same RAM, registers and SID door.
//
// Every command of zirpel-cli, every test and every fuzz input makes its own
// engine, in the program-start state. Only the dialog and the transport
// share one, player_engine() (output/engine_lock.h), under its lock.
#pragma once

#include "c64/machine.h"
#include "cpu/cpu.h"
#include "cpu/memory.h"
#include "engine/pacing.h"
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
};

}  // namespace zirpel

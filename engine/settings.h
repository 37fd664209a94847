// How the player plays a tune, as the user chose it: which 6510 runs the
// routine calls, how the speed field is read, the voices left out of the mix,
// where the register writes go and whether routine calls start from a C64's
// start-up state. These are the player's settings, not the
// tune's or the chips' state: an engine keeps them apart from its emulation
// and only apply_settings() (engine/engine.h) writes them, which every front
// end (the dialog, MPRIS, zirpel-cli, the transport) calls.
#pragma once

#include <cstdint>

#include "cpu/memory.h"

namespace zirpel {

class SidCardPort;

// How the header's speed field paces the play routine (engine/pacing.h):
// the player's own reading, where speed byte 1 means 100 calls a second, or
// the PSID format's, where each bit times one subsong by 50 Hz or the CIA
// timer.
enum class Pacing : std::uint8_t { Zirpel, Psid };

// What turns the register writes into sound: the player's own synthesiser
// (sid/synth.h), or the chip model (sid/chip.h) as a 6581, as an 8580, or as
// the model the tune's header names (a 6581 where it names none or both).
enum class SidChoice : std::uint8_t { Zirpel, Mos6581, Mos8580, Tune };

struct EngineSettings {
    // The 6510 of the routine calls. A tune that needs the whole C64 runs on
    // the NMOS one whatever this says (engine_cpu()).
    CpuKind cpu = CpuKind::Zirpel;
    Pacing pacing = Pacing::Zirpel;
    SidChoice sid = SidChoice::Zirpel;
    // Bit n leaves voice n + 1 out of the mix. A muted voice still runs and
    // still drives the sync and ring modulation of the voice it is source of.
    std::uint8_t muted = 0;
    // The card that takes the register writes; null: the synthesiser.
    SidCardPort* card = nullptr;
    // Tunes played by routine calls find the machine as a C64 leaves it at
    // start-up (c64/startup.h) before their init call, the SID's volume at
    // 15 among it, and on the NMOS 6510 their reads of the CIAs, the VIC-II
    // and the SID ask the chips (c64/calls.h); off, RAM holds only what the
    // loader put there and chip registers read as RAM. Tunes on the C64
    // machine always start so.
    bool c64_startup = false;
    // The dialog plays every subsong in turn, each to its known length, and
    // stops after the last ("Alle Subsongs spielen"); kept in the settings
    // file with the others. The engine itself does not read it.
    bool all_songs = false;

    bool operator==(const EngineSettings&) const = default;
};

}  // namespace zirpel

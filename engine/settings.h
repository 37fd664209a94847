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
// the PSID format's, where each bit times one subsong by the vertical blank
// (one VIC-II frame) or the CIA timer.
enum class Pacing : std::uint8_t { Zirpel, Psid };

// What turns the register writes into sound: the player's own synthesiser
// (sid/synth.h), or the chip model (sid/chip.h) as a 6581, as an 8580, or as
// the model the tune's header names (a 6581 where it names none or both).
enum class SidChoice : std::uint8_t { Zirpel, Mos6581, Mos8580, Tune };

// The machine's clock (engine/clock.h): PAL, NTSC, or as the tune's header
// asks (NTSC where it names NTSC alone, PAL otherwise). engine_clock()
// (engine/engine.h) resolves it.
enum class ClockChoice : std::uint8_t { Pal, Ntsc, Tune };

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
    ClockChoice clock = ClockChoice::Pal;
    // Every SID the tune's header names plays, each its own chip at its own
    // address (TuneInfo::sids), in stereo; off, only the first plays and the
    // others' writes land where the $D400-$D7FF window's mirrors put them.
    bool every_sid = false;
    // The dialog plays every subsong in turn, each to its known length, and
    // stops after the last ("Alle Subsongs spielen"); kept in the settings
    // file with the others. The engine itself does not read it.
    bool all_songs = false;

    bool operator==(const EngineSettings&) const = default;
};

// Two ways of playing a tune, one switch over several settings (zirpel-cli's
// --mode, the dialog's "Wie ein echter C64"): the player's own way in every
// setting, or as a C64 plays it. The settings' own options (--cpu, --pacing,
// --sid, --clock) still set one each over the mode.
enum class PlayMode : std::uint8_t { Zirpel, C64 };

// The settings with every one of the mode's set as the mode says; the rest
// (the muted voices, the card) as they were. This is the one list of the
// mode's settings: a new one is one line here.
constexpr EngineSettings settings_in_mode(EngineSettings s, PlayMode mode) {
    const bool c64 = mode == PlayMode::C64;
    s.cpu = c64 ? CpuKind::Nmos : CpuKind::Zirpel;
    s.pacing = c64 ? Pacing::Psid : Pacing::Zirpel;
    s.sid = c64 ? SidChoice::Tune : SidChoice::Zirpel;
    s.every_sid = c64;
    s.c64_startup = c64;
    s.clock = c64 ? ClockChoice::Tune : ClockChoice::Pal;
    return s;
}

// Whether every one of the mode's settings is as the mode sets it.
constexpr bool settings_are_mode(const EngineSettings& s, PlayMode mode) {
    return settings_in_mode(s, mode) == s;
}

}  // namespace zirpel

// The loaded tune: what the player keeps of a PSID file, the reset before a
// load, the loader itself, and the check that front ends run before anything
// is reset.
//
// Usage:
//   TuneFileCheck check = tune_file_check(path);
//   if (!check.ok) { report check.reason; keep the tune that was loaded }
//   tune_reset(engine);
//   std::uint16_t load_address = psid_load(engine, path.c_str());
#pragma once

#include <cstdint>
#include <string>

#include "engine/psid_header.h"

namespace zirpel {

struct Engine;

// How the header's speed field paces the play routine (see pacing.h): the
// player's own reading, where speed byte 1 means 100 calls a second, or the
// PSID format's, where each bit times one subsong by 50 Hz or the CIA timer.
enum class Pacing : std::uint8_t { Zirpel, Psid };

struct TuneInfo {
    std::uint16_t init_address = 0x1000;  // called with the subsong index in A
    std::uint16_t play_address = 0x1003;  // called once per player frame
    std::uint8_t last_song_index = 20;    // number of subsongs minus 1
    std::uint8_t current_song_index = 0;  // 0-based, not clamped to last_song_index
    std::uint8_t speed_byte = 0;          // lowest byte of the header's speed field
    std::uint32_t speed_field = 0;        // the whole field, read by Pacing::Psid
    // A player setting rather than the file's: a load leaves it as it is.
    Pacing pacing = Pacing::Zirpel;
    // The tune runs on the C64 machine (an RSID file, or a PSID file with
    // play address 0): init is entered on the running machine, which then
    // plays the tune through its own interrupts.
    bool on_machine = false;
    bool rsid = false;
    std::uint8_t machine_port = 0x37;  // the processor port at init on the machine
};

// Whether a tune with this magic and play address needs the C64 machine.
bool tune_needs_machine(bool rsid, std::uint16_t play_address);

// A clean machine for the next tune: the synthesiser configured for 44100 Hz
// (software output only), RAM zero-filled, the CPU powered on.
void tune_reset(Engine& engine);

// Reads the header fields into the engine's tune and copies the data part into RAM at
// the little-endian load address in front of it, wrapping past $FFFF.
// Returns that load address. An RSID file, or a PSID file with play address
// 0, is marked to run on the C64 machine; there an init address of 0 means
// the load address. Checks nothing about the file's contents; a file
// that cannot be opened is not read and leaves everything as it was (0 is
// returned). Front ends run tune_file_check() first.
std::uint16_t psid_load(Engine& engine, const char* path);

struct TuneFileCheck {
    bool ok = false;
    std::string reason;  // why the file is refused, in plain words
};

// Refuses, before anything opens it for reading, a path that is not a regular
// file; then a file that cannot be opened, that ends before offset 22, or
// that ends before its data offset + 2.
TuneFileCheck tune_file_check(const std::string& path);

}  // namespace zirpel

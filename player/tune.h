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

#include "player/psid_header.h"

namespace zirpel {

struct Engine;

struct TuneInfo {
    std::uint16_t init_address = 0x1000;  // called with the subsong index in A
    std::uint16_t play_address = 0x1003;  // called once per player frame
    std::uint8_t last_song_index = 20;    // number of subsongs minus 1
    std::uint8_t current_song_index = 0;  // 0-based, not clamped to last_song_index
    std::uint8_t speed_byte = 0;          // lowest byte of the header's speed field
};

// A clean machine for the next tune: the synthesiser configured for 44100 Hz
// (software output only), RAM zero-filled, the CPU powered on.
void tune_reset(Engine& engine);

// Reads the header fields into the engine's tune and copies the data part into RAM at
// the little-endian load address in front of it, wrapping past $FFFF.
// Returns that load address. Checks nothing about the file's contents; a file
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

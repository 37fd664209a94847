// The loader: the reset before a load, and the load itself.
//
// Usage:
//   Result<void> check = tune_file_check(path);  // engine/tune.h
//   if (!check) { report check.error(); keep the tune that was loaded }
//   tune_reset(engine);
//   std::uint16_t load_address = psid_load(engine, path.c_str());
// (open_tune_file() in engine/driver.h takes these steps.)
#pragma once

#include <cstdint>

namespace zirpel {

struct Engine;

// A clean machine for the next tune: the synthesiser configured for 44100 Hz
// (with software output only: the card's chip keeps its sound), RAM
// zero-filled, the CPU powered on.
void tune_reset(Engine& engine);

// Reads the header fields into the engine's tune and copies the data part into RAM at
// the little-endian load address in front of it, wrapping past $FFFF.
// Returns that load address. An RSID file, or a PSID file with play address
// 0, is marked to run on the C64 machine; there an init address of 0 means
// the load address. Checks nothing about the file's contents; a file
// that cannot be opened is not read and leaves everything as it was (0 is
// returned). Front ends run tune_file_check() first.
std::uint16_t psid_load(Engine& engine, const char* path);

}  // namespace zirpel

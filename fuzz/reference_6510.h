// The player's own 6510 as first written, one instruction at a time: the
// reference for cpu_execute().
#pragma once

#include <cstdint>

#include "cpu/memory.h"

namespace zirpel::reference_6510 {

// Executes the instruction at m.cpu.pc; returns its cycles (0 for an
// undocumented opcode, skipped as a one-byte no-op).
std::int32_t execute(Machine& m);

// Whether the opcode is one of the 151 documented ones.
bool documented(std::uint8_t opcode);

}  // namespace zirpel::reference_6510

// The 6510 as the player uses it: a routine of the tune is called like a
// function and runs until its final RTS brings pc to $0000.
//
// Usage:
//   tune loading: a Machine{} (zeroed RAM), cpu_power_on(m), copy the tune's bytes in;
//   per call:     int32_t cycles = cpu_run_routine(m, addr, a, 0, 0, kPlayCycleBound);
#pragma once

#include <cstdint>

#include "cpu/memory.h"

namespace zirpel {

// Bounds on one routine call, in cycles. A routine that never brings pc to
// $0000 is stopped once its total has reached the bound (the last
// instruction may carry it up to 6 cycles past), or once it has executed as
// many instructions as the bound has cycles (undocumented opcodes cost
// nothing), pc left where it stopped.
inline constexpr std::int32_t kInitCycleBound = 50'000'000;
inline constexpr std::int32_t kPlayCycleBound = 1'000'000;

// Executes the one instruction at pc; returns its cost in cycles (0 for an
// undocumented opcode, which is skipped as a one-byte no-op).
std::int32_t cpu_execute(Machine& m);

// The taken/not-taken path shared by the eight branches.
void branch_if(Machine& m, bool condition);

// s = $FF, everything else 0. RAM is not touched.
void cpu_power_on(Machine& m);

// Runs the routine at address with the given a, x and y and a return address
// of $0000 on the stack; returns the total cycles of the instructions run.
std::int32_t cpu_run_routine(Machine& m, std::uint16_t address, std::uint8_t a, std::uint8_t x,
                             std::uint8_t y, std::int32_t cycle_bound);

}  // namespace zirpel

// The 6510 as the player uses it: a routine of the tune is called like a
// function and runs until its final RTS brings pc to $0000.
//
// Usage:
//   tune loading: a Machine{} (zeroed RAM), cpu_power_on(m), copy the tune's bytes in;
//   per call:     int32_t cycles = cpu_run_routine(m, kind, addr, a, 0, 0, kPlayCycleBound);
//
// kind chooses the processor: the player's own 6510 or the accurate NMOS one
// (cpu/nmos6510.h). Both share the contract below.
#pragma once

#include <cstdint>

#include "cpu/memory.h"

namespace zirpel {

// Bounds on one routine call, in cycles. A routine that never brings pc to
// $0000 is stopped once its total has reached the bound (the last
// instruction may carry it up to 6 cycles past on the player's 6510, 7 on
// the NMOS one), or, on the player's 6510, once it has executed as many
// instructions as the bound has cycles (undocumented opcodes cost nothing
// there), pc left where it stopped. On the NMOS 6510 a JAM opcode ends the
// call at once, pc left on it, its 3 cycles counted.
inline constexpr std::int32_t kInitCycleBound = 50'000'000;
inline constexpr std::int32_t kPlayCycleBound = 1'000'000;

// Executes the one instruction at pc on the player's own 6510; returns its
// cost in cycles (0 for an undocumented opcode, which is skipped as a
// one-byte no-op).
std::int32_t cpu_execute(Machine& m);

// s = $FF, everything else 0. RAM is not touched.
void cpu_power_on(Machine& m);

// Runs the routine at address with the given a, x and y and a return address
// on the stack that brings pc to $0000 (the player's 6510: $0000 pushed, low
// byte at $01FF; the NMOS 6510: $FFFF, which RTS turns into $0000); p starts
// at 0 (bit 5 set on the NMOS 6510). Returns the total cycles of the
// instructions run. A call ended by the bound or a JAM leaves pc != 0.
std::int32_t cpu_run_routine(Machine& m, CpuKind kind, std::uint16_t address, std::uint8_t a,
                             std::uint8_t x, std::uint8_t y, std::int32_t cycle_bound);

const char* cpu_kind_name(CpuKind kind);  // "zirpel" or "nmos"

}  // namespace zirpel

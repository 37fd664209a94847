// The state a C64 is in when a program starts: what its KERNAL's reset and
// BASIC's cold start leave in zero page and pages 2 and 3, CIA 1's timer A
// latch for 60 interrupts a second, and the SID's volume at 15, for a PAL or
// an NTSC machine. The facts are written down once, as tables in the system
// ROM's source (c64/system-rom.asm), which the ROM's own reset copies into
// place on the C64 machine; these functions read the same tables out of the
// ROM image for tunes played by routine calls.
//
// Usage (before a tune's init call):
//   c64_startup_ram(machine, VideoClock::Pal);   // RAM and the volume
//   c64_startup_program_end(machine, tune.load_end);  // the loaded tune's end
//   const std::uint16_t latch = c64_startup_timer_latch(VideoClock::Pal);
#pragma once

#include <cstdint>

#include "cpu/memory.h"
#include "engine/clock.h"

namespace zirpel::c64 {

// Writes the start-up facts of zero page and pages 2 and 3 into RAM (the
// bytes the tables do not list are left as they are), $02A6 for the clock,
// and the volume, $0F, to $D418 through the bus: the SID door gets it as a
// register write.
void c64_startup_ram(Machine& m, VideoClock clock);

// What a C64 leaves in BASIC's pointers once it has loaded a program and
// run it: LOAD sets VARTAB ($2D/$2E), the start of the variables, to the
// address after the last byte loaded, `end`; RUN's CLR sets ARYTAB ($2F/$30)
// and STREND ($31/$32), the start and end of the arrays, to VARTAB. The
// start-up tables hold $0803 there, the empty program of a C64 that has
// loaded nothing; a tune is a program that has been loaded.
void c64_startup_program_end(Machine& m, std::uint16_t end);

// CIA 1 timer A's latch as the KERNAL sets it for 60 interrupts a second.
std::uint16_t c64_startup_timer_latch(VideoClock clock);

// The byte the start-up facts give `address` (0 where they list none), for
// $0000-$03FF.
std::uint8_t c64_startup_byte(std::uint16_t address, VideoClock clock);

}  // namespace zirpel::c64

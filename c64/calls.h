// The C64's chips for tunes played by routine calls: with the start-up state
// on (EngineSettings::c64_startup) and the NMOS 6510, a routine call runs
// over a bus that asks CIA 1, CIA 2, the VIC-II and the SID's data bus for
// the registers a tune reads, so that a tune reading the timers or the
// raster finds them running, as on a C64. Between the calls the chips' time
// goes on as the pacing spaces the calls. No interrupt is taken: a routine
// call has none.
//
// The processor port decides whether $D000-$DFFF is I/O, as on the machine:
// a tune that banks I/O out ($01 = $34, say) reads and writes RAM there. The
// RAM under the I/O block still takes every store, so that the pacing finds
// the timer latch a tune writes at $DC04/$DC05 as before.
//
// Usage:
//   c64_calls_start(c, VideoClock::Pal);   // the chips as the start-up leaves them, time 0
//   cycles = c64_call(c, m, init, song, kInitCycleBound);
//   c64_calls_wait_until(c, c.origin + period_cycles);   // the next call's start
//   cycles = c64_call(c, m, play, 0, kPlayCycleBound);
#pragma once

#include <cstdint>

#include "c64/machine.h"
#include "engine/clock.h"

namespace zirpel::c64 {

// Power-on chips, then CIA 1 as the start-up leaves it: timer A running
// continuously from the clock's 60 Hz latch, its interrupt enabled. The
// chips' time is 0.
void c64_calls_start(C64& c, VideoClock clock);

// Runs the routine at address on the NMOS 6510 as cpu_run_routine() does
// (the same registers, return address $FFFF and bound), beginning at the
// chips' time c.now, which it records in c.origin and moves on by the
// cycles run. Returns them.
std::int32_t c64_call(C64& c, Machine& m, std::uint16_t address, std::uint8_t a,
                      std::int32_t cycle_bound);

// Lets the chips' time go on to t, if it is not there yet.
void c64_calls_wait_until(C64& c, std::int64_t t);

}  // namespace zirpel::c64

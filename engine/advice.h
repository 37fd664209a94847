// Where a tune would play closer to what it asks on another of the player's
// settings: what `zirpel-cli info` notes and the dialog hints at, decided
// here once so that the two agree. Each runs on a copy of the engine, which
// it leaves as it was.
#pragma once

#include <cstdint>

namespace zirpel {

struct Engine;

// Whether the player's own 6510 skips undocumented opcodes in the init call
// or the first second of play calls: the tune then plays differently from a
// real 6510, and --cpu nmos plays it as one. False on the NMOS 6510, and for
// a tune on the C64 machine, which always runs on it. Writes to no card.
bool skips_undocumented_opcodes(const Engine& engine);

// Whether the PSID format's reading of the speed field paces some subsong
// otherwise than the engine's pacing does, and how: by speed byte 1's 100
// calls a second (DoubleSpeed), or by timing bits that this reading does
// not take (TimingBits). None on the format's own pacing and for a tune on
// the C64 machine, whose interrupts pace it.
enum class PacingAdvice : std::uint8_t { None, DoubleSpeed, TimingBits };
PacingAdvice pacing_advice(const Engine& engine);

}  // namespace zirpel

// The synthesiser sample by sample: each sample steps voice 1, 2 and 3
// through voice_step(), then the filter and the output stage, in the order
// the chip model is written down. synth_fill() renders blocks by faster
// paths that must give exactly these samples and leave exactly this state;
// the tests and the fuzz target hold it to that.
#pragma once

#include <cstdint>

#include "sid/sid_registers.h"
#include "sid/synth.h"

namespace zirpel {

// Latches the registers, then renders count samples into out, one sample at
// a time: the same contract as synth_fill().
void synth_reference_fill(Synth& synth, const SidRegisterFile& regs, MuteMask muted,
                          std::int16_t* out, std::uint32_t count);

}  // namespace zirpel

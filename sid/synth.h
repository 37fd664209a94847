// The software 6581: three voices, ADSR envelopes, a state-variable filter
// and a fixed output stage, rendering 16-bit signed mono samples.
//
// Usage:
//   Synth synth;                              // one per engine
//   synth_configure(synth, door.regs, 44100); // rate tables, clean state, zeroed registers
//   ... the tune writes registers through sid_write(door, ...) ...
//   synth_fill(synth, door.regs, 0, out, 882);   // latch the registers once, render 882 samples
//
// The registers are read only by the latch at the head of synth_fill(), so a
// register write takes effect at the first sample of the next block.
//
// The files: synth_voice.h and .cpp define a voice (its state, the rate
// tables, the latch, waveforms, noise, envelope, the step of one sample),
// synth_filter.h the filter and output stage; synth_reference.h runs that
// definition sample by sample, and synth_block.cpp, the block renderer
// behind synth_fill(), gives exactly its samples by faster paths.
#pragma once

#include <cstdint>

#include "sid/sid_registers.h"
#include "sid/synth_filter.h"
#include "sid/synth_voice.h"

namespace zirpel {

// The synthesiser of one engine: its rate tables, voices, filter and output
// stage. A copy carries on exactly where the original stands.
struct Synth {
    RateTables rates{};
    VoiceState voices[3]{};
    FilterState filter{};
};

// The voices a render leaves out of the mix, a setting of the player, not
// of the chip: bit n is voice n + 1. A muted voice still runs and still
// drives the sync and ring modulation of the voice it is source of.
using MuteMask = std::uint8_t;

// Sets up the rate tables for rate Hz (> 0) and clears the register file,
// the voices and the filter (the output stage carries on).
void synth_configure(Synth& synth, SidRegisterFile& regs, std::uint32_t rate);

// Copies the register file into the voices' and the filter's parameters.
void synth_latch(Synth& synth, const SidRegisterFile& regs);

// Advances voice 1, 2 or 3 by one sample and adds its output to filter_in
// or direct_sum.
// A voice that `muted` leaves out, or voice 3 switched off, still runs but
// adds nothing.
void voice_step(Synth& synth, MuteMask muted, int voice, double& filter_in, double& direct_sum);

// Latches the registers, then renders count samples into out, leaving the
// voices of `muted` out of the mix.
void synth_fill(Synth& synth, const SidRegisterFile& regs, MuteMask muted, std::int16_t* out,
                std::uint32_t count);

}  // namespace zirpel

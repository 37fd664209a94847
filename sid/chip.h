// The SID chip as it sounds: the 6581 or the 8580 clocked at the machine's
// clock, beside the player's own synthesiser (sid/synth.h).
//
// Blocks, as on the die (chip_voice.h: the digital half; chip_analog.h: the
// rest):
//
//   3 x [oscillator -> waveform -> waveform DAC] x [envelope -> envelope DAC]
//        -> routing: through the filter or past it (voice 3 may be cut)
//        -> filter (state-variable; 6581 or 8580 cutoff curve, resonance)
//        -> mixer (plus the chip's DC level) -> master volume
//        -> the C64's board: RC low-pass (about 16 kHz) and high-pass (1.6 Hz)
//        -> resampler to the output rate
//
// Time. The chip counts cycles from 0 (the start of playback). Register
// writes are queued with the cycle at which they happen (chip_queue_write)
// and take effect at exactly that cycle as the chip is run; a read of OSC3 or
// ENV3 at a cycle (chip_read) runs a copy of the voices forward through the
// queued writes to it. chip_fill() runs the chip until it has the next n
// output samples and renders them. Output sample j is the chip's sound at
// cycle j x clock / rate, delayed by the resampler's fixed latency
// (kChipLatencyCycles), whatever the sizes of the blocks it is filled in.
//
// Speed. The voices are stepped in runs of kChipStep cycles: within a run the
// oscillators are plain sums, the envelopes count to their next tick in one
// go, and the analogue parts see one value per run, the run's cycles
// weighted by a triangular kernel of two runs' width (an anti-alias filter
// of its own, whose nulls fall on multiples of clock / kChipStep), then a
// windowed-sinc polyphase FIR resamples to the output rate (chip_resampler.h).
// Between writes, runs are taken in chunks (chip.cpp): loops over many runs
// that give each run the sums and value it has alone.
#pragma once

#include <cstdint>
#include <vector>

#include "sid/chip_analog.h"
#include "sid/chip_resampler.h"
#include "sid/chip_voice.h"

namespace zirpel {

inline constexpr int kChipStep = 8;  // cycles per run of the analogue parts

struct ChipWrite {
    std::int64_t t;  // the cycle at which it happens
    std::uint8_t reg;
    std::uint8_t value;
};

// What a run reads for every voice, made once per model and shared: each
// envelope level's scale of the voice's sums, the envelope DAC's output over
// 255 x 4096, and that over the waveform DAC's unit U and 2U (a power of
// two: the same products, scaled exactly).
struct ChipRunTables {
    double scale[256];
    double scale_s0[256];  // scale / U
    double scale_s1[256];  // scale / 2U
};
const ChipRunTables& chip_run_tables(ChipModel model);

struct SidChip {
    ChipCore core;
    ChipAnalog analog;
    ChipResampler resampler;
    std::uint32_t clock_hz = 985248;
    std::uint32_t rate = 44100;
    std::int64_t now = 0;          // cycles run
    std::int64_t samples = 0;      // output samples rendered
    std::int64_t last_write = 0;   // the queue's latest cycle: writes stay in order
    std::vector<ChipWrite> queue;  // writes not yet applied, in order of time
    std::size_t queue_head = 0;
    // The previous run's weighted sums of the two buses (filter, direct),
    // for the triangular kernel.
    double prev_filter = 0.0, prev_direct = 0.0;
    // Every run clocked cycle by cycle: the definition that the closed loops
    // over a run must match, sum for sum (for the tests).
    bool by_cycles = false;
    // The model's shared tables, set by chip_reset().
    const ChipRunTables* run_tables = nullptr;
    // The waveform DAC's zero level over a run's cycles and their weights, in
    // the DAC's units, where those are whole numbers (chip_reset()): a run's
    // sums less these are then exact integers, as the double sums are.
    bool zero_whole = false;
    std::int64_t zero_s0 = 0, zero_s1 = 0;
};

// The chip at power-on for the given model, clock and output rate: every
// register 0, the envelopes at 0, the noise register full, the queue empty,
// time 0.
void chip_reset(SidChip& chip, ChipModel model, std::uint32_t clock_hz, std::uint32_t rate);

// A register write (reg 0-31) at cycle t. Writes are applied in the order
// queued; one queued for a cycle before an earlier one takes effect with it.
void chip_queue_write(SidChip& chip, std::int64_t t, std::uint8_t reg, std::uint8_t value);

// What the 6510 reads at $D400 + reg (reg 0-31) at cycle t: OSC3 (27) and
// ENV3 (28) from voice 3; the paddles (25, 26) read 0xFF with none plugged
// in; the write-only registers give the value last written to any register,
// as the data bus keeps it, fading to 0 after kChipBusFadeCycles.
std::uint8_t chip_read(const SidChip& chip, std::int64_t t, std::uint8_t reg);
inline constexpr std::int64_t kChipBusFadeCycles = 0x2000;

// Renders the next n output samples, leaving the voices in `muted` (bit n:
// voice n + 1) out of the mix.
void chip_fill(SidChip& chip, std::uint8_t muted, std::int16_t* out, std::uint32_t n);

// The chip run to cycle t (>= now) without output: the queued writes up to
// t applied. For tests and the reads.
void chip_run_silent(SidChip& chip, std::int64_t t);

// The output sample j's cycle: floor(j x clock / rate).
inline std::int64_t chip_sample_cycle(const SidChip& chip, std::int64_t j) {
    return j * chip.clock_hz / chip.rate;
}

}  // namespace zirpel

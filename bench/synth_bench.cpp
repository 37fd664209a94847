// synth_fill in ns per sample: three voices gated on mixed waveforms (pulse,
// sawtooth+triangle, noise), voices 1 and 2 through a
// resonant low/band-pass filter, rendered in the player's 882-sample blocks.
#include <benchmark/benchmark.h>

#include "engine/clock.h"
#include "sid/sid_registers.h"
#include "sid/synth.h"

namespace {

using namespace zirpel;

void set_up_busy_tune(Synth& synth, SidDoor& door, bool ring) {
    synth_configure(synth, door.regs, kSampleRate);
    const std::uint8_t regs[25] = {
        0x00,
        0x1C,
        0x00,
        0x08,
        kControlGate | kControlPulse,
        0x09,
        0xA8,  // voice 1
        0x40,
        0x0E,
        0x00,
        0x00,
        static_cast<std::uint8_t>(kControlGate | kControlSawtooth | kControlTriangle |
                                  (ring ? kControlRing : 0)),
        0x22,
        0xC6,  // voice 2
        0x00,
        0x30,
        0x00,
        0x00,
        kControlGate | kControlNoise,
        0x00,
        0xF0,  // voice 3
        0x05,
        0x60,
        0xF3,
        0x3F,  // cutoff, resonance 15 with voices 1 and 2, LP+BP, volume 15
    };
    for (int reg = 0; reg < 25; ++reg) sid_write(door, reg, regs[reg]);
}

void BM_SynthFill(benchmark::State& state) {
    Synth synth;
    SidDoor door;
    set_up_busy_tune(synth, door, state.range(0) != 0);
    std::int16_t block[882];
    std::uint16_t sweep = 0;
    for (auto _ : state) {
        // Move the cutoff and a pulse width per block, as a tune's play call would.
        sid_write(door, kRegCutoffHi, static_cast<std::uint8_t>(sweep >> 2));
        sid_write(door, kRegPulseHi, static_cast<std::uint8_t>((sweep >> 4) & 0x0F));
        ++sweep;
        synth_fill(synth, door.regs, 0, block, 882);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 882);
    state.counters["ns/sample"] = benchmark::Counter(
        static_cast<double>(state.iterations() * 882),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlockSamples) / kSampleRate,
                           benchmark::Counter::kIsRate);
}
// Argument 1: voice 2 ring-modulated by voice 1 (voices step sample by
// sample together); 0: no coupling between the voices.
BENCHMARK(BM_SynthFill)->ArgName("ring")->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();

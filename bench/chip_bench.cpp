// The SID chip model's cost per second of sound, and the floor under it.
//
// BM_ChipFill: chip_fill() of three voices gated on (pulse, sawtooth,
// triangle; voices 1 and 2 through a resonant low-pass), a play call's
// writes (cutoff, pulse width, a frequency) every 882 samples, in the
// player's 882-sample blocks; BM_ChipFill/1 with voice 2 synced to voice 1
// and voice 3 ringing with voice 2.
//
// The floor: the work that every cycle of a cycle-exact chip must do, for
// three voices at 985,248 Hz, timed on its own over the same second:
//   BM_ChipFloorCounters - the 24-bit accumulators and the envelopes' rate
//     counters, compared with their periods, cycle by cycle;
//   BM_ChipFloorWaves - the same plus each cycle's waveform through the
//     DAC table, summed per run of 8 as the model's runs sum it.
// Each reports items as seconds of sound; per item, the floor's time over
// the model's is the share of the model's time that no restructuring of the
// run can take away.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "sid/chip.h"

namespace {

using namespace zirpel;

constexpr std::uint32_t kClock = 985248;
constexpr std::uint32_t kRate = 44100;
constexpr int kBlock = 882;                       // samples per play call
constexpr int kCyclesPerBlock = 19705;            // 882 x 985248 / 44100, about
constexpr int kBlocksPerSecond = kRate / kBlock;  // 50

void write_voices(SidChip& chip, std::int64_t t, bool coupled) {
    const std::uint8_t regs[25] = {
        0x00,
        0x1C,
        0x00,
        0x08,
        static_cast<std::uint8_t>(0x41),
        0x09,
        0xA8,  // pulse
        0x40,
        0x0E,
        0x00,
        0x00,
        static_cast<std::uint8_t>(coupled ? 0x23 : 0x21),
        0x22,
        0xC6,
        0x00,
        0x30,
        0x00,
        0x00,
        static_cast<std::uint8_t>(coupled ? 0x15 : 0x11),
        0x00,
        0xF0,
        0x05,
        0x60,
        0xF3,
        0x1F,  // cutoff, resonance 15 on voices 1 and 2, low-pass, volume 15
    };
    for (int reg = 0; reg < 25; ++reg)
        chip_queue_write(chip, t, static_cast<std::uint8_t>(reg), regs[reg]);
}

void BM_ChipFill(benchmark::State& state) {
    SidChip chip;
    chip_reset(chip, ChipModel::Mos6581, kClock, kRate);
    const bool coupled = state.range(0) != 0;
    write_voices(chip, 0, coupled);
    std::int16_t block[kBlock];
    std::uint16_t sweep = 0;
    for (auto _ : state) {
        for (int b = 0; b < kBlocksPerSecond; ++b) {
            // A play call's writes at the block's start, a few cycles apart.
            const std::int64_t t = chip_sample_cycle(chip, chip.samples);
            chip_queue_write(chip, t, 22, static_cast<std::uint8_t>(sweep >> 2));
            chip_queue_write(chip, t + 12, 3, static_cast<std::uint8_t>((sweep >> 4) & 0x0F));
            chip_queue_write(chip, t + 24, 8, static_cast<std::uint8_t>(0x0E + (sweep & 3)));
            ++sweep;
            chip_fill(chip, 0, block, kBlock);
            benchmark::DoNotOptimize(block);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChipFill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

struct FloorVoice {
    std::uint32_t acc, freq;
    std::uint16_t rate_counter, rate_period;
    std::uint8_t envelope;
};

void BM_ChipFloorCounters(benchmark::State& state) {
    FloorVoice v[3] = {{0, 0x1C00, 0, 9, 0}, {0, 0x0E40, 0, 220, 0}, {0, 0x3000, 0, 31251, 0}};
    for (auto _ : state) {
        for (int b = 0; b < kBlocksPerSecond; ++b) {
            for (int k = 0; k < kCyclesPerBlock; ++k) {
                for (FloorVoice& x : v) {
                    x.acc = (x.acc + x.freq) & 0xFFFFFF;
                    x.rate_counter = static_cast<std::uint16_t>((x.rate_counter + 1) & 0x7FFF);
                    if (x.rate_counter == x.rate_period) {
                        x.rate_counter = 0;
                        ++x.envelope;
                    }
                }
            }
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChipFloorCounters)->Unit(benchmark::kMillisecond);

void BM_ChipFloorWaves(benchmark::State& state) {
    FloorVoice v[3] = {{0, 0x1C00, 0, 9, 0}, {0, 0x0E40, 0, 220, 0}, {0, 0x3000, 0, 31251, 0}};
    const std::uint16_t* dac = chip_dac_tables(ChipModel::Mos6581).wave;
    std::uint32_t sums[3] = {};
    for (auto _ : state) {
        for (int b = 0; b < kBlocksPerSecond; ++b) {
            for (int k = 0; k < kCyclesPerBlock; ++k) {
                for (int n = 0; n < 3; ++n) {
                    FloorVoice& x = v[n];
                    x.acc = (x.acc + x.freq) & 0xFFFFFF;
                    sums[n] += static_cast<std::uint32_t>(2 * (k & 7) + 1) * dac[x.acc >> 12];
                    x.rate_counter = static_cast<std::uint16_t>((x.rate_counter + 1) & 0x7FFF);
                    if (x.rate_counter == x.rate_period) {
                        x.rate_counter = 0;
                        ++x.envelope;
                    }
                }
            }
            benchmark::DoNotOptimize(v);
            benchmark::DoNotOptimize(sums);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChipFloorWaves)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

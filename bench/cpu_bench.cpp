// Emulated 6510 instructions per second on a play-routine-like mix: indexed
// loads and stores, stores into the SID window, ALU, a branch loop and a
// JSR/RTS pair per turn; on the player's own 6510 and on the NMOS one.
#include <benchmark/benchmark.h>

#include <cstring>

#include "cpu/cpu.h"

namespace {

using namespace zirpel;

void load_program(Machine& m) {
    m = Machine{};
    const std::uint8_t routine[] = {
        0xA2, 0x18,        // 1000 LDX #$18
        0xBD, 0x00, 0x20,  // 1002 LDA $2000,X
        0x18,              // 1005 CLC
        0x69, 0x03,        // 1006 ADC #$03
        0x9D, 0x00, 0x20,  // 1008 STA $2000,X
        0x9D, 0x00, 0xD4,  // 100B STA $D400,X
        0x20, 0x20, 0x10,  // 100E JSR $1020
        0xCA,              // 1011 DEX
        0x10, 0xEE,        // 1012 BPL $1002
        0x60,              // 1014 RTS
    };
    const std::uint8_t sub[] = {
        0x29, 0x7F,  // 1020 AND #$7F
        0x4A,        // 1022 LSR A
        0x85, 0xFB,  // 1023 STA $FB
        0xE6, 0xFC,  // 1025 INC $FC
        0x60,        // 1027 RTS
    };
    std::memcpy(&m.ram.bytes[0x1000], routine, sizeof routine);
    std::memcpy(&m.ram.bytes[0x1020], sub, sizeof sub);
}

// Instructions one call of the routine executes, counted by stepping it.
std::int64_t instructions_per_call() {
    Machine m;
    load_program(m);
    cpu_run_routine(m, CpuKind::Zirpel, 0x0000, 0, 0, 0, kPlayCycleBound);  // plants the sentinel
    m.cpu.pc = 0x1000;
    std::int64_t n = 0;
    while (m.cpu.pc != 0) {
        cpu_execute(m);
        ++n;
    }
    return n;
}

void run_mix(benchmark::State& state, CpuKind kind) {
    const std::int64_t per_call = instructions_per_call();
    static Machine m;
    load_program(m);
    std::int64_t cycles = 0;
    for (auto _ : state) {
        cycles += cpu_run_routine(m, kind, 0x1000, 0, 0, 0, kPlayCycleBound);
        benchmark::DoNotOptimize(cycles);
    }
    if (m.cpu.pc != 0) state.SkipWithError("the routine did not return");
    state.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(per_call * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["emulated_cycles/s"] =
        benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    state.counters["instructions/call"] = static_cast<double>(per_call);
}

void BM_PlayRoutineMix(benchmark::State& state) {
    run_mix(state, CpuKind::Zirpel);
}
BENCHMARK(BM_PlayRoutineMix);

void BM_PlayRoutineMixNmos(benchmark::State& state) {
    run_mix(state, CpuKind::Nmos);
}
BENCHMARK(BM_PlayRoutineMixNmos);

}  // namespace

BENCHMARK_MAIN();

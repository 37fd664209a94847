// The software output path in real time, on SDL's dummy driver: the CPU
// time that playback costs per second of sound (the render thread and the
// device's thread together, so an upper bound for the render thread), and
// the time from the first press of Play to the first rendered sample handed
// to the device.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/driver.h"
#include "engine/tune.h"
#include "output/transport.h"

namespace {

using namespace zirpel;
using clock_type = std::chrono::steady_clock;

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void open_demo() {
    transport_stop();
    if (!tune_file_check(ZIRPEL_DEMO_SID)) std::abort();
    transport_open(ZIRPEL_DEMO_SID);
}

void BM_PlaybackCpuPerSecond(benchmark::State& state) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (auto _ : state) {
        open_demo();
        transport_play_pause();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the start
        const double cpu0 = process_cpu_seconds();
        const auto wall0 = clock_type::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double cpu = process_cpu_seconds() - cpu0;
        const double wall = std::chrono::duration<double>(clock_type::now() - wall0).count();
        transport_stop();
        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
    }
}
BENCHMARK(BM_PlaybackCpuPerSecond)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

void BM_PlayToFirstSample(benchmark::State& state) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    double total_ms = 0;
    for (auto _ : state) {
        open_demo();
        const auto pressed = clock_type::now();
        transport_play_pause();
        while (player_transport().stream().first_written_sample_time() ==
               clock_type::time_point{}) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double ms = std::chrono::duration<double, std::milli>(
                              player_transport().stream().first_written_sample_time() - pressed)
                              .count();
        transport_stop();
        state.SetIterationTime(ms / 1000.0);
        total_ms += ms;
    }
    state.counters["ms_to_first_sample"] = total_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlayToFirstSample)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

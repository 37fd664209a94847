// Seeking 10 minutes into a tune: the time a seek takes once the kept
// copies reach there (restore the nearest, render forward up to 5 s), the
// first seek that renders its way there keeping copies, and the length
// scan of the same tune.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/pacing.h"
#include "engine/seek.h"
#include "length/length_scan.h"

namespace {

using namespace zirpel;

constexpr std::int64_t kTenMinutes = 600 * 50;  // blocks

std::unique_ptr<Engine> started(const std::string& path) {
    auto engine = std::make_unique<Engine>();
    if (!open_tune_file(*engine, path)) std::abort();
    start_software_playback(*engine);
    pacer_start(*engine);
    return engine;
}

// Alternates between two positions near 10:00 that each lie one block
// short of the next kept copy: every seek restores and renders 249 blocks.
void BM_SeekAtTenMinutes(benchmark::State& state, const std::string& path) {
    const auto engine = started(path);
    Seekable s(*engine);
    seekable_seek(s, kTenMinutes + kSeekSpacingBlocks);
    const std::int64_t a = kTenMinutes - 1, b = kTenMinutes - kSeekSpacingBlocks - 1;
    bool flip = false;
    for (auto _ : state) {
        seekable_seek(s, flip ? a : b);
        flip = !flip;
        benchmark::DoNotOptimize(s.engine->synth.filter.out_level);
    }
    state.counters["kept_copies"] = static_cast<double>(s.kept.size());
}

void BM_FirstSeekToTenMinutes(benchmark::State& state, const std::string& path) {
    const auto engine = started(path);
    for (auto _ : state) {
        Seekable s(*engine);
        seekable_seek(s, kTenMinutes);
        benchmark::DoNotOptimize(s.engine->synth.filter.out_level);
    }
}

void BM_LengthScan(benchmark::State& state, const std::string& path) {
    auto engine = std::make_unique<Engine>();
    if (!open_tune_file(*engine, path)) std::abort();
    for (auto _ : state) benchmark::DoNotOptimize(scan_song_length(*engine).length_samples);
}

void register_tune(const std::string& name, const std::string& path) {
    benchmark::RegisterBenchmark(("BM_SeekAtTenMinutes/" + name).c_str(), [path](
                                                                              benchmark::State& s) {
        BM_SeekAtTenMinutes(s, path);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_FirstSeekToTenMinutes/" + name).c_str(),
                                 [path](benchmark::State& s) { BM_FirstSeekToTenMinutes(s, path); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark(("BM_LengthScan/" + name).c_str(), [path](benchmark::State& s) {
        BM_LengthScan(s, path);
    })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    register_tune("demo", ZIRPEL_DEMO_SID);
    const char* env = std::getenv("ZIRPEL_SHARED_DIR");
    const std::filesystem::path tunes =
        std::filesystem::path(env ? env : ZIRPEL_SOURCE_DIR "/../shared") / "tunes";
    if (std::filesystem::is_directory(tunes)) {
        for (const auto& e : std::filesystem::directory_iterator(tunes)) {
            if (e.path().extension() == ".sid") register_tune(e.path().stem().string(), e.path());
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

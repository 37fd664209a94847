// The whole offline render — file check and load, init call, play calls,
// synthesis, WAV writing — as a real-time factor (seconds of audio per second
// of CPU), for the demo tune and the shared tunes when ../shared/tunes is
// there. One thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/wav_file.h"
#include "cpu/cpu.h"
#include "player/engine.h"
#include "player/pacing.h"
#include "player/session.h"
#include "player/tune.h"

namespace {

using namespace zirpel;
constexpr int kSeconds = 30;

void render_tune(benchmark::State& state, const std::string& path) {
    const std::string out =
        (std::filesystem::temp_directory_path() / "zirpel-render-bench.wav").string();
    const std::uint32_t blocks = kSeconds * 50;
    for (auto _ : state) {
        Engine engine;
        if (!open_tune_file(engine, path).ok) {
            state.SkipWithError("the tune cannot be opened");
            return;
        }
        start_software_playback(engine);
        pacer_start(engine);
        cli::WavFile wav;
        wav.open(out, 44100, blocks * kBlockSamples);
        std::int16_t block[kBlockSamples];
        for (std::uint32_t b = 0; b < blocks; ++b) {
            pacer_fill(engine, block, kBlockSamples);
            wav.write(block, kBlockSamples);
        }
        wav.commit();
    }
    std::filesystem::remove(out);
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kSeconds), benchmark::Counter::kIsRate);
}

std::vector<std::filesystem::path> tunes() {
    std::vector<std::filesystem::path> list = {ZIRPEL_DEMO_SID};
    const char* env = std::getenv("ZIRPEL_SHARED_DIR");
    const std::filesystem::path dir =
        env ? std::filesystem::path(env) / "tunes"
            : std::filesystem::path(ZIRPEL_SOURCE_DIR) / "../shared/tunes";
    if (std::filesystem::is_directory(dir)) {
        std::vector<std::filesystem::path> shared;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            if (e.path().extension() == ".sid") shared.push_back(e.path());
        }
        std::sort(shared.begin(), shared.end());
        list.insert(list.end(), shared.begin(), shared.end());
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    for (const auto& tune : tunes()) {
        benchmark::RegisterBenchmark(
            ("Render30s/" + tune.filename().string()).c_str(),
            [path = tune.string()](benchmark::State& s) { render_tune(s, path); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

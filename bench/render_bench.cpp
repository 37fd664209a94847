// The whole offline render — file check and load, init call, play calls,
// synthesis, WAV writing — as a real-time factor (seconds of audio per second
// of CPU), for the demo tune and the shared tunes when ../shared/tunes is
// there. One thread. At the end, the factor of each shared tune and their
// median.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/wav_file.h"
#include "cpu/cpu.h"
#include "engine/clock.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/pacing.h"
#include "engine/tune.h"

namespace {

using namespace zirpel;
constexpr int kSeconds = 30;

void render_tune(benchmark::State& state, const std::string& path) {
    const std::string out =
        (std::filesystem::temp_directory_path() / "zirpel-render-bench.wav").string();
    const std::uint32_t blocks = kSeconds * 50;
    for (auto _ : state) {
        Engine engine;
        if (!open_tune_file(engine, path)) {
            state.SkipWithError("the tune cannot be opened");
            return;
        }
        start_software_playback(engine);
        pacer_start(engine);
        cli::WavFile wav;
        wav.open(out, kSampleRate, blocks * kBlockSamples);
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

std::filesystem::path shared_tunes() {
    const char* env = std::getenv("ZIRPEL_SHARED_DIR");
    return env ? std::filesystem::path(env) / "tunes"
               : std::filesystem::path(ZIRPEL_SOURCE_DIR) / "../shared/tunes";
}

std::vector<std::filesystem::path> tunes() {
    std::vector<std::filesystem::path> list = {ZIRPEL_DEMO_SID};
    const std::filesystem::path dir = shared_tunes();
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

// The console's report, keeping each tune's real-time factor: the median
// of its repetitions (--benchmark_repetitions) or its one run.
class FactorReporter : public benchmark::ConsoleReporter {
  public:
    FactorReporter() : ConsoleReporter(::isatty(1) ? OO_Color : OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto it = run.counters.find("x_realtime");
            if (it == run.counters.end() || run.error_occurred) continue;
            if (run.run_type == Run::RT_Iteration) {
                runs_[run.run_name.str()].push_back(it->second.value);
            } else if (run.aggregate_name == "median") {
                medians_[run.run_name.str()] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> factors() const;

  private:
    std::map<std::string, std::vector<double>> runs_;
    std::map<std::string, double> medians_;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::map<std::string, double> FactorReporter::factors() const {
    std::map<std::string, double> out = medians_;
    for (const auto& [name, values] : runs_) out.emplace(name, median(values));
    return out;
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
    FactorReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    if (!std::filesystem::is_directory(shared_tunes())) {
        std::printf("\nNo shared tunes at %s (set ZIRPEL_SHARED_DIR): no median.\n",
                    shared_tunes().string().c_str());
        return 0;
    }
    std::vector<double> shared;
    std::printf("\nReal-time factor, one thread:\n");
    for (const auto& [name, factor] : reporter.factors()) {
        std::printf("  %-56s %8.0fx\n", name.c_str(), factor);
        if (name.find(std::filesystem::path(ZIRPEL_DEMO_SID).filename().string()) ==
            std::string::npos) {
            shared.push_back(factor);
        }
    }
    if (!shared.empty()) {
        std::printf("  median of the %zu shared tunes: %.0fx\n", shared.size(), median(shared));
    }
    return 0;
}

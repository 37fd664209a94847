// Render speed of the tunes that run on the C64 machine (RSID files and
// PSID files with play address 0) in the shared corpus and tunes folders:
// for each, 30 s rendered (machine, synthesiser, no file written) on this
// thread, timed by the thread's CPU clock; the real-time factor of each and
// their median.
//
//     build/bench/machine_bench [folder or file ...]   (default: ../shared/corpus, ../shared/tunes)
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/pacing.h"

namespace {

using namespace zirpel;
constexpr int kSeconds = 30;

double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool runs_on_machine(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    char head[16] = {};
    if (!in.read(head, sizeof head)) return false;
    return std::string(head, 4) == "RSID" || (head[12] == 0 && head[13] == 0);
}

// The real-time factor of one 30 s render.
double render_factor(const std::string& path) {
    static Engine engine;  // 64 KiB of RAM and more: not on the stack
    engine = Engine{};
    if (!open_tune_file(engine, path)) return 0.0;
    std::vector<std::int16_t> block(kBlockSamples);
    const double began = thread_seconds();
    start_software_playback(engine);
    pacer_start(engine);
    for (int b = 0; b < kSeconds * 50; ++b) pacer_fill(engine, block.data(), kBlockSamples);
    return kSeconds / (thread_seconds() - began);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> places;
    for (int i = 1; i < argc; ++i) places.emplace_back(argv[i]);
    if (places.empty()) {
        const char* env = std::getenv("ZIRPEL_SHARED_DIR");
        const std::filesystem::path shared = env ? env : "../shared";
        places = {shared / "corpus", shared / "tunes"};
    }
    std::vector<std::filesystem::path> tunes;
    for (const auto& place : places) {
        if (std::filesystem::is_directory(place)) {
            for (const auto& e : std::filesystem::directory_iterator(place)) {
                if (e.path().extension() == ".sid") tunes.push_back(e.path());
            }
        } else if (std::filesystem::exists(place)) {
            tunes.push_back(place);
        }
    }
    std::sort(tunes.begin(), tunes.end());
    tunes.erase(std::remove_if(tunes.begin(), tunes.end(),
                               [](const auto& t) { return !runs_on_machine(t); }),
                tunes.end());
    if (tunes.empty()) {
        std::fprintf(stderr, "machine_bench: no RSID or play-address-0 tunes found\n");
        return 1;
    }
    std::vector<double> factors;
    for (const auto& t : tunes) {
        const double f = render_factor(t.string());
        factors.push_back(f);
        std::printf("%8.0fx  %s\n", f, t.filename().string().c_str());
    }
    std::vector<double> sorted = factors;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    std::printf(
        "%zu machine tunes, 30 s each: real-time factor median %.0fx, lowest %.0fx, "
        "highest %.0fx\n",
        n, median, sorted.front(), sorted.back());
    return 0;
}

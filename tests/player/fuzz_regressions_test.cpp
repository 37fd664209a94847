// Inputs the fuzzer found, through the path the fuzz target runs: the file
// check, then for subsong 0, the start song and 255 the reset, the load, the
// init call and 100 play calls with synthesis. Each must finish in a moment.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "cpu/cpu.h"
#include "player/engine.h"
#include "player/pacing.h"
#include "player/session.h"
#include "player/tune.h"

namespace zirpel {
namespace {

TEST(FuzzRegressions, EachFoundInputRunsWithinItsBounds) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ZIRPEL_FUZZ_REGRESSIONS)) {
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        const std::string path = entry.path().string();
        const auto start = std::chrono::steady_clock::now();
        if (!tune_file_check(path).ok) continue;
        for (int song : {0, -1, 255}) {
            Engine engine;
            tune_reset(engine);
            psid_load(engine, path.c_str());
            if (song >= 0) engine.tune.current_song_index = static_cast<std::uint8_t>(song);
            start_software_playback(engine);
            pacer_start(engine);
            std::int16_t block[kBlockSamples];
            while (engine.pacer.calls < 100) pacer_fill(engine, block, kBlockSamples);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
    EXPECT_GE(files, 1);
}

}  // namespace
}  // namespace zirpel

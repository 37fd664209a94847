// zirpel-cli play's seeking on the player's engine: after a seek the
// engine renders what a render from the start gives at that position, and
// the clock reads position and length.
#include "cli/play_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "cli/open_tune.h"
#include "cli/options.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/pacing.h"
#include "engine/seek.h"
#include "length/length_tunes.h"
#include "output/engine_lock.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

// The clock's length once its worker has found it; the minute only guards
// against a hang.
std::optional<cli::ResolvedLength> length_once_known(cli::PlayClock& clock) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::optional<cli::ResolvedLength> length = clock.length();
    while (!length && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        length = clock.length();
    }
    return length;
}

std::vector<std::int16_t> render_from_start(std::int64_t blocks) {
    auto e = std::make_unique<Engine>();
    EXPECT_TRUE(open_tune_file(*e, ZIRPEL_DEMO_SID).ok());
    start_software_playback(*e);
    pacer_start(*e);
    std::vector<std::int16_t> out(static_cast<std::size_t>(blocks) * kBlockSamples);
    for (std::int64_t b = 0; b < blocks; ++b)
        pacer_fill(*e, &out[b * kBlockSamples], kBlockSamples);
    return out;
}

TEST(PlayClock, SeeksThePlayersEngineToExactPositions) {
    const std::vector<std::int16_t> reference = render_from_start(2000);
    cli::Options options;
    options.file = ZIRPEL_DEMO_SID;
    Engine& live = player_engine();
    ASSERT_TRUE(cli::open_tune(live, options.file, options).ok());
    cli::PlayClock clock(live, options);
    start_software_playback(live);
    pacer_start(live);
    std::int16_t block[kBlockSamples];
    for (int b = 0; b < 100; ++b) pacer_fill(live, block, kBlockSamples);  // 2 s played
    EXPECT_EQ(clock.position(), 100 * kBlockSamples);

    struct Step {
        double seconds;
        std::int64_t block_after;
    };
    // Forward twice, back past the start (to 0), forward across kept copies;
    // each from where the two blocks rendered after the last one left it,
    // to the block that holds the new position.
    for (const Step step : {Step{10, 600}, Step{10, 1102}, Step{-30, 0}, Step{25.01, 1252}}) {
        SCOPED_TRACE(step.seconds);
        clock.seek(step.seconds);
        EXPECT_EQ(clock.position(), step.block_after * kBlockSamples);
        for (std::int64_t b = step.block_after; b < step.block_after + 2; ++b) {
            pacer_fill(live, block, kBlockSamples);
            ASSERT_TRUE(std::equal(block, block + kBlockSamples, &reference[b * kBlockSamples]));
        }
        EXPECT_EQ(clock.position(), (step.block_after + 2) * kBlockSamples);
    }
    // The demo tune's first subsong repeats after 30.7 s, as the clock's
    // worker finds.
    const std::optional<cli::ResolvedLength> length = length_once_known(clock);
    ASSERT_TRUE(length);
    EXPECT_NEAR(static_cast<double>(length->samples) / 44100, 30.7, 0.1);
    EXPECT_NE(clock.status().find(" / 0:30 (loop)"), std::string::npos) << clock.status();
}

// A tune whose scan would run for minutes: the clock answers at once
// without a length, its status says it is being found, and the clock's
// end cancels the scan (a scan left to run, without a bound of work, would
// take minutes; the minute is a hang guard).
TEST(PlayClock, AScanThatRunsLongNeitherHoldsTheClockNorItsEnd) {
    test::TempDir dir;
    cli::Options options;
    options.file = dir.write("hostile.sid", test::hostile_tune());
    options.length.scan_budget = 0;  // no bound: only the cancel ends it
    Engine& live = player_engine();
    ASSERT_TRUE(cli::open_tune(live, options.file, options).ok());
    auto clock = std::make_unique<cli::PlayClock>(live, options);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FALSE(clock->length());
        EXPECT_TRUE(clock->status().ends_with(" / ?:?? (finding the length)")) << clock->status();
    }
    auto ended = std::async(std::launch::async, [&clock] { clock.reset(); });
    EXPECT_EQ(ended.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

}  // namespace
}  // namespace zirpel::test

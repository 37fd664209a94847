// Seeking by kept copies of the engine: every position, reached forward or
// back, gives the samples of a render from the start.
#include "engine/seek.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/pacing.h"

namespace zirpel::test {
namespace {

std::unique_ptr<Engine> started_demo(int song) {
    auto engine = std::make_unique<Engine>();
    EXPECT_TRUE(open_tune_file(*engine, ZIRPEL_DEMO_SID).ok());
    engine->tune.current_song_index = static_cast<std::uint8_t>(song);
    start_software_playback(*engine);
    pacer_start(*engine);
    return engine;
}

// A render from the start in blocks, as zirpel-cli render makes it.
std::vector<std::int16_t> plain_render(const Engine& started, std::int64_t blocks) {
    auto engine = std::make_unique<Engine>(started);
    std::vector<std::int16_t> out(static_cast<std::size_t>(blocks * kBlockSamples));
    for (std::int64_t b = 0; b < blocks; ++b)
        pacer_fill(*engine, &out[b * kBlockSamples], kBlockSamples);
    return out;
}

TEST(Seek, EveryPositionForwardAndBackGivesTheRenderFromTheStart) {
    for (int song : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "subsong " << song + 1);
        const auto started = started_demo(song);
        const std::int64_t total = 4 * kSeekSpacingBlocks + 37;  // 20.7 s
        const std::vector<std::int16_t> reference = plain_render(*started, total);

        Seekable s(*started);
        // Forward past kept copies, back to one, back between two, forward
        // from where it stands, to 0 and to the end.
        for (std::int64_t target :
             {std::int64_t{900}, std::int64_t{250}, std::int64_t{613}, std::int64_t{700},
              std::int64_t{0}, std::int64_t{1}, total - 3, std::int64_t{499}}) {
            SCOPED_TRACE(testing::Message() << "block " << target);
            seekable_seek(s, target);
            ASSERT_EQ(s.block, target);
            EXPECT_EQ(engine_position(*s.engine), target * kBlockSamples);
            std::int16_t block[kBlockSamples];
            for (std::int64_t b = target; b < std::min(target + 3, total); ++b) {
                seekable_render(s, block);
                ASSERT_TRUE(std::equal(block, block + kBlockSamples, &reference[b * kBlockSamples]))
                    << "block " << b;
            }
        }
        // One copy per 5 s passed, no more.
        EXPECT_EQ(s.kept.size(), static_cast<std::size_t>(total / kSeekSpacingBlocks + 1));
    }
}

TEST(Seek, PositionFromThePacerAtOtherRates) {
    Engine e;
    e.machine.ram.bytes[e.tune.play_address] = 0x60;  // RTS
    e.pacer.period = 441 * kSampleFraction;
    std::vector<std::int16_t> out(10000);
    pacer_fill(e, out.data(), 1000);
    EXPECT_EQ(engine_position(e), 1000);
    e.pacer = PlayPacer{};
    e.pacer.period = 19701 * kSampleFraction / 1000;  // not a whole number of samples
    pacer_fill(e, out.data(), 4321);
    EXPECT_EQ(engine_position(e), 4321);
}

}  // namespace
}  // namespace zirpel::test

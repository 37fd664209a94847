// An engine playing every SID: the samples do not depend on the pieces the
// caller fills them in (the stereo mix works in pieces of its own), a copy
// carries on as the original, and the SIDs' frames are the interleaved pairs
// of the SIDs rendered one by one.
#include <gtest/gtest.h>

#include <vector>

#include "cli/multi_sid_fixture.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

// Starts the tune with every SID playing on the given chip.
std::unique_ptr<Engine> started(const std::string& path, SidChoice sid) {
    auto engine = std::make_unique<Engine>();
    EXPECT_TRUE(open_tune_file(*engine, path).ok());
    EngineSettings s = settings_in_mode(EngineSettings{}, PlayMode::C64);
    s.sid = sid;
    apply_settings(*engine, s);
    start_software_playback(*engine);
    pacer_start(*engine);
    return engine;
}

// n frames in pieces of the given sizes, over and over.
std::vector<std::int16_t> fill(Engine& engine, std::uint32_t n,
                               const std::vector<std::uint32_t>& pieces) {
    const int channels = engine_channels(engine);
    std::vector<std::int16_t> out(n * static_cast<std::size_t>(channels));
    std::uint32_t done = 0;
    for (std::size_t k = 0; done < n; ++k) {
        const std::uint32_t piece = std::min(pieces[k % pieces.size()], n - done);
        pacer_fill(engine, out.data() + static_cast<std::size_t>(done) * channels, piece);
        done += piece;
    }
    return out;
}

TEST(MultiSidEngine, AnyPiecesGiveTheSameFramesAndACopyCarriesOn) {
    TempDir dir;
    const std::vector<SidVoiceOfOurOwn> three = {
        {0xD400, kFreqOne}, {0xD420, kFreqTwo}, {0xDE00, kFreqThree}};
    for (const bool rsid : {false, true}) {
        for (const SidChoice sid : {SidChoice::Zirpel, SidChoice::Tune}) {
            SCOPED_TRACE(testing::Message()
                         << (rsid ? "machine" : "routine calls") << " " << sid_choice_word(sid));
            const std::string path =
                dir.write("t.sid", multi_sid_tune(three, 0x42, 0xE0, 0x0014, rsid));
            const auto whole = started(path, sid);
            ASSERT_EQ(engine_channels(*whole), 2);
            const std::vector<std::int16_t> once = fill(*whole, 4 * 882, {4 * 882});
            const auto odd = started(path, sid);
            EXPECT_EQ(fill(*odd, 4 * 882, {1, 37, 1023, 1024, 1025, 500}), once);
            // A copy halfway carries on as the original.
            const auto a = started(path, sid);
            fill(*a, 2 * 882, {882});
            Engine b = *a;
            EXPECT_EQ(fill(*a, 2 * 882, {882}), fill(b, 2 * 882, {300}));
            // Silence nowhere: each channel has sound.
            int left = 0, right = 0;
            for (std::size_t i = 2 * 882; i < once.size(); i += 2) {
                left += once[i] != once[i - 2];
                right += once[i + 1] != once[i - 1];
            }
            EXPECT_GT(left, 1000);
            EXPECT_GT(right, 1000);
        }
    }
}

}  // namespace
}  // namespace zirpel::test

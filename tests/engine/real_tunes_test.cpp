// The shared real tunes through the offline path: every play call returns
// well within its bound, and the same tune gives the same samples twice.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "cpu/cpu.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/pacing.h"
#include "engine/tune.h"
#include "sid/synth.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

// A render on an engine of its own, as zirpel-cli makes it; the pacer's
// counts are left in pacer, and whether it ran on the C64 machine in *machine.
std::vector<std::int16_t> render(const std::string& path, int seconds, PlayPacer& pacer,
                                 bool* machine = nullptr) {
    Engine engine;
    EXPECT_TRUE(open_tune_file(engine, path).ok());
    start_software_playback(engine);
    pacer_start(engine);
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds) * 50 * kBlockSamples);
    for (std::size_t at = 0; at < out.size(); at += kBlockSamples)
        pacer_fill(engine, &out[at], kBlockSamples);
    pacer = engine.pacer;
    if (machine != nullptr) *machine = engine.tune.on_machine;
    return out;
}

// Every render in one process starts from the program-start state: the same
// tune twice gives the same samples.
TEST(RealTunes, PlayCallsReturnWithinTheirBoundAndRendersRepeat) {
    ZIRPEL_SKIP_WITHOUT_SHARED_TUNES();
    for (const auto& tune : shared_tunes()) {
        SCOPED_TRACE(tune.filename().string());
        PlayPacer pacer;
        bool machine = false;
        const std::vector<std::int16_t> first = render(tune.string(), 10, pacer, &machine);
        EXPECT_EQ(pacer.bound_hits, 0);
        if (!machine) {
            EXPECT_GE(pacer.calls, 500);  // the machine calls no play routine
        }
        PlayPacer again;
        EXPECT_EQ(render(tune.string(), 10, again), first);
    }
}

// Engines share nothing: two tunes rendered at once on two threads give
// what each gives alone.
TEST(RealTunes, TwoTunesOnTwoThreadsEqualTheirSingleRenders) {
    ZIRPEL_SKIP_WITHOUT_SHARED_TUNES();
    const auto tunes = shared_tunes();
    ASSERT_GE(tunes.size(), 2u);
    const std::string a = tunes.front().string(), b = tunes.back().string();
    PlayPacer pacer;
    const std::vector<std::int16_t> alone_a = render(a, 5, pacer);
    const std::vector<std::int16_t> alone_b = render(b, 5, pacer);
    ASSERT_NE(alone_a, alone_b);
    std::vector<std::int16_t> threaded_a, threaded_b;
    std::thread ta([&] {
        PlayPacer p;
        threaded_a = render(a, 5, p);
    });
    std::thread tb([&] {
        PlayPacer p;
        threaded_b = render(b, 5, p);
    });
    ta.join();
    tb.join();
    EXPECT_EQ(threaded_a, alone_a);
    EXPECT_EQ(threaded_b, alone_b);
}

}  // namespace
}  // namespace zirpel::test

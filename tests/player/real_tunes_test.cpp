// The shared real tunes through the offline path: every play call returns
// well within its bound, and the same tune gives the same samples twice.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/cpu.h"
#include "player/pacing.h"
#include "player/session.h"
#include "player/tune.h"
#include "sid/synth.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

std::vector<std::int16_t> render(const std::string& path, int seconds, PlayPacer& pacer) {
    filter_state.out_level = filter_state.out_delta = 0.0;  // as at program start
    EXPECT_TRUE(open_tune_file(path).ok);
    start_software_playback();
    pacer = pacer_start(tune_info, ram_image);
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds) * 50 * kBlockSamples);
    for (std::size_t at = 0; at < out.size(); at += kBlockSamples)
        pacer_fill(pacer, &out[at], kBlockSamples);
    return out;
}

TEST(RealTunes, PlayCallsReturnWithinTheirBound) {
    ZIRPEL_SKIP_WITHOUT_SHARED_TUNES();
    hardsid_enabled = 0;
    for (const auto& tune : shared_tunes()) {
        SCOPED_TRACE(tune.filename().string());
        PlayPacer pacer;
        const std::vector<std::int16_t> first = render(tune.string(), 10, pacer);
        EXPECT_EQ(pacer.bound_hits, 0);
        EXPECT_GE(pacer.calls, 500);
        PlayPacer again;
        EXPECT_EQ(render(tune.string(), 10, again), first);
    }
}

}  // namespace
}  // namespace zirpel::test

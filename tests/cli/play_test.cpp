// zirpel-cli play: the streaming output path end to end, through SDL's
// disk driver.
#include <gtest/gtest.h>

#include <algorithm>

#include "run_process.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

ProcessResult cli(const std::vector<std::string>& args) {
    return run_process(ZIRPEL_CLI, args);
}

std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// zirpel-cli play through SDL's disk driver: what reaches the device is the
// render thread's output in order, the same samples zirpel-cli render
// writes. It is broken only by silence where the device played buffer
// content not yet written: the second half plays its initial silence once,
// since the cursor enters it before the render thread is told to fill it,
// and a device buffer may fall in the moment playback_start stops the
// buffer to set its notifications.
TEST(CliPlay, DiskDriverOutputIsTheRenderedTune) {
    TempDir dir;
    const std::string raw = dir.file("device.raw");
    const std::string wav = dir.file("render.wav");
    const ProcessResult play = run_process(ZIRPEL_CLI, {"play", ZIRPEL_DEMO_SID, "--seconds", "3"},
                                           {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw});
    ASSERT_EQ(play.exit_code, 0) << play.err;
    ASSERT_EQ(cli({"render", ZIRPEL_DEMO_SID, "-o", wav, "--seconds", "5"}).exit_code, 0);

    const std::vector<std::uint8_t> device_bytes = read_file(raw);
    const std::vector<std::uint8_t> render_bytes = read_file(wav);
    std::vector<std::int16_t> device(device_bytes.size() / 2),
        render((render_bytes.size() - 44) / 2);
    for (std::size_t i = 0; i < device.size(); ++i)
        device[i] = static_cast<std::int16_t>(le16(device_bytes, 2 * i));
    for (std::size_t i = 0; i < render.size(); ++i)
        render[i] = static_cast<std::int16_t>(le16(render_bytes, 44 + 2 * i));
    ASSERT_GE(device.size(), 3 * 44100u - 2048);  // three seconds, give or take a device buffer

    const std::size_t half = 7056, probe = 400;
    auto matches = [&](std::size_t i, std::size_t k) {
        const std::size_t n = std::min({probe, device.size() - i, render.size() - k});
        return std::equal(device.begin() + i, device.begin() + i + n, render.begin() + k);
    };
    // The first samples heard: a stretch of the first pass, wherever the
    // cursor was when it was written.
    std::size_t i = 0;
    while (i < device.size() && device[i] == 0) ++i;
    ASSERT_LT(i, 2 * half) << "nothing rendered was heard";
    std::size_t k = 0;
    while (k < half && !matches(i, k)) ++k;
    ASSERT_LT(k, half) << "the first sounding samples are not the start of the render";

    int gaps = 0;
    std::size_t matched = 0;
    while (i < device.size() && k < render.size()) {
        if (device[i] == render[k]) {
            ++i, ++k, ++matched;
            continue;
        }
        ASSERT_EQ(device[i], 0) << "device sample " << i << " differs from rendered sample " << k;
        std::size_t silence = 0;
        while (i + silence < device.size() && device[i + silence] == 0 && !matches(i + silence, k))
            ++silence;
        ASSERT_LE(silence, half + 2048) << "silence at " << i;
        ASSERT_LE(++gaps, 2) << "the device missed rendered samples at " << i;
        i += silence;
    }
    EXPECT_GE(matched, 2 * 44100u);
}

TEST(CliPlay, WithoutASoundDeviceSaysSoAndExits1) {
    const ProcessResult r = run_process(ZIRPEL_CLI, {"play", ZIRPEL_DEMO_SID, "--seconds", "1"},
                                        {"SDL_AUDIODRIVER=no-such-driver"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("no audio device"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
}  // namespace zirpel::test

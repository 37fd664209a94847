// zirpel-cli play: the streaming output path end to end, through SDL's
// disk driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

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

// zirpel-cli play through SDL's disk driver: once the stream starts, what
// reaches the device is the render from its first sample on, sample for
// sample, with no gap. Before it the device gets only the silence it
// played while the tune's init routine ran and both halves were filled.
TEST(CliPlay, DiskDriverOutputIsTheRenderFromItsFirstSample) {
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

    // Where the render's first 2000 samples (not all silent) begin on the device.
    const std::size_t probe = 2000;
    ASSERT_GT(std::count_if(render.begin(), render.begin() + probe, [](auto v) { return v != 0; }),
              0);
    std::size_t start = 0;
    while (start + probe <= device.size() &&
           !std::equal(render.begin(), render.begin() + probe, device.begin() + start))
        ++start;
    ASSERT_LE(start + probe, device.size()) << "the start of the render never reached the device";
    // In front of it: the device's silence before the stream started, a few
    // device buffers at most.
    EXPECT_LE(start, 4 * 1024u);
    EXPECT_TRUE(std::all_of(device.begin(), device.begin() + start, [](auto v) { return v == 0; }));
    // From there on: the render, sample for sample, to the end of what was played.
    const std::size_t n = std::min(device.size() - start, render.size());
    ASSERT_GE(n, 2 * 44100u);
    std::size_t first_difference = 0;
    while (first_difference < n && device[start + first_difference] == render[first_difference])
        ++first_difference;
    // The last device buffer may fall after the stop: the buffer's silence.
    EXPECT_GE(first_difference + 2048, n) << "differs at rendered sample " << first_difference;
    EXPECT_TRUE(std::all_of(device.begin() + static_cast<long>(start + first_difference),
                            device.end(), [](auto v) { return v == 0; }))
        << "after rendered sample " << first_difference;
}

// 0 while the file is not there.
std::uintmax_t size_of(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

std::string text_of(const std::string& path) {
    const std::vector<std::uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// SIGTERM, SIGINT and SIGHUP during playback: the player stops and ends
// within a second, as when its time is up.
TEST(CliPlay, EndsOnTermIntAndHupDuringPlayback) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(testing::Message() << "signal " << signal);
        TempDir dir;
        const std::string raw = dir.file("device.raw");
        const pid_t pid = start_process(ZIRPEL_CLI, {"play", ZIRPEL_DEMO_SID, "--seconds", "30"},
                                        {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw},
                                        dir.file("out"), dir.file("err"));
        ASSERT_GT(pid, 0);
        // Half a second of sound has reached the device: playback runs.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (size_of(raw) < 44100 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GE(size_of(raw), 44100u) << "no playback";
        ASSERT_EQ(::kill(pid, signal), 0);
        const auto sent = std::chrono::steady_clock::now();
        const int code = wait_process(pid, std::chrono::seconds(5));
        const auto took = std::chrono::steady_clock::now() - sent;
        EXPECT_EQ(code, 0) << text_of(dir.file("err"));
        EXPECT_LT(took, std::chrono::seconds(1));
        // Nothing reaches the device once the player has ended.
        const std::uintmax_t size = size_of(raw);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(size_of(raw), size);
    }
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

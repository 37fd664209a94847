// The sound buffer's volume, as SDL's disk driver hands the device's bytes
// to a file: the samples are scaled on their way to the device, and the
// buffer keeps what was written, so a volume of 1 plays them exactly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/audio_stream.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

constexpr std::int16_t kPattern[] = {1000, -1000, 3, -3, 32767, -32768, 1, -1};
constexpr std::uint32_t kBufferSamples = 4096;

// Plays a buffer of the pattern over and over at the volume, until the
// device has taken it twice after its leading silence; the device's samples
// from the first that is not silent (all of them when every one is).
std::vector<std::int16_t> played_at(double volume, const std::string& raw) {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    platform::AudioStream stream;
    EXPECT_TRUE(stream.open(44100, kBufferSamples * 2)) << stream.error();
    std::int16_t* samples = stream.lock(0, kBufferSamples * 2);
    EXPECT_NE(samples, nullptr);
    if (samples == nullptr) return {};
    for (std::uint32_t i = 0; i < kBufferSamples; ++i)
        samples[i] = kPattern[i % std::size(kPattern)];
    stream.unlock();
    stream.set_volume(volume);
    stream.play();
    std::vector<std::int16_t> out;
    // The minute only guards against a hang.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < guard) {
        const std::vector<std::uint8_t> bytes = read_file(raw);
        out.assign(bytes.size() / 2, 0);
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
        std::size_t first = 0;
        while (first < out.size() && out[first] == 0) ++first;
        if (volume <= 0 && out.size() >= 4 * kBufferSamples) break;  // all of it
        if (volume > 0 && out.size() - first >= 2 * kBufferSamples) {
            out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(first));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stream.close();
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    return out;
}

TEST(AudioStreamVolume, ScalesTheSamplesOnTheirWayToTheDevice) {
    struct Case {
        double volume;
        std::vector<std::int16_t> heard;  // what the pattern becomes, in turn
    };
    const Case cases[] = {
        {1.0, {1000, -1000, 3, -3, 32767, -32768, 1, -1}},
        {0.5, {500, -500, 2, -2, 16384, -16384, 1, -1}},  // halves round away from 0
        {0.25, {250, -250, 1, -1, 8192, -8192, 0, 0}},
        {3.0, {1000, -1000, 3, -3, 32767, -32768, 1, -1}},  // above 1: 1
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        const std::vector<std::int16_t> out =
            played_at(c.volume, dir.file("v" + std::to_string(c.volume) + ".raw"));
        ASSERT_GE(out.size(), 2 * kBufferSamples);
        int wrong = 0;
        for (std::size_t i = 0; i < 2 * kBufferSamples; ++i) {
            wrong += out[i] != c.heard[i % c.heard.size()];
        }
        EXPECT_EQ(wrong, 0) << "first samples " << out[0] << " " << out[1] << " " << out[2];
    }
    for (const double silent : {0.0, -1.0}) {
        SCOPED_TRACE(silent);
        const std::vector<std::int16_t> out = played_at(silent, dir.file("silent.raw"));
        ASSERT_GE(out.size(), 4 * kBufferSamples);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t s) { return s == 0; }));
    }
}

}  // namespace
}  // namespace zirpel::test

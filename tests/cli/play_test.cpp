// zirpel-cli play: the streaming output path end to end, through SDL's
// disk driver.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "cli/multi_sid_fixture.h"
#include "engine/psid_fixture.h"
#include "length/length_tunes.h"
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

// A tune of two SIDs played with --mode c64 opens the device in stereo: its
// interleaved frames are the stereo render's, the first SID left and the
// second right, from the render's first frame on.
TEST(CliPlay, TwoSidsReachTheDeviceInStereo) {
    TempDir dir;
    const std::string tune =
        dir.write("two.sid", multi_sid_tune({{0xD400, kFreqOne}, {0xD420, kFreqTwo}}, 0x42, 0));
    const std::string raw = dir.file("device.raw");
    const std::string wav = dir.file("render.wav");
    const std::vector<std::string> mode = {"--no-config", "--mode", "c64", "--sid", "zirpel"};
    std::vector<std::string> play = {"play", tune, "--seconds", "2"};
    play.insert(play.end(), mode.begin(), mode.end());
    const ProcessResult played =
        run_process(ZIRPEL_CLI, play, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw});
    ASSERT_EQ(played.exit_code, 0) << played.err;
    std::vector<std::string> render = {"render", tune, "-o", wav, "--seconds", "4"};
    render.insert(render.end(), mode.begin(), mode.end());
    ASSERT_EQ(cli(render).exit_code, 0);

    const std::vector<std::uint8_t> device_bytes = read_file(raw);
    const std::vector<std::uint8_t> render_bytes = read_file(wav);
    ASSERT_EQ(le16(render_bytes, 22), 2);  // the render's channels
    std::vector<std::int16_t> device(device_bytes.size() / 2),
        rendered((render_bytes.size() - 44) / 2);
    for (std::size_t i = 0; i < device.size(); ++i)
        device[i] = static_cast<std::int16_t>(le16(device_bytes, 2 * i));
    for (std::size_t i = 0; i < rendered.size(); ++i)
        rendered[i] = static_cast<std::int16_t>(le16(render_bytes, 44 + 2 * i));
    ASSERT_GE(device.size(), 2 * (2 * 44100u - 2048));  // two seconds of frames of two
    // The render's first 2000 frames, at a frame's start on the device.
    const std::size_t probe = 4000;
    std::size_t start = 0;
    while (start + probe <= device.size() &&
           !std::equal(rendered.begin(), rendered.begin() + probe, device.begin() + start))
        start += 2;
    ASSERT_LE(start + probe, device.size()) << "the render's start never reached the device";
    // The play's two seconds; after them the device plays silence while
    // play waits for its queue to drain.
    const std::size_t n =
        std::min<std::size_t>({device.size() - start, rendered.size(), 2 * 2 * 44100});
    ASSERT_GE(n, 2 * 44100u);
    std::size_t same = 0;
    while (same < n && device[start + same] == rendered[same]) ++same;
    EXPECT_GE(same + 4096, n) << "differs at rendered sample " << same;
    // Left and right are the two SIDs: not the same samples.
    std::size_t apart = 0;
    for (std::size_t i = 0; i + 1 < probe; i += 2) apart += rendered[i] != rendered[i + 1];
    EXPECT_GT(apart, probe / 4);
}

// 0 while the file is not there.
std::uintmax_t size_of(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

// Waits until the file has at least `bytes`: true once it has. The minute
// only guards against a hang; a loaded machine may take its time.
bool grows_to(const std::string& path, std::uintmax_t bytes) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (size_of(path) < bytes && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return size_of(path) >= bytes;
}

std::string text_of(const std::string& path) {
    const std::vector<std::uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// SIGTERM, SIGINT and SIGHUP during playback: the player stops and ends
// within a second, as when its time is up, with the exit status 128 + the
// signal (a shell's loop over tunes sees it interrupted). The second is
// one of sound, as the device took it: at most 44100 samples reach it
// after the signal, however slowly a loaded machine runs the program's end.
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
        ASSERT_TRUE(grows_to(raw, 44100)) << "no playback";
        ASSERT_EQ(::kill(pid, signal), 0);
        const std::uintmax_t at_signal = size_of(raw);
        const int code = wait_process(pid, std::chrono::seconds(60));  // a hang guard
        EXPECT_EQ(code, 128 + signal) << text_of(dir.file("err"));
        // Nothing reaches the device once the player has ended.
        const std::uintmax_t size = size_of(raw);
        EXPECT_LE(size - at_signal, 2 * 44100u) << "sound after the signal";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(size_of(raw), size);
    }
}

// The 16-bit samples of a device file or (after its 44-byte header) a WAV file.
std::vector<std::int16_t> samples_of(const std::string& path, std::size_t header) {
    const std::vector<std::uint8_t> bytes = read_file(path);
    std::vector<std::int16_t> s(bytes.size() < header ? 0 : (bytes.size() - header) / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(le16(bytes, header + 2 * i));
    return s;
}

// A play to the subsong's length, or for a time: the device is handed
// every sample a render of the same span has, to the last, and nothing
// after it but silence, however late the device takes them. (A play that
// stops by the clock, or by what the render thread has rendered ahead,
// cuts the end or runs past it.)
TEST(CliPlay, ToTheLengthOrForATimeTheDeviceGetsEverySampleAndNoMore) {
    TempDir dir;
    // Loops from call 50 (0.98 s) for 100 calls: 2.98 s, loud throughout.
    const std::string tune = dir.write("loop.sid", looping_tune(50, 100));
    for (const char* seconds : {"length", "1.5"}) {
        SCOPED_TRACE(seconds);
        const std::string raw = dir.file(std::string("device-") + seconds + ".raw");
        const std::string wav = dir.file(std::string("render-") + seconds + ".wav");
        const ProcessResult play =
            run_process(ZIRPEL_CLI, {"play", tune, "--seconds", seconds},
                        {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw});
        ASSERT_EQ(play.exit_code, 0) << play.err;
        ASSERT_EQ(cli({"render", tune, "-o", wav, "--seconds", seconds}).exit_code, 0);
        const std::vector<std::int16_t> device = samples_of(raw, 0);
        const std::vector<std::int16_t> render = samples_of(wav, 44);
        ASSERT_EQ(render.size(), std::string(seconds) == "length" ? 131418u : 66150u);
        const std::size_t probe = 2000;
        std::size_t start = 0;
        while (start + probe <= device.size() &&
               !std::equal(render.begin(), render.begin() + probe, device.begin() + start))
            ++start;
        ASSERT_LE(start + probe, device.size()) << "the render's start never reached the device";
        ASSERT_GE(device.size() - start, render.size()) << "the end was cut";
        EXPECT_TRUE(std::equal(render.begin(), render.end(), device.begin() + start));
        EXPECT_TRUE(std::all_of(device.begin() + static_cast<long>(start + render.size()),
                                device.end(), [](std::int16_t v) { return v == 0; }))
            << "sound after the end";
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

namespace zirpel::test {
namespace {

// zirpel-cli play in a terminal of its own (a pseudo-terminal), driven by
// keys as a user presses them; the status line answers each.
class PlayInTerminal {
  public:
    PlayInTerminal(const std::string& tune, const std::string& device_file,
                   const char* option = nullptr, const char* value = nullptr) {
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            ::setenv("SDL_AUDIODRIVER", "disk", 1);
            ::setenv("SDL_DISKAUDIOFILE", device_file.c_str(), 1);
            ::execl(ZIRPEL_CLI, ZIRPEL_CLI, "play", tune.c_str(), option, value, nullptr);
            ::_exit(127);
        }
    }
    ~PlayInTerminal() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    bool started() const { return pid_ > 0; }
    void signal(int number) { ASSERT_EQ(::kill(pid_, number), 0); }
    void press(const std::string& keys) {
        mark_ = screen_.size();
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Waits for text in what the program wrote since the last key; the
    // minute only guards against a hang.
    bool shows(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (screen_.find(text, mark_) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !read_some()) return false;
        }
        return true;
    }
    // The exit code, waiting up to a minute (a hang guard).
    int exit_code() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            read_some();
        }
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string& screen() const { return screen_; }

  private:
    bool read_some() {
        pollfd p = {master_, POLLIN, 0};
        if (::poll(&p, 1, 100) < 0) return false;
        if (p.revents & POLLIN) {
            char buf[4096];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) return false;
            screen_.append(buf, static_cast<std::size_t>(n));
        }
        return (p.revents & (POLLHUP | POLLERR)) == 0 || (p.revents & POLLIN) != 0;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    bool exited_ = false;
    std::string screen_;
    std::size_t mark_ = 0;
};

TEST(CliPlay, KeysInATerminalAndTheStatusLine) {
    TempDir dir;
    PsidBuilder b;  // three subsongs, the second the start song
    const std::string tune = dir.write("t.sid", b.bytes());
    PlayInTerminal play(tune, dir.file("device.raw"));
    ASSERT_TRUE(play.started());
    // The position, then the subsong's length and where it comes from (this
    // subsong of the test tune is silent: it ends at once).
    ASSERT_TRUE(
        play.shows("Golden Tune - Zirpel Tests   subsong 2 / 3   0:00 / 0:00 (end)   CPU load"))
        << play.screen();
    ASSERT_TRUE(play.shows("playing")) << play.screen();
    struct Step {
        const char* keys;
        const char* shows;
    };
    const Step steps[] = {
        {"n", "subsong 3 / 3"},
        {"\x1b[D", "subsong 2 / 3"},
        {"\x1b[C", "subsong 3 / 3"},
        {"p", "subsong 2 / 3"},
        {"\x1bOD", "subsong 1 / 3"},
        {"2", "playing   muted 2"},
        {"3", "playing   muted 2,3"},
        {"2", "playing   muted 3"},
        {"3", "playing\x1b[K"},
        {" ", "paused "},
        {" ", "playing"},
        {".", "subsong 1 / 3   0:1"},  // 10 s forward
        {",", "subsong 1 / 3   0:0"},  // and back
    };
    for (const Step& s : steps) {
        play.press(s.keys);
        EXPECT_TRUE(play.shows(s.shows)) << "after '" << s.keys << "':\n" << play.screen();
    }
    play.press("q");
    EXPECT_EQ(play.exit_code(), 0) << play.screen();
}

// The position is the subsong's own: after n and p it starts again from
// 0, and a seek goes from there, not from the clock of the one before.
TEST(CliPlay, ThePositionStartsAgainAtEverySubsong) {
    TempDir dir;
    PsidBuilder b;  // three subsongs, the second the start song
    const std::string tune = dir.write("t.sid", b.bytes());
    PlayInTerminal play(tune, dir.file("device.raw"));
    ASSERT_TRUE(play.started());
    ASSERT_TRUE(play.shows("subsong 2 / 3   0:0")) << play.screen();
    struct Step {
        const char* keys;
        const char* shows;
    };
    const Step steps[] = {
        {"..", "subsong 2 / 3   0:2"},  // 20 s forward
        {"n", "subsong 3 / 3   0:0"},    {".", "subsong 3 / 3   0:1"}, {"p", "subsong 2 / 3   0:0"},
        {",", "subsong 2 / 3   0:00 /"},  // back from 0, not from 0:20
    };
    for (const Step& s : steps) {
        play.press(s.keys);
        EXPECT_TRUE(play.shows(s.shows)) << "after '" << s.keys << "':\n" << play.screen();
    }
    play.press("q");
    EXPECT_EQ(play.exit_code(), 0) << play.screen();
}

// A tune whose length scan would never end (no bound of work on it): the
// status line comes without the length, the keys work, and SIGTERM ends
// the player while the scan runs (the minutes of a scan would trip the
// hang guard of shows() and exit_code()).
TEST(CliPlay, AScanThatRunsLongHoldsNeitherTheStatusLineNorTheKeysNorTheEnd) {
    TempDir dir;
    const std::string tune = dir.write("hostile.sid", hostile_tune());
    PlayInTerminal play(tune, dir.file("device.raw"), "--scan-budget", "0");
    ASSERT_TRUE(play.started());
    ASSERT_TRUE(play.shows("subsong 1 / 1   0:0")) << play.screen();
    ASSERT_TRUE(play.shows(" / ?:?? (finding the length)")) << play.screen();
    play.press("2");
    EXPECT_TRUE(play.shows("muted 2")) << play.screen();
    play.signal(SIGTERM);
    EXPECT_EQ(play.exit_code(), 128 + SIGTERM) << play.screen();
}

// A voice muted from the start is not heard until its key unmutes it.
TEST(CliPlay, AMutedVoiceIsSilentUntilItsKey) {
    TempDir dir;
    PsidBuilder b;  // voice 1 a gated sawtooth at full volume, nothing else
    b.data = {0xA9, 0x0F, 0x8D, 0x18, 0xD4, 0xA9, 0x00, 0x8D, 0x05, 0xD4, 0xA9,
              0xF0, 0x8D, 0x06, 0xD4, 0xA9, 0x21, 0x8D, 0x04, 0xD4, 0x60};
    b.play = 0x1014;  // the RTS
    const std::string tune = dir.write("saw.sid", b.bytes());
    const std::string raw = dir.file("device.raw");
    {
        PlayInTerminal play(tune, raw, "--mute", "1");
        ASSERT_TRUE(play.started());
        ASSERT_TRUE(play.shows("playing   muted 1")) << play.screen();
        // The key once 0.3 s of sound has reached the device (more is
        // rendered ahead of it, muted too), ...
        ASSERT_TRUE(grows_to(raw, 2 * 13230)) << "no playback";
        play.press("1");
        ASSERT_TRUE(play.shows("playing\x1b[K")) << play.screen();
        // ... and q once a second more has: the render ahead at the key
        // (two halves, 0.32 s) and the device's buffers, then voice 1.
        ASSERT_TRUE(grows_to(raw, size_of(raw) + 2 * 44100)) << "playback stopped";
        play.press("q");
        EXPECT_EQ(play.exit_code(), 0) << play.screen();
    }
    const std::vector<std::uint8_t> bytes = read_file(raw);
    std::vector<std::int16_t> device(bytes.size() / 2);
    for (std::size_t i = 0; i < device.size(); ++i)
        device[i] = static_cast<std::int16_t>(le16(bytes, 2 * i));
    // Everything up to the key was rendered muted: the first 0.3 s at least.
    ASSERT_GT(device.size(), 13230u);
    EXPECT_TRUE(
        std::all_of(device.begin(), device.begin() + 13230, [](std::int16_t s) { return s == 0; }));
    const auto loud = std::count_if(device.begin(), device.end(),
                                    [](std::int16_t s) { return std::abs(s) > 1000; });
    EXPECT_GT(loud, 4410) << "voice 1 is heard once unmuted";
}

}  // namespace
}  // namespace zirpel::test

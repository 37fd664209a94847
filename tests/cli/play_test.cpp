// zirpel-cli play: the streaming output path end to end, through SDL's
// disk driver.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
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
                   const char* option = nullptr, const char* value = nullptr)
        : PlayInTerminal(
              [&] {
                  std::vector<std::string> args = {tune};
                  if (option != nullptr) args.emplace_back(option);
                  if (value != nullptr) args.emplace_back(value);
                  return args;
              }(),
              device_file, 0) {}
    // `zirpel-cli play ARGS...` in a terminal `columns` wide (0: of no
    // size, as a terminal that does not tell).
    PlayInTerminal(const std::vector<std::string>& args, const std::string& device_file,
                   unsigned short columns) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        pid_ = ::forkpty(&master_, nullptr, nullptr, columns != 0 ? &size : nullptr);
        if (pid_ == 0) {
            ::setenv("SDL_AUDIODRIVER", "disk", 1);
            ::setenv("SDL_DISKAUDIOFILE", device_file.c_str(), 1);
            std::vector<const char*> argv = {ZIRPEL_CLI, "play"};
            for (const std::string& a : args) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            ::execv(ZIRPEL_CLI, const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
    }
    // The terminal becomes `columns` wide, as a window resized: the kernel
    // tells the program with SIGWINCH (sent again here, as some do).
    void resize(unsigned short columns) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        mark_ = screen_.size();
        ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
        ASSERT_EQ(::kill(pid_, SIGWINCH), 0);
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
    // What was written since the last key or resize.
    std::string since_mark() const { return screen_.substr(mark_); }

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

#include "length/md5.h"

namespace zirpel::test {
namespace {

// The 32-byte text field at `at` of a PSID header (0x16 title, 0x36 author).
void put_text(std::vector<std::uint8_t>& bytes, std::size_t at, const std::string& text) {
    for (std::size_t i = 0; i < 32; ++i) bytes[at + i] = i < text.size() ? text[i] : 0;
}

// Init sets the volume; play is the RTS: no undocumented opcode runs.
std::vector<std::uint8_t> plain_tune(const std::string& title = "Golden Tune",
                                     const std::string& author = "Zirpel Tests") {
    PsidBuilder b;
    b.play = 0x1005;
    std::vector<std::uint8_t> bytes = b.bytes();
    put_text(bytes, 0x16, title);
    put_text(bytes, 0x36, author);
    return bytes;
}

// The status lines as drawn: the text between carriage returns, escape
// sequences taken out.
std::vector<std::string> drawn_lines(const std::string& screen) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        const char c = screen[i];
        if (c == '\x1b') {
            ++i;  // ESC [ ... final letter
            while (i + 1 < screen.size() &&
                   !std::isalpha(static_cast<unsigned char>(screen[i + 1])))
                ++i;
            ++i;
        } else if (c == '\r' || c == '\n') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::size_t columns_of(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The tip where another setting plays the tune as it asks, as info notes
// it: the player's own 6510 skipping an undocumented opcode, speed byte 1
// that the PSID format paces otherwise. It goes once that setting is given.
TEST(CliPlay, TheStatusLineTipsWhereInfoNotes) {
    TempDir dir;
    const std::string plain = dir.write("plain.sid", plain_tune());
    // PsidBuilder's play address is inside the STA: $18 (CLC), then $D4, an
    // undocumented NOP.
    const std::string undocumented = dir.write("undoc.sid", PsidBuilder{}.bytes());
    std::vector<std::uint8_t> fast = plain_tune();
    fast[0x15] = 1;  // speed field 1
    const std::string speed1 = dir.write("speed1.sid", fast);
    struct Case {
        std::vector<std::string> args;
        const char* tip;  // nullptr: none
    };
    const Case cases[] = {
        {{plain}, nullptr},
        {{undocumented}, "tip: --cpu nmos"},
        {{undocumented, "--cpu", "nmos"}, nullptr},
        {{speed1}, "tip: --pacing psid"},
        {{speed1, "--pacing", "psid"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0]);
        // info's notes say the same of the tune.
        std::vector<std::string> info = {"info"};
        info.insert(info.end(), c.args.begin(), c.args.end());
        const ProcessResult noted = cli(info);
        const bool notes = noted.out.find("try --cpu nmos") != std::string::npos ||
                           noted.out.find("--pacing psid plays it so") != std::string::npos;
        EXPECT_EQ(notes, c.tip != nullptr) << noted.out;
        PlayInTerminal play(c.args, dir.file("device.raw"), 0);
        ASSERT_TRUE(play.started());
        ASSERT_TRUE(play.shows("playing")) << play.screen();
        ASSERT_TRUE(play.shows("(end)")) << play.screen();
        const std::vector<std::string> lines = drawn_lines(play.screen());
        ASSERT_FALSE(lines.empty());
        if (c.tip != nullptr) {
            EXPECT_NE(lines.back().find(std::string("   ") + c.tip + "   playing"),
                      std::string::npos)
                << lines.back();
        } else {
            EXPECT_EQ(play.screen().find("tip:"), std::string::npos) << play.screen();
        }
        play.press("q");
        EXPECT_EQ(play.exit_code(), 0) << play.screen();
    }
}

// The status line fits the terminal, the last column left free, so it
// never wraps: the title is cut first, then goes, then the author; a
// resize (SIGWINCH) draws it for the new width, clearing the old one.
TEST(CliPlay, TheStatusLineFitsTheTerminalAndFollowsItsWidth) {
    TempDir dir;
    const std::string title = "A Title Of Thirty Characters!!";
    const std::string author = "An Author Of Thirty Characters";
    const std::string tune = dir.write("long.sid", plain_tune(title, author));
    PlayInTerminal play({tune}, dir.file("device.raw"), 110);
    ASSERT_TRUE(play.started());
    ASSERT_TRUE(play.shows("(end)")) << play.screen();
    struct Step {
        unsigned short columns;
        bool whole_title, author_shown;
    };
    // The fields alone: "subsong 2 / 3   0:00 / 0:00 (end)   CPU load   0   playing", 58
    // columns; with the author and its gap 91, with the title as well 124.
    const Step steps[] = {{110, false, true},
                          {64, false, false},
                          {200, true, true},
                          {80, false, false},
                          {100, false, true}};
    bool first = true;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.columns);
        if (!first) {
            play.resize(s.columns);
            // The old line is cleared to the end of the screen, then drawn anew.
            ASSERT_TRUE(play.shows("\r\x1b[J")) << play.screen();
            ASSERT_TRUE(play.shows("(end)")) << play.since_mark();
        }
        first = false;
        const std::string drawn = play.since_mark();
        const std::string after_clear =
            drawn.substr(drawn.rfind("\x1b[J") == std::string::npos ? 0 : drawn.rfind("\x1b[J"));
        const std::vector<std::string> lines = drawn_lines(after_clear);
        ASSERT_FALSE(lines.empty());
        for (const std::string& line : lines) {
            EXPECT_LE(columns_of(line), s.columns - 1u) << line;
        }
        const std::string& last = lines.back();
        EXPECT_NE(last.find("subsong 2 / 3   0:0"), std::string::npos) << last;
        EXPECT_EQ(last.find(title) != std::string::npos, s.whole_title) << last;
        EXPECT_EQ(last.find(author) != std::string::npos, s.author_shown) << last;
        if (!s.whole_title && s.author_shown) {
            EXPECT_NE(last.find("\u2026 - " + author), std::string::npos) << last;
        }
    }
    play.press("q");
    EXPECT_EQ(play.exit_code(), 0) << play.screen();
}

// Without a terminal: one line on standard output per subsong started,
// with the title, author, subsong and length; --all-songs plays each
// subsong of the file from the first, each for --seconds.
TEST(CliPlay, WithoutATerminalOneLinePerSubsongStarted) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", plain_tune());
    const std::string undocumented = dir.write("undoc.sid", PsidBuilder{}.bytes());
    const ProcessResult r =
        run_process(ZIRPEL_CLI, {"play", tune, undocumented, "--all-songs", "--seconds", "0.2"},
                    {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir.file("device.raw")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The subsongs are silent from their start: no length to play to.
    EXPECT_EQ(r.out,
              "Golden Tune - Zirpel Tests   subsong 1 / 3   no length\n"
              "Golden Tune - Zirpel Tests   subsong 2 / 3   no length\n"
              "Golden Tune - Zirpel Tests   subsong 3 / 3   no length\n"
              "Golden Tune - Zirpel Tests   subsong 1 / 3   no length   tip: --cpu nmos\n"
              "Golden Tune - Zirpel Tests   subsong 2 / 3   no length   tip: --cpu nmos\n"
              "Golden Tune - Zirpel Tests   subsong 3 / 3   no length   tip: --cpu nmos\n");
    // 6 x 0.2 s reached the device.
    EXPECT_GE(read_file(dir.file("device.raw")).size(), 6 * 2 * 8820u);
}

// A file of the list that cannot be played is named in one line and left
// out; the others play, and the exit code tells that one failed.
TEST(CliPlay, AFileThatCannotBePlayedIsToldAndTheOthersPlay) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", plain_tune());
    const std::string missing = dir.file("missing.sid");
    const std::string text = dir.write("notes.sid", std::vector<std::uint8_t>(40, 'x'));
    const ProcessResult r =
        run_process(ZIRPEL_CLI, {"play", missing, tune, text, "--seconds", "0.2"},
                    {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir.file("device.raw")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "Golden Tune - Zirpel Tests   subsong 2 / 3   no length\n");
    EXPECT_NE(r.err.find("zirpel-cli: " + missing + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("zirpel-cli: " + text + ": "), std::string::npos) << r.err;
}

// The settings file's all-songs=yes, which the dialog's "Alle Subsongs
// spielen" writes, plays every subsong as --all-songs does; --song picks
// one all the same, and --no-config leaves the file unread.
TEST(CliPlay, TheSettingsFilesAllSongsPlaysEverySubsong) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", plain_tune());
    std::filesystem::create_directories(dir.file("config/zirpel"));
    const std::string conf = "[General]\nall-songs=yes\n";
    dir.write("config/zirpel/zirpel.conf", std::vector<std::uint8_t>(conf.begin(), conf.end()));
    struct Case {
        std::vector<std::string> extra;
        std::size_t lines;
    };
    const Case cases[] = {{{}, 3}, {{"--song", "1"}, 1}, {{"--no-config"}, 1}};
    for (const Case& c : cases) {
        std::vector<std::string> args = {"play", tune, "--seconds", "0.1"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProcessResult r =
            run_process(ZIRPEL_CLI, args,
                        {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir.file("device.raw"),
                         "XDG_CONFIG_HOME=" + dir.file("config")});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')), c.lines)
            << r.out;
    }
}

// Where the first run of `needle` begins in `hay` at or after `from`; npos if nowhere.
std::size_t find_run(const std::vector<std::int16_t>& hay, const std::vector<std::int16_t>& needle,
                     std::size_t from) {
    if (needle.size() > hay.size()) return std::string::npos;
    for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
        if (std::equal(needle.begin(), needle.end(), hay.begin() + static_cast<long>(i))) return i;
    }
    return std::string::npos;
}

// At the end of its length a file gives way to the next: a tune whose
// database entry is 1.5 s, then one that ends after 100 calls (2 s). The
// device gets each in full, one after the other, and play ends after the
// last.
TEST(CliPlay, AtTheEndOfItsLengthTheNextFileThenTheEnd) {
    TempDir dir;
    const std::string listed = dir.write("listed.sid", looping_tune(50, 100));
    const std::string ending = dir.write("ending.sid", ending_tune(100, Ending::GateOff, 0, false));
    const std::vector<std::uint8_t> bytes = read_file(listed);
    const std::string entry =
        "[Database]\n; /listed.sid\n" + md5_hex(md5(bytes.data(), bytes.size())) + "=0:01.5\n";
    const std::string db =
        dir.write("Songlengths.md5", std::vector<std::uint8_t>(entry.begin(), entry.end()));
    const std::string raw = dir.file("device.raw");
    const ProcessResult r = run_process(
        ZIRPEL_CLI, {"play", listed, ending, "--seconds", "length", "--songlengths", db},
        {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("subsong 1 / 1   length 0:01.500 (database)\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("subsong 1 / 1   length 0:02.000 (end)\n"), std::string::npos) << r.out;
    const std::string first = dir.file("first.wav"), second = dir.file("second.wav");
    ASSERT_EQ(cli({"render", listed, "-o", first, "--seconds", "1.5"}).exit_code, 0);
    ASSERT_EQ(cli({"render", ending, "-o", second, "--seconds", "length"}).exit_code, 0);
    const std::vector<std::int16_t> device = samples_of(raw, 0);
    const std::vector<std::int16_t> a = samples_of(first, 44), b = samples_of(second, 44);
    ASSERT_EQ(a.size(), 66150u);
    ASSERT_EQ(b.size(), 88200u);
    const std::size_t at_a = find_run(device, a, 0);
    ASSERT_NE(at_a, std::string::npos) << "the first file, whole";
    // Silence while the second opens, then the second, whole.
    const std::size_t at_b = find_run(device, b, at_a + a.size());
    ASSERT_NE(at_b, std::string::npos) << "the second file, whole, after the first";
    EXPECT_TRUE(std::all_of(device.begin() + static_cast<long>(at_a + a.size()),
                            device.begin() + static_cast<long>(at_b),
                            [](std::int16_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(device.begin() + static_cast<long>(at_b + b.size()), device.end(),
                            [](std::int16_t v) { return v == 0; }));
}

// In a terminal: n and p go past the last and first subsong to the next
// and previous file; a subsong's end goes on by itself, and play ends
// after the last file's.
TEST(CliPlay, KeysMoveThroughTheListAndEndsGoOn) {
    TempDir dir;
    const std::string a =
        dir.write("a.sid", plain_tune("Tune A", "Someone"));  // 3 subsongs, start 2
    const std::string b = dir.write("b.sid", looping_tune(50, 100));
    std::vector<std::uint8_t> c_bytes = looping_tune(20, 100);
    put_text(c_bytes, 0x16, "Tune C");
    const std::string c = dir.write("c.sid", c_bytes);
    const std::vector<std::uint8_t> b_bytes = read_file(b);
    const std::string entry = "[Database]\n; /b.sid\n" +
                              md5_hex(md5(b_bytes.data(), b_bytes.size())) + "=0:01\n; /c.sid\n" +
                              md5_hex(md5(c_bytes.data(), c_bytes.size())) + "=0:01\n";
    const std::string db =
        dir.write("Songlengths.md5", std::vector<std::uint8_t>(entry.begin(), entry.end()));
    PlayInTerminal play({a, b, c, "--songlengths", db}, dir.file("device.raw"), 0);
    ASSERT_TRUE(play.started());
    ASSERT_TRUE(play.shows("Tune A - Someone   subsong 2 / 3")) << play.screen();
    struct Step {
        const char* keys;
        const char* shows;
    };
    const Step steps[] = {
        {"n", "Tune A - Someone   subsong 3 / 3"},
        {"p", "Tune A - Someone   subsong 2 / 3"},
        {"p", "Tune A - Someone   subsong 1 / 3"},
        {"n", "Tune A - Someone   subsong 2 / 3"},
        {"n", "Tune A - Someone   subsong 3 / 3"},
        {"n", "subsong 1 / 1   0:00 / ?:??"},       // the next file
        {"p", "Tune A - Someone   subsong 2 / 3"},  // back to the first, at its start song
    };
    for (const Step& s : steps) {
        play.press(s.keys);
        EXPECT_TRUE(play.shows(s.shows)) << "after '" << s.keys << "':\n" << play.screen();
    }
    // Tune A's subsongs are silent from the start: no length, it plays on
    // until moved on.
    play.press("\x1b[C\x1b[C");
    ASSERT_TRUE(play.shows("subsong 1 / 1   0:0")) << play.screen();
    // b ends after its second, and c follows by itself, then play ends.
    EXPECT_TRUE(play.shows("Tune C")) << play.screen();
    EXPECT_EQ(play.exit_code(), 0) << play.screen();
}

// --shuffle plays each file once in a random order, the same for the same
// --seed; --repeat starts the list again at its end.
TEST(CliPlay, ShuffleWithASeedIsRepeatableAndRepeatStartsAgain) {
    TempDir dir;
    std::vector<std::string> files;
    for (const char* name : {"One", "Two", "Three", "Four", "Five"}) {
        files.push_back(dir.write(std::string(name) + ".sid", plain_tune(name, "Someone")));
    }
    auto order = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"play"};
        args.insert(args.end(), files.begin(), files.end());
        args.insert(args.end(), {"--seconds", "0.1"});
        args.insert(args.end(), extra.begin(), extra.end());
        const ProcessResult r = run_process(
            ZIRPEL_CLI, args, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir.file("d.raw")});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> titles;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            titles.push_back(line.substr(0, line.find(' ')));
        return titles;
    };
    const std::vector<std::string> plain = order({});
    EXPECT_EQ(plain, (std::vector<std::string>{"One", "Two", "Three", "Four", "Five"}));
    const std::vector<std::string> shuffled = order({"--shuffle", "--seed", "7"});
    EXPECT_EQ(order({"--shuffle", "--seed", "7"}), shuffled);
    std::vector<std::string> sorted = shuffled, expected = plain;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected) << "each file once";

    // --repeat: after the fifth, the first again; SIGTERM ends it.
    const std::string out = dir.file("out"), err = dir.file("err");
    std::vector<std::string> args = {"play"};
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.end(), {"--seconds", "0.1", "--repeat"});
    const pid_t pid =
        start_process(ZIRPEL_CLI, args,
                      {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir.file("r.raw")}, out, err);
    ASSERT_GT(pid, 0);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto lines = [&out] {
        const std::string text = text_of(out);
        return std::count(text.begin(), text.end(), '\n');
    };
    while (lines() < 7 && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(wait_process(pid, std::chrono::seconds(60)), 128 + SIGTERM);
    std::istringstream in(text_of(out));
    std::vector<std::string> titles;
    for (std::string line; std::getline(in, line);)
        titles.push_back(line.substr(0, line.find(' ')));
    ASSERT_GE(titles.size(), 7u) << text_of(err);
    EXPECT_EQ(titles[5], "One");
    EXPECT_EQ(titles[6], "Two");
}

}  // namespace
}  // namespace zirpel::test

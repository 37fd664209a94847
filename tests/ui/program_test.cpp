// The zirpel program as a desktop starts it: its command line, a missing
// display, a file argument played through SDL's disk driver, and the
// signals a session sends.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

#include "engine/psid_fixture.h"
#include "length/length_tunes.h"
#include "run_process.h"
#include "test_files.h"
#include "ui/private_bus.h"
#include "zirpel_version.h"

namespace zirpel::test {
namespace {

const std::vector<std::string> kNoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};

std::uintmax_t size_of(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

std::string text_of(const std::string& path) {
    const std::vector<std::uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(Program, HelpAndVersionPrintWithoutADisplay) {
    const ProcessResult help = run_process(ZIRPEL_PROGRAM, {"--help"}, kNoDisplay);
    EXPECT_EQ(help.exit_code, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage:\n  zirpel [FILE]\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    const ProcessResult version = run_process(ZIRPEL_PROGRAM, {"--version"}, kNoDisplay);
    EXPECT_EQ(version.exit_code, 0) << version.err;
    EXPECT_EQ(version.out.rfind(std::string("zirpel ") + ZIRPEL_VERSION_STRING + "\n", 0), 0u)
        << version.out;  // project(VERSION)
    EXPECT_EQ(lines(version.out), 2u);
    // -h is --help; options after a file count as well.
    EXPECT_EQ(run_process(ZIRPEL_PROGRAM, {"-h"}, kNoDisplay).out, help.out);
    EXPECT_EQ(run_process(ZIRPEL_PROGRAM, {"x.sid", "--version"}, kNoDisplay).out, version.out);
}

TEST(Program, UsageErrorsExit2WithTheUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string first_line;
    };
    const Case cases[] = {
        {{"--bogus"}, "zirpel: unknown option --bogus"},
        {{"-x", "a.sid"}, "zirpel: unknown option -x"},
        {{"a.sid", "b.sid"}, "zirpel: one file at a time"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = run_process(ZIRPEL_PROGRAM, c.args, kNoDisplay);
        EXPECT_EQ(r.exit_code, 2) << c.first_line;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
        EXPECT_NE(r.err.find("Usage:"), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
}

// No display at all, or one that cannot be reached: one line, exit code 1,
// no abort.
TEST(Program, WithoutADisplayItSaysSoInOneLine) {
    struct Case {
        std::vector<std::string> env;
        std::string line;
    };
    const Case cases[] = {
        {kNoDisplay, "zirpel: no display to show the player on (DISPLAY is not set)\n"},
        {{"DISPLAY=:97", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"},
         "zirpel: cannot open the display :97\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = run_process(ZIRPEL_PROGRAM, {}, c.env);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(r.err, c.line);
    }
}

// `zirpel FILE` plays the file at once; SIGTERM, SIGINT and SIGHUP stop it
// and end the program within a second, exit code 0.
TEST(Program, PlaysItsFileArgumentAndEndsOnASignal) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(testing::Message() << "signal " << signal);
        TempDir dir;
        PsidBuilder b;
        b.load_address = 0x1000;
        b.init = 0x1000;
        b.play = 0x1018;
        // Init: a sawtooth on voice 1 at full volume; play: nothing.
        b.data = {0xA9, 0x0F, 0x8D, 0x18, 0xD4, 0xA9, 0x20, 0x8D, 0x01, 0xD4, 0xA9,
                  0xF0, 0x8D, 0x06, 0xD4, 0xA9, 0x21, 0x8D, 0x04, 0xD4, 0x60};
        b.data.resize(0x20, 0xEA);
        b.data[0x18] = 0x60;
        const std::string tune = dir.write("Saw.sid", b.bytes());
        const std::string raw = dir.file("device.raw");
        const pid_t pid = start_process(
            ZIRPEL_PROGRAM, {tune},
            {"QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw},
            dir.file("out"), dir.file("err"));
        ASSERT_GT(pid, 0);
        // A second of sound; the minute only guards against a hang.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (size_of(raw) < 88200 && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GE(size_of(raw), 88200u) << "no playback: " << text_of(dir.file("err"));
        // What the device got is the tune: not silence.
        const std::vector<std::uint8_t> heard = read_file(raw);
        EXPECT_NE(std::count(heard.begin(), heard.end(), 0), static_cast<long>(heard.size()));

        ASSERT_EQ(::kill(pid, signal), 0);
        const std::uintmax_t at_signal = size_of(raw);
        const int code = wait_process(pid, std::chrono::seconds(60));  // a hang guard
        EXPECT_EQ(code, 0) << text_of(dir.file("err"));
        // Within a second of sound as the device took it: at most 44100
        // samples after the signal, however slowly a loaded machine ends it.
        const std::uintmax_t size = size_of(raw);
        EXPECT_LE(size - at_signal, 2 * 44100u) << "sound after the signal";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(size_of(raw), size);
    }
}

// The CPU time, in clock ticks, of the process's thread of that name; -1
// while there is none.
long thread_ticks(pid_t pid, const std::string& name) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::string comm = text_of((task.path() / "comm").string());
        if (comm.substr(0, comm.find('\n')) != name) continue;
        // Fields after the name in parentheses: state is the 3rd, utime the 14th.
        const std::string stat = text_of((task.path() / "stat").string());
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int k = 3; k < 14 && fields >> field; ++k) {
        }
        long utime = 0;
        fields >> utime;
        return utime;
    }
    return -1;
}

// A tune whose length scan would run for minutes, played from the command
// line with the media-player interface on a bus: while its worker scans,
// SIGTERM ends the program, as for any tune (the minute only guards
// against a hang; scripts/hostile-tune.py times it).
TEST(Program, EndsOnASignalWhileTheLengthOfAHostileTuneIsScanned) {
    PrivateBus bus;
    if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon is not installed or did not start";
    TempDir dir;
    const std::string tune = dir.write("Hostile.sid", hostile_tune());
    const pid_t pid = start_process(ZIRPEL_PROGRAM, {tune},
                                    {"QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy",
                                     "DBUS_SESSION_BUS_ADDRESS=" + bus.address()},
                                    dir.file("out"), dir.file("err"));
    ASSERT_GT(pid, 0);
    // The worker has scanned for a tenth of a second of its own CPU time.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (thread_ticks(pid, "mpris-length") < 10 && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(thread_ticks(pid, "mpris-length"), 10) << text_of(dir.file("err"));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(wait_process(pid, std::chrono::seconds(60)), 0) << text_of(dir.file("err"));
}

}  // namespace
}  // namespace zirpel::test

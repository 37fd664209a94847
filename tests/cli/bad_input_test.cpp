// What people hand a player: broken files, other formats, odd names, tunes
// that never return. Each is refused once with a clear line, or played
// within its bounds; nothing hangs and nothing is lost.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "engine/psid_fixture.h"
#include "length/length_tunes.h"
#include "run_process.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

ProcessResult cli(const std::vector<std::string>& args, RunOptions options = {}) {
    options.timeout_ms = options.timeout_ms == 120000 ? 30000 : options.timeout_ms;
    return run_process(ZIRPEL_CLI, args, {"SDL_AUDIODRIVER=dummy"}, options);
}

std::vector<std::uint8_t> looping_tune(bool init_loops, bool play_loops) {
    PsidBuilder b;
    b.init = 0x1000;
    b.play = 0x1010;
    b.data.assign(0x20, 0x60);                            // RTS everywhere
    const std::uint8_t loop_init[] = {0x4C, 0x00, 0x10};  // JMP $1000
    const std::uint8_t loop_play[] = {0x4C, 0x10, 0x10};  // JMP $1010
    const std::uint8_t sound[] = {0xA9, 0x0F, 0x8D, 0x18, 0xD4, 0xA9, 0x11, 0x8D, 0x04, 0xD4, 0x60};
    if (init_loops) {
        std::copy(std::begin(loop_init), std::end(loop_init), b.data.begin());
    } else {
        std::copy(std::begin(sound), std::end(sound), b.data.begin());
    }
    if (play_loops) std::copy(std::begin(loop_play), std::end(loop_play), b.data.begin() + 0x10);
    return b.bytes();
}

TEST(BadInput, RefusedFilesSayWhyInOneLine) {
    using namespace std::string_literals;  // the formats' magics hold NUL bytes
    TempDir dir;
    PsidBuilder header_only;
    header_only.with_load_address = false;
    PsidBuilder past_end;
    past_end.data_offset = 0xF0;
    std::vector<std::uint8_t> past = past_end.bytes();
    past.resize(0xA0);
    std::filesystem::create_directory(dir.file("folder.sid"));
    ASSERT_EQ(::mkfifo(dir.file("pipe.sid").c_str(), 0644), 0);
    const auto text = [](const std::string& t) {
        return std::vector<std::uint8_t>(t.begin(), t.end());
    };
    // 512 MiB that are a hole on the disk, behind a PSID header: refused by
    // its size before it is read.
    const std::string huge = dir.write("huge.sid", PsidBuilder{}.bytes());
    std::filesystem::resize_file(huge, 512 << 20);
    struct Case {
        std::string path;
        std::string says;
    };
    const Case cases[] = {
        {dir.write(
             "README.md",
             text("# Zirpel\n\nZirpel plays Commodore 64 music on Linux. A PSID tune (`.sid`) "
                  "carries\n"
                  "the tune's own 6510 machine code; Zirpel loads it into an emulated 64 KiB\n"
                  "machine, runs the tune's init routine once and its play routine 50 or 100\n"
                  "times a second on an emulated 6510.\n")),
         "is not a PSID or RSID tune (it begins \"# Zi\", not \"PSID\" or \"RSID\")"},
        {dir.write("picture.png",
                   text("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x20\0\0\0\x20\x08\x06"s)),
         "is not a PSID or RSID tune (it begins \"?PNG\", not \"PSID\" or \"RSID\")"},
        {dir.write("program", text("\x7f"s
                                   "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0")),
         "is not a PSID or RSID tune (it begins \"?ELF\", not \"PSID\" or \"RSID\")"},
        {huge, "is 536870912 bytes, larger than a tune file may be (at most 1 MiB)"},
        {dir.write("empty.sid", {}),
         "is too short for a PSID header (0 bytes; at least 22 are needed)"},
        {dir.write("21.sid", std::vector<std::uint8_t>(21, 0x41)),
         "is too short for a PSID header (21 bytes; at least 22 are needed)"},
        {dir.write("header.sid", header_only.bytes()),
         "ends before its data (data offset 124, file size 124 bytes)"},
        {dir.write("past.sid", past),
         "ends before its data (data offset 240, file size 160 bytes)"},
        {dir.file("folder.sid"), "is a directory, not a tune file"},
        {dir.file("pipe.sid"),
         "is not a regular file"},  // refused without opening it: nothing blocks
        {dir.file("missing.sid"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        for (const char* verb : {"info", "dump", "render", "play"}) {
            SCOPED_TRACE(std::string(verb) + " " + c.path);
            std::vector<std::string> args = {verb, c.path};
            if (std::string(verb) == "render") args.insert(args.end(), {"-o", dir.file("out.wav")});
            const ProcessResult r = cli(args, RunOptions{10000});
            EXPECT_FALSE(r.timed_out);
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.err, "zirpel-cli: " + c.path + ": " + c.says + "\n");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
}

// Root reads every file: as root the program runs as another user, from a
// copy in the open test folder, since the build's own folder may be closed
// to that user (a clone in root's home).
TEST(BadInput, AFileWithoutReadPermissionIsRefused) {
    TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const std::string path = dir.write("locked.sid", PsidBuilder{}.bytes());
    ::chmod(path.c_str(), 0);
    RunOptions options;
    options.timeout_ms = 10000;
    options.as_nobody = ::geteuid() == 0;
    std::string program = ZIRPEL_CLI;
    if (options.as_nobody) {
        program = dir.file("zirpel-cli");
        std::filesystem::copy_file(ZIRPEL_CLI, program);
        std::filesystem::permissions(
            program, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                         std::filesystem::perms::others_exec);
        const ProcessResult probe = run_process(program, {"--version"}, {}, options);
        ASSERT_EQ(probe.exit_code, 0) << "zirpel-cli does not run as another user: " << probe.err;
    }
    const ProcessResult r = run_process(program, {"info", path}, {}, options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "zirpel-cli: " + path + ": cannot be opened: Permission denied\n");
}

TEST(BadInput, OddNamesWork) {
    TempDir dir;
    const std::vector<std::uint8_t> tune = looping_tune(false, false);
    std::string deep = dir.path().string();
    while (deep.size() < 900) {
        deep += "/" + std::string(120, 'd');
        std::filesystem::create_directory(deep);
    }
    const std::string long_path = deep + "/" + std::string(1000 - deep.size() - 5, 'n') + ".sid";
    ASSERT_EQ(long_path.size(), 1000u);
    const std::vector<std::string> paths = {dir.write("with spaces in the name.sid", tune),
                                            dir.write("Jörg Hübner – Ünïcödé ♫.sid", tune),
                                            dir.write("-starts-with-dash.sid", tune), long_path};
    std::ofstream(long_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(tune.data()),
               static_cast<std::streamsize>(tune.size()));
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        const ProcessResult info = cli({"info", "--", p});
        EXPECT_EQ(info.exit_code, 0) << info.err;
        EXPECT_NE(info.out.find("File:         " + p), std::string::npos);
        const std::string wav = p.size() < 900 ? p + ".wav" : dir.file("long.wav");
        EXPECT_EQ(cli({"render", "--seconds", "0.1", "-o", wav, "--", p}).exit_code, 0);
        EXPECT_EQ(read_file(wav).size(), 44u + 5 * 882 * 2);
    }
}

// The largest tune file taken, 1 MiB, holds sixteen times the C64's memory:
// its data goes on past $ffff at $0000, over and over. A byte more and the
// file is no tune (a ten-megabyte file was read whole once).
TEST(BadInput, AMebibyteFileLoadsWrappingThroughMemoryAndAByteMoreIsRefused) {
    TempDir dir;
    PsidBuilder b;
    b.data.assign((1 << 20) - 0x7E, 0x60);  // RTS over and over: init and play return at once
    const std::string path = dir.write("big.sid", b.bytes());
    ASSERT_EQ(std::filesystem::file_size(path), 1u << 20);
    // The render ends (cli() gives up after 30 s, a hang guard) with its
    // second of samples.
    const ProcessResult r = cli({"render", path, "-o", dir.file("big.wav"), "--seconds", "1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(read_file(dir.file("big.wav")).size(), 44u + 44100 * 2);
    const ProcessResult info = cli({"info", path});
    EXPECT_NE(info.out.find("runs past $ffff"), std::string::npos) << info.out;

    b.data.push_back(0x60);
    const std::string larger = dir.write("larger.sid", b.bytes());
    for (const char* verb : {"info", "render", "dump"}) {
        std::vector<std::string> args = {verb, larger};
        if (std::string(verb) == "render") args.insert(args.end(), {"-o", dir.file("larger.wav")});
        const ProcessResult refused = cli(args);
        EXPECT_EQ(refused.exit_code, 1) << verb;
        EXPECT_EQ(refused.err,
                  "zirpel-cli: " + larger +
                      ": is 1048577 bytes, larger than a tune file may be (at most 1 MiB)\n");
    }
}

TEST(BadInput, RoutinesThatNeverReturnAreBounded) {
    TempDir dir;
    struct Case {
        const char* name;
        bool init_loops, play_loops;
        std::string first_line;  // of the dump
    };
    const Case cases[] = {
        {"init.sid", true, false, "0 50000001 "},
        {"play.sid", false, true, "0 18 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, looping_tune(c.init_loops, c.play_loops));
        // Each command ends (cli() gives up after 30 s, a hang guard); the
        // dump's cycles show the bounds that make it so.
        const ProcessResult render =
            cli({"render", path, "-o", dir.file("o.wav"), "--seconds", "2"});
        EXPECT_EQ(render.exit_code, 0) << render.err;
        EXPECT_EQ(read_file(dir.file("o.wav")).size(), 44u + 2 * 44100 * 2);
        const ProcessResult dump = cli({"dump", path, "--frames", "3"});
        EXPECT_EQ(dump.exit_code, 0);
        EXPECT_NE(dump.out.find("\n" + c.first_line), std::string::npos) << dump.out;
        if (c.play_loops) {
            EXPECT_NE(dump.out.find("\n1 1000002 "), std::string::npos) << dump.out;
        }
        const ProcessResult play = cli({"play", path, "--seconds", "1"});
        EXPECT_EQ(play.exit_code, 0) << play.err;
        EXPECT_FALSE(render.timed_out || dump.timed_out || play.timed_out);
    }
}

// The tune time a length scan reached when it ran out of its budget, from
// "... the scan ran out of time after M:SS.mmm of the tune"; -1 for none.
double ran_out_after(const std::string& text) {
    const std::string says = "the scan ran out of time after ";
    const std::size_t at = text.find(says);
    if (at == std::string::npos) return -1;
    int minutes = 0;
    double seconds = 0;
    if (std::sscanf(text.c_str() + at + says.size(), "%d:%lf", &minutes, &seconds) != 2) return -1;
    return minutes * 60 + seconds;
}

// A tune whose every play call runs to its bound, 999 times a second, and
// whose state never repeats: its length scan stops once its budget of work
// is spent, counted in emulated cycles, so info answers at once (a scan of
// its 10 minutes would take minutes, past cli()'s hang guard) and every
// machine gives the same answer. A million cycles a call: a budget of M
// million cycles reaches about M / 999 seconds of the tune.
TEST(BadInput, AHostileTuneIsScannedWithinItsBudgetOfWork) {
    TempDir dir;
    const std::string tune = dir.write("hostile.sid", hostile_tune());
    const ProcessResult info = cli({"info", tune});
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("Length:       unknown, 3:00.000 used (none: the scan ran out of time"),
              std::string::npos)
        << info.out;
    EXPECT_NEAR(ran_out_after(info.out), 1000.0 / 999.24, 0.05) << info.out;

    const std::vector<std::string> length = {"length", tune, "--scan-budget", "1500"};
    const ProcessResult first = cli(length), second = cli(length);
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_NEAR(ran_out_after(first.out), 1500.0 / 999.24, 0.05) << first.out;
    EXPECT_EQ(second.out, first.out);
    // A real tune's scan is far inside the budget: the demo tune's length
    // is found with a budget of 100 million cycles as without one.
    const ProcessResult demo = cli({"length", ZIRPEL_DEMO_SID, "--scan-budget", "100"});
    EXPECT_EQ(demo.out, cli({"length", ZIRPEL_DEMO_SID, "--scan-budget", "0"}).out);
    EXPECT_NE(demo.out.find("(loop: "), std::string::npos) << demo.out;
}

// A file size limit makes the WAV's writes fail part way, in the body of the
// render (10 s) or only when the last buffer is flushed (2 s). Either way
// the render fails with one line, no temporary file is left, and the file
// already under the output name keeps its bytes.
TEST(BadInput, AWriteThatFailsLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", looping_tune(false, false));
    const std::string wav = dir.write("out.wav", {'o', 'l', 'd'});
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const rlimit small{100'000, saved.rlim_max};
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);  // write() then fails with EFBIG
    for (const char* seconds : {"10", "2"}) {
        SCOPED_TRACE(seconds);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);  // the child inherits it
        const ProcessResult r = cli({"render", tune, "-o", wav, "--seconds", seconds});
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "zirpel-cli: " + wav + ": cannot be written: File too large\n");
        EXPECT_EQ(read_file(wav), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        int files = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
            ++files;
        }
        EXPECT_EQ(files, 2);
    }
    std::signal(SIGXFSZ, old_handler);
}

}  // namespace
}  // namespace zirpel::test

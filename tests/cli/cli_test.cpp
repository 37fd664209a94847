// zirpel-cli as a user runs it: exit codes, messages, the WAV file, the
// register dump, and renders of real tunes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>
#include <utility>

#include "engine/psid_fixture.h"
#include "run_process.h"
#include "test_files.h"
#include "zirpel_version.h"

namespace zirpel::test {
namespace {

ProcessResult cli(const std::vector<std::string>& args) {
    return run_process(ZIRPEL_CLI, args);
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// A tune of our own: init sets voice 1 to a gated sawtooth at full volume,
// play raises its frequency.
std::vector<std::uint8_t> little_tune() {
    PsidBuilder b;
    b.init = 0x1000;
    b.play = 0x1020;
    b.songs = 2;
    b.start = 1;
    b.data.assign(0x40, 0xEA);
    const std::uint8_t init[] = {0xA9, 0x0F, 0x8D, 0x18, 0xD4,  // LDA #$0F, STA $D418
                                 0xA9, 0x00, 0x8D, 0x05, 0xD4,  // LDA #$00, STA $D405
                                 0xA9, 0xF0, 0x8D, 0x06, 0xD4,  // LDA #$F0, STA $D406
                                 0xA9, 0x21, 0x8D, 0x04, 0xD4,  // LDA #$21, STA $D404
                                 0x60};
    const std::uint8_t play[] = {0xEE, 0x01, 0xD4, 0x60};  // INC $D401, RTS
    std::copy(std::begin(init), std::end(init), b.data.begin());
    std::copy(std::begin(play), std::end(play), b.data.begin() + 0x20);
    return b.bytes();
}

TEST(Cli, UsageErrorsExitWith2AndSayWhy) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", little_tune());
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{}, "no command"},
        {{"frobnicate"}, "unknown command"},
        {{"info"}, "needs a FILE"},
        {{"render", tune, "-o"}, "-o needs"},
        {{"render", tune, "-o", dir.file("x.wav"), "--seconds", "0"}, "--seconds"},
        {{"render", tune, "-o", dir.file("x.wav"), "--seconds", "abc"}, "--seconds"},
        {{"dump", tune, "--song", "0"}, "--song"},
        {{"dump", tune, "--song", "257"}, "--song"},
        {{"dump", tune, "--frames", "-1"}, "--frames"},
        {{"info", tune, "--frames", "3"}, "unknown option"},
        {{"dump", tune, tune}, "more than one file"},
        {{"--version", "x"}, "takes no arguments"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = cli(c.args);
        EXPECT_EQ(r.exit_code, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // One line, not the whole usage.
        EXPECT_EQ(r.err.rfind("zirpel-cli: ", 0), 0u) << r.err;
        EXPECT_TRUE(r.err.ends_with("; try 'zirpel-cli --help'\n")) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_EQ(cli({"--help"}).exit_code, 0);
    const ProcessResult version = cli({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.substr(0, version.out.find('\n')),
              std::string("zirpel-cli ") + ZIRPEL_VERSION_STRING);  // project(VERSION)
    EXPECT_NE(version.out.find("file version 1.0.0.1"), std::string::npos) << version.out;
}

TEST(Cli, BadFilesExitWith1WithOneLineNamingTheFile) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    const std::string tune = dir.write("t.sid", little_tune());
    struct Case {
        std::vector<std::string> args;
        std::string file;
        const char* reason;
    };
    const Case cases[] = {
        {{"info", dir.file("missing.sid")}, dir.file("missing.sid"), "No such file or directory"},
        {{"render", dir.file("folder"), "-o", dir.file("o.wav")},
         dir.file("folder"),
         "is a directory"},
        {{"dump", dir.write("short.sid", std::vector<std::uint8_t>(21))},
         dir.file("short.sid"),
         "too short"},
        {{"dump", tune, "--song", "3"}, tune, "has 2 subsongs"},
        {{"render", tune, "-o", dir.file("nodir/o.wav")},
         dir.file("nodir/o.wav"),
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = cli(c.args);
        EXPECT_EQ(r.exit_code, 1) << c.reason;
        EXPECT_EQ(r.err.rfind("zirpel-cli: " + c.file + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("o.wav")));
}

TEST(Cli, RenderWritesAPcmWaveFileOfWholeBlocks) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", little_tune());
    const std::string wav = dir.file("out.wav");
    const ProcessResult r = cli({"render", tune, "-o", wav, "--seconds", "1.01"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::uint8_t> b = read_file(wav);
    const std::uint32_t blocks = 51;  // ceil(1.01 x 50)
    const std::uint32_t data = blocks * 882 * 2;
    ASSERT_EQ(b.size(), 44 + data);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 4), 36 + data);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1);  // PCM
    EXPECT_EQ(le16(b, 22), 1);  // mono
    EXPECT_EQ(le32(b, 24), 44100u);
    EXPECT_EQ(le32(b, 28), 88200u);
    EXPECT_EQ(le16(b, 32), 2);
    EXPECT_EQ(le16(b, 34), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), data);
    EXPECT_EQ(le16(b, 44), 0);  // the first sample after program start
    int loud = 0;
    for (std::size_t i = 44; i < b.size(); i += 2)
        loud += std::abs(static_cast<std::int16_t>(le16(b, i))) > 1000;
    EXPECT_GT(loud, 1000);
    EXPECT_EQ(cli({"render", tune, "-o", wav}).exit_code, 0);  // 10 s by default
    EXPECT_EQ(read_file(wav).size(), 44u + 500 * 882 * 2);
}

TEST(Cli, RenderIsTheSameBytesEveryRunAndDependsOnTheSubsong) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", little_tune());
    const auto render = [&](const std::string& name, const std::string& song) {
        EXPECT_EQ(
            cli({"render", tune, "-o", dir.file(name), "--song", song, "--seconds", "2"}).exit_code,
            0);
        return read_file(dir.file(name));
    };
    const auto first = render("a.wav", "1");
    EXPECT_EQ(render("b.wav", "1"), first);
    EXPECT_EQ(render("c.wav", "2"), first);  // the init routine ignores A: same sound
    EXPECT_EQ(std::filesystem::status(dir.file("a.wav")).permissions() &
                  std::filesystem::perms::others_read,
              std::filesystem::perms::others_read);
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
    }
}

// "K CYCLES REGS": two decimal numbers and 50 lower-case hex digits.
bool is_dump_line(const std::string& line) {
    const std::size_t a = line.find(' '), b = line.find(' ', a + 1);
    if (a == 0 || a == std::string::npos || b == std::string::npos || b == a + 1) return false;
    const auto all = [&line](std::size_t from, std::size_t to, const char* set) {
        return line.find_first_not_of(set, from) >= to;
    };
    return all(0, a, "0123456789") && all(a + 1, b, "0123456789") && line.size() - b - 1 == 50 &&
           all(b + 1, line.size(), "0123456789abcdef");
}

TEST(Cli, DumpPrintsOneLinePerRoutineCall) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", little_tune());
    const ProcessResult r = cli({"dump", tune, "--frames", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> calls;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("#", 0) == 0) continue;
        EXPECT_TRUE(is_dump_line(line)) << line;
        calls.push_back(line);
    }
    ASSERT_EQ(calls.size(), 4u);
    // init: 4 x (LDA #, STA abs) + RTS = 4 x 6 + 6; registers after it.
    EXPECT_EQ(calls[0],
              "0 30 0000000021"
              "00f0" +
                  std::string(34, '0') + "0f");
    EXPECT_EQ(calls[1].substr(0, 10), "1 12 00010");  // INC abs + RTS; freq hi 1
    EXPECT_EQ(calls[3].substr(0, 10), "3 12 00030");
}

// An RSID tune on the C64 machine: init stores the volume and returns; the
// machine goes on with the system ROM's 60 Hz interrupt, whose default
// handler takes 65 cycles (entry 7, ROM path to the vector 29, acknowledge
// and exit 29). The lines are PAL frames.
TEST(Cli, DumpOfAMachineTunePrintsOneLinePerFrame) {
    TempDir dir;
    PsidBuilder b;
    b.magic = "RSID";
    b.play = 0;
    const ProcessResult r = cli({"dump", dir.write("r.sid", b.bytes()), "--frames", "50"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("PAL frames of 19656 cycles from raster line 0"), std::string::npos)
        << r.out;
    std::istringstream lines(r.out);
    std::vector<std::string> frames;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("#", 0) == 0) continue;
        EXPECT_TRUE(is_dump_line(line)) << line;
        frames.push_back(line);
    }
    ASSERT_EQ(frames.size(), 51u);
    EXPECT_EQ(frames[0], "0 12 " + std::string(48, '0') + "0f");  // LDA #, STA abs, RTS
    long total = 0;
    for (std::size_t k = 1; k < frames.size(); ++k) {
        std::istringstream fields(frames[k]);
        long index = 0, cycles = 0;
        std::string regs;
        fields >> index >> cycles >> regs;
        EXPECT_EQ(index, static_cast<long>(k));
        EXPECT_EQ(cycles % 65, 0) << frames[k];
        EXPECT_EQ(regs, std::string(48, '0') + "0f");
        total += cycles;
    }
    // One second of frames: 60 interrupts, give or take the one at the edge.
    EXPECT_GE(total, 59 * 65);
    EXPECT_LE(total, 60 * 65);
}

// An RSID tune whose raster interrupt keeps the 6510 busy for 12,800 of
// each frame's 19,656 cycles, its init returning at once or after running
// for 17 frames.
std::vector<std::uint8_t> busy_machine_tune(bool slow_init) {
    PsidBuilder b;
    b.magic = "RSID";
    b.play = 0;
    b.data = {
        0x78,                          // $1000 SEI
        0xA9, 0x7F, 0x8D, 0x0D, 0xDC,  // LDA #$7F, STA $DC0D: no CIA 1 interrupts
        0xAD, 0x0D, 0xDC,              // LDA $DC0D: and none pending
        0xA9, 0x00, 0x8D, 0x12, 0xD0,  // LDA #0, STA $D012: raster line 0
        0xA9, 0x1B, 0x8D, 0x11, 0xD0,  // LDA #$1B, STA $D011
        0xA9, 0x01, 0x8D, 0x1A, 0xD0,  // LDA #1, STA $D01A: the raster interrupt
        0xA9, 0x40, 0x8D, 0x14, 0x03,  // LDA #<$1040, STA $0314
        0xA9, 0x10, 0x8D, 0x15, 0x03,  // LDA #>$1040, STA $0315
    };
    if (slow_init) {
        b.data.insert(b.data.end(), {0xA2, 0x00, 0xA0, 0x00,  // LDX #0, LDY #0
                                     0x88, 0xD0, 0xFD,        // DEY, BNE DEY: 256 rounds
                                     0xCA, 0xD0, 0xFA});      // DEX, BNE DEY: 256 times
    }
    b.data.push_back(0x60);  // RTS
    b.data.resize(0x40, 0xEA);
    b.data.insert(b.data.end(), {
                                    0xA9, 0x01, 0x8D, 0x19, 0xD0,  // $1040 LDA #1, STA $D019
                                    0xA0, 0x0A,                    // LDY #10
                                    0xA2, 0x00,                    // LDX #0
                                    0xCA, 0xD0, 0xFD,              // DEX, BNE DEX
                                    0x88, 0xD0, 0xF8,              // DEY, BNE LDX
                                    0xEE, 0x00, 0xD4,              // INC $D400
                                    0x4C, 0x81, 0xEA,              // JMP $EA81: the exit
                                });
    return b.bytes();
}

// A dump of a machine tune is told frame by frame as it runs, not held
// until every frame is done: asked for 100,000,000 frames (hours of them),
// its first 2,000 lines come while it runs, the very bytes of a dump of
// 2,000 frames. So for an init that runs for 17 frames before it returns:
// those frames are told once it has. (The minute is a hang guard; held to
// the end, nothing would come for hours.)
TEST(Cli, DumpOfAMachineTuneIsToldAsItRuns) {
    TempDir dir;
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow ? "slow init" : "quick init");
        const std::string path =
            dir.write(slow ? "slow.sid" : "quick.sid", busy_machine_tune(slow));
        const ProcessResult whole = cli({"dump", path, "--frames", "2000"});
        ASSERT_EQ(whole.exit_code, 0) << whole.err;
        // The handler's loop shows in the frames' cycles.
        const std::size_t frame = whole.out.find("\n1000 ");
        ASSERT_NE(frame, std::string::npos);
        const long busy = std::stol(whole.out.substr(frame + 6));
        EXPECT_GE(busy, 12'800);
        EXPECT_LT(busy, 13'200);
        const std::string out = dir.file("out.txt");
        const pid_t pid = start_process(ZIRPEL_CLI, {"dump", path, "--frames", "100000000"}, {},
                                        out, dir.file("err.txt"));
        ASSERT_GT(pid, 0);
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::error_code ec;
        while (std::filesystem::file_size(out, ec) < whole.out.size() &&
               std::chrono::steady_clock::now() < guard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(pid, SIGKILL);
        EXPECT_EQ(wait_process(pid, std::chrono::seconds(60)), 128 + SIGKILL);  // still running
        const std::vector<std::uint8_t> told = read_file(out);
        ASSERT_GE(told.size(), whole.out.size());
        EXPECT_EQ(std::string(told.begin(), told.begin() + static_cast<long>(whole.out.size())),
                  whole.out);
        // The init's line: its cycles until it returned.
        const std::size_t at = whole.out.find("\n0 ");
        ASSERT_NE(at, std::string::npos);
        const long init_cycles = std::stol(whole.out.substr(at + 3));
        if (slow) {
            EXPECT_GT(init_cycles, 16 * 19656);
        } else {
            EXPECT_LT(init_cycles, 100);
        }
    }
}

TEST(Cli, InfoSaysWhereThePlayerDiffersFromTheFile) {
    TempDir dir;
    PsidBuilder b;
    b.load_field = 0x2000;
    b.songs = 300;
    const ProcessResult r = cli({"info", dir.write("odd.sid", b.bytes())});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char* says :
         {"Title:        Golden Tune", "Load address: $1000", "Play address: $1003",
          "Songs:        44", "Start song:   2", "load address field is $2000",
          "only its low byte counts: 44", "50.00 play calls a second"}) {
        EXPECT_NE(r.out.find(says), std::string::npos) << says << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find("C64 machine"), std::string::npos) << r.out;
}

// An RSID file, and a PSID file without a play routine, run on the C64
// machine, and info says so.
TEST(Cli, InfoSaysWhenATuneRunsOnTheMachine) {
    TempDir dir;
    const struct {
        const char* magic;
        std::uint16_t play;
        const char* says;
    } cases[] = {{"RSID", 0, "an RSID tune"},
                 {"RSID", 0x1003, "an RSID tune"},
                 {"PSID", 0, "a PSID tune without a play routine"}};
    for (const auto& c : cases) {
        PsidBuilder b;
        b.magic = c.magic;
        b.play = c.play;
        const ProcessResult r = cli({"info", dir.write("machine.sid", b.bytes())});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("Runs on:      the C64 machine (PAL, 985248 Hz), NMOS 6510: " +
                             std::string(c.says)),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("Pacing:       the tune's own interrupts"), std::string::npos);
        EXPECT_EQ(r.out.find("the tune is silent"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("BASIC program"), std::string::npos) << r.out;
    }
    // An RSID tune flagged as a BASIC program: said to be unlikely to play.
    PsidBuilder b;
    b.magic = "RSID";
    b.play = 0;
    std::vector<std::uint8_t> bytes = b.bytes();
    bytes[0x77] = 0x02;  // flags: C64 BASIC
    const ProcessResult r = cli({"info", dir.write("basic.sid", bytes)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("BASIC program"), std::string::npos) << r.out;
}

TEST(Cli, InfoShowsLatin1TextsAsUtf8) {
    TempDir dir;
    std::vector<std::uint8_t> bytes = PsidBuilder{}.bytes();
    const char* name =
        "J\xF6rg H\xFC"
        "bner";
    std::fill(bytes.begin() + 0x36, bytes.begin() + 0x56, 0);
    std::copy(name, name + 11, bytes.begin() + 0x36);
    const ProcessResult r = cli({"info", dir.write("latin1.sid", bytes)});
    EXPECT_NE(r.out.find("Author:       J\xC3\xB6rg H\xC3\xBC"
                         "bner\n"),
              std::string::npos)
        << r.out;
}

// Every shared tune is heard: those with a play routine through its calls,
// the RSID tune on the C64 machine.
TEST(Cli, SharedTunesRenderAndAreHeard) {
    ZIRPEL_SKIP_WITHOUT_SHARED_TUNES();
    TempDir dir;
    for (const auto& tune : shared_tunes()) {
        SCOPED_TRACE(tune.filename().string());
        const std::string wav = dir.file("out.wav");
        const ProcessResult r = cli({"render", tune.string(), "-o", wav, "--seconds", "5"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::vector<std::uint8_t> b = read_file(wav);
        ASSERT_EQ(b.size(), 44u + 250 * 882 * 2);
        std::int64_t loud = 0;
        for (std::size_t i = 44; i < b.size(); i += 2)
            loud += std::abs(static_cast<std::int16_t>(le16(b, i))) > 500;
        EXPECT_GT(loud, 44100) << "less than a second of sound above the noise";
    }
}

}  // namespace
}  // namespace zirpel::test

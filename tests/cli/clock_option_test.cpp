// zirpel-cli's --clock: which clock plays and why (info), the tune's own
// clock from its header, the settings file's clock, the start-up state a
// tune finds, a dump's frames on the C64 machine, the chip model's pitch,
// and the default left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/psid_fixture.h"
#include "run_process.h"
#include "test_files.h"
#include "wav_reader.h"

namespace zirpel::test {
namespace {

ProcessResult cli(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    if (env.empty()) args.push_back("--no-config");
    return run_process(ZIRPEL_CLI, args, env);
}

// The header's flags byte (offset $77): bits 2-3 the clock (0 unknown, 1
// PAL, 2 NTSC, 3 both).
std::vector<std::uint8_t> with_clock_flag(const PsidBuilder& b, int clock) {
    std::vector<std::uint8_t> bytes = b.bytes();
    bytes[0x77] = static_cast<std::uint8_t>(clock << 2);
    return bytes;
}

TEST(ClockOption, InfoSaysWhichClockPlaysAndWhy) {
    TempDir dir;
    struct Case {
        const char* name;
        bool rsid;
        int flag;  // -1: a version 1 header, which has no flags
        std::vector<std::string> args;
        const char* text;
        const char* json;
    };
    const Case cases[] = {
        {"default", false, 2, {}, "NTSC clock, SID unknown (played here as PAL, 6581)", nullptr},
        {"default",
         false,
         2,
         {},
         "Clock:        PAL (--clock pal), 985248 Hz",
         R"("clock":{"plays":"PAL","why":"--clock pal","hz":985248})"},
        {"ntsc given",
         false,
         1,
         {"--clock", "ntsc"},
         "Clock:        NTSC (--clock ntsc), 1022727 Hz",
         R"("clock":{"plays":"NTSC","why":"--clock ntsc","hz":1022727})"},
        {"pal given",
         false,
         2,
         {"--clock", "pal"},
         "Clock:        PAL (--clock pal)",
         R"("plays":"PAL","why":"--clock pal")"},
        {"tune: unknown",
         false,
         0,
         {"--clock", "tune"},
         "Clock:        PAL (the tune's)",
         R"("plays":"PAL","why":"the tune's")"},
        {"tune: PAL",
         false,
         1,
         {"--clock", "tune"},
         "Clock:        PAL (the tune's)",
         R"("plays":"PAL","why":"the tune's")"},
        {"tune: NTSC",
         false,
         2,
         {"--clock", "tune"},
         "Clock:        NTSC (the tune's), 1022727 Hz",
         R"("plays":"NTSC","why":"the tune's","hz":1022727)"},
        {"tune: NTSC, made for",
         false,
         2,
         {"--clock", "tune"},
         "NTSC clock, SID unknown (played here as NTSC, 6581)",
         R"("clock":"NTSC")"},
        {"tune: both",
         false,
         3,
         {"--clock", "tune"},
         "Clock:        PAL (the tune's)",
         R"("plays":"PAL","why":"the tune's")"},
        {"tune: version 1",
         false,
         -1,
         {"--clock", "tune"},
         "Clock:        PAL (the tune's)",
         R"("plays":"PAL","why":"the tune's")"},
        {"machine, tune: NTSC",
         true,
         2,
         {"--clock", "tune"},
         "Runs on:      the C64 machine (NTSC, 1022727 Hz)",
         R"("plays":"NTSC")"},
        {"machine, default",
         true,
         2,
         {},
         "Runs on:      the C64 machine (PAL, 985248 Hz)",
         R"("plays":"PAL")"},
        // With the PSID format's pacing a subsong the vertical blank paces is
        // called once a frame of the clock's VIC-II: 17,095 cycles of
        // 1,022,727 Hz (59.83 a second, 737.14 samples) on NTSC, 19,656 of
        // 985,248 Hz (50.12, 879.81 samples) on PAL.
        {"psid pacing, NTSC",
         false,
         2,
         {"--clock", "ntsc", "--pacing", "psid"},
         "Pacing:       59.83 play calls a second (one per 737.14 samples)",
         R"("start_song_calls_per_second":59.82)"},
        {"psid pacing, PAL",
         false,
         2,
         {"--pacing", "psid"},
         "Pacing:       50.12 play calls a second (one per 879.81 samples)",
         R"("start_song_calls_per_second":50.12)"},
        {"own pacing, NTSC",
         false,
         2,
         {"--clock", "ntsc"},
         "Pacing:       50.00 play calls a second (one per 882.00 samples)",
         R"("start_song_calls_per_second":50.0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PsidBuilder b;
        if (c.rsid) {
            b.magic = "RSID";
            b.play = 0;
        }
        if (c.flag < 0) {
            b.version = 1;
            b.data_offset = 0x76;
        }
        const std::string file =
            dir.write("t.sid", c.flag < 0 ? b.bytes() : with_clock_flag(b, c.flag));
        std::vector<std::string> args = {"info", file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult text = cli(args);
        EXPECT_EQ(text.exit_code, 0) << text.err;
        EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;
        if (c.json == nullptr) continue;
        args.push_back("--json");
        const ProcessResult json = cli(args);
        EXPECT_EQ(json.exit_code, 0) << json.err;
        EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
    }
}

// The settings file's clock is every command's default; the option wins.
TEST(ClockOption, SettingsFileKeepsTheClock) {
    TempDir dir;
    const std::string file = dir.write("ntsc.sid", with_clock_flag(PsidBuilder{}, 2));
    std::filesystem::create_directories(dir.file("config/zirpel"));
    auto settings = [&dir](const std::string& text) {
        dir.write("config/zirpel/zirpel.conf", std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    settings("[General]\nclock=tune\n");
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.file("config")};
    const ProcessResult config = run_process(ZIRPEL_CLI, {"config"}, env);
    EXPECT_EQ(config.exit_code, 0) << config.err;
    EXPECT_NE(config.out.find("\nclock=tune\n"), std::string::npos) << config.out;
    const ProcessResult taken = run_process(ZIRPEL_CLI, {"info", file}, env);
    EXPECT_NE(taken.out.find("Clock:        NTSC (the tune's)"), std::string::npos) << taken.out;
    const ProcessResult wins = run_process(ZIRPEL_CLI, {"info", file, "--clock", "pal"}, env);
    EXPECT_NE(wins.out.find("Clock:        PAL (--clock pal)"), std::string::npos) << wins.out;
    settings("[General]\nclock=secam\n");
    const ProcessResult refused = run_process(ZIRPEL_CLI, {"info", file}, env);
    EXPECT_EQ(refused.exit_code, 0);
    EXPECT_NE(refused.err.find("'clock=secam' takes pal, ntsc or tune (line 2)"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.out.find("Clock:        PAL (--clock pal)"), std::string::npos);
}

TEST(ClockOption, BadClockIsAUsageError) {
    TempDir dir;
    const std::string file = dir.write("t.sid", PsidBuilder{}.bytes());
    const ProcessResult r = cli({"info", file, "--clock", "secam"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--clock"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("try 'zirpel-cli --help'"), std::string::npos) << r.err;
}

// The dump's lines: "K CYCLES REGS".
struct DumpLine {
    long k = 0, cycles = 0;
    std::string regs;
};

std::vector<DumpLine> dump_lines(const std::string& out) {
    std::vector<DumpLine> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        DumpLine d;
        fields >> d.k >> d.cycles >> d.regs;
        lines.push_back(d);
    }
    return lines;
}

// Init copies $02A6 (the KERNAL's PAL/NTSC byte), $00 and $01 into SID
// registers 0-2, which dump's init line shows: 01 2F 37 on a PAL machine,
// 00 2F 37 on an NTSC one, by routine calls from the start-up state and on
// the C64 machine.
TEST(ClockOption, StartUpStateIsTheClocksOnBothPaths) {
    TempDir dir;
    struct Case {
        const char* name;
        bool rsid;
        int flag;
        std::vector<std::string> args;
        const char* regs;
    };
    const Case cases[] = {
        {"calls, PAL", false, 2, {"--c64-startup"}, "012f37"},
        {"calls, NTSC", false, 1, {"--c64-startup", "--clock", "ntsc"}, "002f37"},
        {"calls, NTSC on the chips",
         false,
         1,
         {"--c64-startup", "--cpu", "nmos", "--clock", "ntsc"},
         "002f37"},
        {"calls, the tune's NTSC", false, 2, {"--c64-startup", "--clock", "tune"}, "002f37"},
        {"calls, the tune's both", false, 3, {"--c64-startup", "--clock", "tune"}, "012f37"},
        {"machine, PAL", true, 2, {}, "012f37"},
        {"machine, NTSC", true, 1, {"--clock", "ntsc"}, "002f37"},
        {"machine, the tune's NTSC", true, 2, {"--clock", "tune"}, "002f37"},
        {"machine, the tune's unknown", true, 0, {"--clock", "tune"}, "012f37"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PsidBuilder b;
        if (c.rsid) {
            b.magic = "RSID";
            b.play = 0;
        }
        b.data = {0xAD, 0xA6, 0x02, 0x8D, 0x00, 0xD4,  // LDA $02A6 STA $D400
                  0xA5, 0x00, 0x8D, 0x01, 0xD4,        // LDA $00 STA $D401
                  0xA5, 0x01, 0x8D, 0x02, 0xD4,        // LDA $01 STA $D402
                  0x60};
        const std::string file = dir.write("t.sid", with_clock_flag(b, c.flag));
        std::vector<std::string> args = {"dump", file, "--frames", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = cli(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::vector<DumpLine> lines = dump_lines(r.out);
        ASSERT_FALSE(lines.empty()) << r.out;
        EXPECT_EQ(lines[0].regs.substr(0, 6), c.regs) << r.out;
    }
}

// A tune on the machine whose init never returns and never idles (INX, JMP
// back) runs every cycle of every frame: each dump line after init's has
// the frame's cycles, 19,656 on PAL (312 lines of 63) and 17,095 on NTSC
// (263 of 65), to within the instruction that crosses its end.
TEST(ClockOption, DumpOnTheMachineGivesFramesOfTheClock) {
    TempDir dir;
    PsidBuilder b;
    b.magic = "RSID";
    b.play = 0;
    // $1000 LDA #$0B, STA $D011 (the display off: no bad line takes the
    // processor's cycles), $1005 INX, JMP $1005.
    b.data = {0xA9, 0x0B, 0x8D, 0x11, 0xD0, 0xE8, 0x4C, 0x05, 0x10};
    const std::string file = dir.write("busy.sid", with_clock_flag(b, 2));
    struct Case {
        std::vector<std::string> args;
        const char* legend;
        long frame;
    };
    const Case cases[] = {
        {{}, "1.. PAL frames of 19656 cycles from raster line 0", 19656},
        {{"--clock", "ntsc"}, "1.. NTSC frames of 17095 cycles from raster line 0", 17095},
        {{"--clock", "tune"}, "1.. NTSC frames of 17095 cycles from raster line 0", 17095},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        std::vector<std::string> args = {"dump", file, "--frames", "100"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = cli(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find(c.legend), std::string::npos) << r.out;
        const std::vector<DumpLine> lines = dump_lines(r.out);
        ASSERT_EQ(lines.size(), 101u);
        long total = 0;
        for (std::size_t k = 1; k < lines.size(); ++k) {
            EXPECT_NEAR(lines[k].cycles, c.frame, 5) << k;
            total += lines[k].cycles;
        }
        EXPECT_NEAR(total, 100 * c.frame, 5);
    }
}

// The frequency of a wave from its rising crossings of its mean, over the
// samples from `from` on; a crossing counts once the wave has been below a
// quarter of its swing under the mean, so that the steps near the mean do
// not count twice.
double measured_frequency(const std::vector<std::int16_t>& s, std::size_t from) {
    double mean = 0, low = 0, high = 0;
    for (std::size_t i = from; i < s.size(); ++i) mean += s[i];
    mean /= static_cast<double>(s.size() - from);
    for (std::size_t i = from; i < s.size(); ++i) {
        low = std::min(low, s[i] - mean);
        high = std::max(high, s[i] - mean);
    }
    const double armed_below = low / 2;
    double first = -1, last = -1;
    long crossings = 0;
    bool armed = false;
    for (std::size_t i = from + 1; i < s.size(); ++i) {
        const double a = s[i - 1] - mean, b = s[i] - mean;
        if (b < armed_below) armed = true;
        if (armed && a < 0 && b >= 0) {
            const double at = static_cast<double>(i - 1) + a / (a - b);
            if (first < 0) first = at;
            last = at;
            ++crossings;
            armed = false;
        }
    }
    if (crossings < 2 || high <= 0) return 0;
    return static_cast<double>(crossings - 1) * 44100.0 / (last - first);
}

// The chip model runs at the machine's clock: frequency register $1C32
// (7,218) gives f = 7,218 x clock / 2^24, 440.0 Hz on an NTSC machine and
// 423.9 Hz on a PAL one, as the datasheet's formula has it.
TEST(ClockOption, ChipModelsPitchFollowsTheClock) {
    TempDir dir;
    PsidBuilder b;
    b.play = 0x1020;
    b.data.assign(0x30, 0x60);
    const std::uint8_t init[] = {0xA9, 0x0F, 0x8D, 0x18, 0xD4,  // volume 15
                                 0xA9, 0xF0, 0x8D, 0x06, 0xD4,  // sustain 15
                                 0xA9, 0x32, 0x8D, 0x00, 0xD4,  // frequency $1C32
                                 0xA9, 0x1C, 0x8D, 0x01, 0xD4,  //
                                 0xA9, 0x11, 0x8D, 0x04, 0xD4,  // triangle, gate
                                 0x60};
    std::copy(std::begin(init), std::end(init), b.data.begin());
    const std::string file = dir.write("tri.sid", with_clock_flag(b, 2));
    struct Case {
        std::vector<std::string> args;
        double hz;
    };
    const Case cases[] = {
        {{"--clock", "ntsc"}, 440.0},
        {{"--clock", "tune"}, 440.0},
        {{"--clock", "pal"}, 423.9},
        {{}, 423.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        const std::string out = dir.file("tri.wav");
        std::vector<std::string> args = {"render", file,      "--sid", "6581", "--seconds",
                                         "2",      "--force", "-o",    out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = cli(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const WavContents wav = parse_wav(read_file(out));
        ASSERT_TRUE(wav.ok) << wav.problem;
        EXPECT_NEAR(measured_frequency(wav.samples, 22050), c.hz, 0.3);
    }
}

// The clock the default plays at, PAL, given or not, renders and dumps the
// same bytes; so does the tune's clock for a tune made for PAL.
TEST(ClockOption, PalGivenOrTakenFromATuneIsTheDefault) {
    TempDir dir;
    PsidBuilder psid;
    PsidBuilder rsid;
    rsid.magic = "RSID";
    rsid.play = 0;
    for (const PsidBuilder& b : {psid, rsid}) {
        SCOPED_TRACE(b.magic);
        const std::string file = dir.write("pal.sid", with_clock_flag(b, 1));
        for (const char* verb : {"render", "dump"}) {
            SCOPED_TRACE(verb);
            std::vector<std::string> common = {verb, file};
            if (std::string(verb) == "render") {
                common.insert(common.end(), {"--seconds", "1", "-o", "-"});
            }
            const ProcessResult plain = cli(common);
            ASSERT_EQ(plain.exit_code, 0) << plain.err;
            for (const char* choice : {"pal", "tune"}) {
                std::vector<std::string> args = common;
                args.insert(args.end(), {"--clock", choice});
                const ProcessResult r = cli(args);
                EXPECT_EQ(r.exit_code, 0) << r.err;
                EXPECT_TRUE(r.out == plain.out) << choice;
            }
        }
    }
}

}  // namespace
}  // namespace zirpel::test

// zirpel-cli's --pacing: the player's own reading of the speed field
// against the PSID format's, in what info says, in a tune's length and in
// its render, and the bad values.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "length/length_tunes.h"
#include "run_process.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

ProcessResult cli(const std::vector<std::string>& args) {
    return run_process(ZIRPEL_CLI, args);
}

// The looping tune (heard again from call 50 after 100 calls, so 149 calls
// long) with speed field 1, two subsongs.
std::vector<std::uint8_t> speed_one_tune() {
    std::vector<std::uint8_t> bytes = looping_tune(50, 100);
    bytes[0x0F] = 2;     // songs
    bytes[0x15] = 0x01;  // the speed field's lowest byte
    return bytes;
}

// "SUBSONG: 0:02.483 (...)" -> 2.483
double seconds_of(const std::string& line) {
    const std::size_t colon = line.find(": ", line.find("subsong"));
    const std::string t = line.substr(colon + 2);
    return std::stoi(t) * 60 + std::stod(t.substr(t.find(':') + 1));
}

TEST(PacingOption, InfoTellsHowTheSpeedFieldIsRead) {
    TempDir dir;
    const std::string tune = dir.write("s.sid", speed_one_tune());
    const std::string kNote = "--pacing psid plays it so.";

    const ProcessResult own = cli({"info", tune});
    ASSERT_EQ(own.exit_code, 0) << own.err;
    EXPECT_NE(own.out.find("Pacing:       100.00 play calls a second"), std::string::npos)
        << own.out;
    EXPECT_NE(own.out.find(kNote), std::string::npos) << own.out;

    const ProcessResult psid = cli({"info", tune, "--pacing", "psid"});
    ASSERT_EQ(psid.exit_code, 0) << psid.err;
    EXPECT_NE(psid.out.find("Pacing:       speed field $00000001 read bit by bit, as in the PSID "
                            "format:\n"
                            "              subsong 2: 50.12 play calls a second\n"
                            "              subsong 1: the CIA 1 timer A"),
              std::string::npos)
        << psid.out;
    EXPECT_NE(psid.out.find("start song after its init call: 60.00 play calls a second"),
              std::string::npos)
        << psid.out;
    EXPECT_EQ(psid.out.find(kNote), std::string::npos) << psid.out;

    // Speed field 0 is read alike either way: no note.
    std::vector<std::uint8_t> fifty = speed_one_tune();
    fifty[0x15] = 0;
    EXPECT_EQ(cli({"info", dir.write("f.sid", fifty)}).out.find(kNote), std::string::npos);

    const ProcessResult json = cli({"info", "--json", "--pacing", "psid", tune});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const auto j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["pacing"]["rule"], "psid");
    EXPECT_EQ(j["pacing"]["subsongs_cia_timer"], nlohmann::json::array({1}));
    EXPECT_EQ(j["pacing"]["subsongs_50hz"], nlohmann::json::array({2}));
    EXPECT_EQ(nlohmann::json::parse(cli({"info", "--json", tune}).out)["pacing"]["rule"], "zirpel");
}

// 149 play calls: 441 samples apart on the player's own reading, one per
// 0x4025 + 1 cycles of the 985248 Hz clock on the format's for subsong 1,
// one per VIC-II frame of 19,656 cycles for subsong 2.
TEST(PacingOption, LengthAndRenderFollowTheReading) {
    TempDir dir;
    const std::string tune = dir.write("s.sid", speed_one_tune());
    struct Case {
        std::vector<std::string> extra;
        double song1, song2;
    };
    const double cia = 2.4835;    // 149 x 16422 / 985248 s = 2.483515 s
    const double frame = 2.9726;  // 149 x 19656 / 985248 s = 2.972600 s
    for (const Case& c : {Case{{}, 1.49, 1.49}, Case{{"--pacing", "zirpel"}, 1.49, 1.49},
                          Case{{"--pacing", "psid"}, cia, frame}}) {
        SCOPED_TRACE(c.extra.empty() ? "default" : c.extra.back());
        std::vector<std::string> args = {"length", tune, "--all-songs"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProcessResult r = cli(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string second = r.out.substr(r.out.find('\n') + 1);
        EXPECT_NEAR(seconds_of(r.out), c.song1, 0.001) << r.out;
        EXPECT_NEAR(seconds_of(second), c.song2, 0.001) << r.out;

        // The render to the length: whole 20 ms blocks, the last one taken
        // whole.
        const std::string wav = dir.file("s.wav");
        args = {"render", tune, "-o", wav, "--seconds", "length", "--force"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProcessResult render = cli(args);
        ASSERT_EQ(render.exit_code, 0) << render.err;
        const double rendered = (read_file(wav).size() - 44) / 2 / 44100.0;
        EXPECT_GE(rendered, c.song1 - 1e-9);
        EXPECT_LT(rendered, c.song1 + 0.02);
    }
}

TEST(PacingOption, BadValuesAreUsageErrors) {
    TempDir dir;
    const std::string tune = dir.write("s.sid", speed_one_tune());
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"info", tune, "--pacing"}, "--pacing needs zirpel or psid"},
        {{"length", tune, "--pacing", "cia"}, "--pacing takes zirpel or psid, not 'cia'"},
        {{"render", tune, "-o", dir.file("x.wav"), "--pacing", "PSID"},
         "--pacing takes zirpel or psid, not 'PSID'"},
        // A dump lists routine calls, not when they come.
        {{"dump", tune, "--pacing", "psid"}, "unknown option '--pacing' for 'dump'"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = cli(c.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.wav")));
    }
}

}  // namespace
}  // namespace zirpel::test

// Tunes with two and three SIDs through zirpel-cli: the header's addresses
// as info names them (good and bad), each SID its own chip with --mode c64
// or --every-sid's parts, stereo renders whose channels carry their SIDs, on
// the player's synthesiser and the chip model, by routine calls and on the
// C64 machine, and dump's columns of every SID.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/multi_sid_fixture.h"
#include "run_process.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

using nlohmann::json;

ProcessResult cli(const std::vector<std::string>& args) {
    return run_process(ZIRPEL_CLI, args);
}

const std::vector<SidVoiceOfOurOwn> kThree = {
    {0xD400, kFreqOne}, {0xD420, kFreqTwo}, {0xD440, kFreqThree}};

// The header's second and third SID bytes as info --json lists the SIDs:
// a bad byte names no SID and is named in a note as ignored, the file still
// plays.
TEST(MultiSidInfo, TheHeadersAddressesGoodAndBad) {
    TempDir dir;
    struct Case {
        std::uint8_t second, third;
        std::uint16_t flags;
        std::vector<std::uint16_t> addresses;
        std::vector<const char*> models;
        const char* note;  // in the notes, or null for none about SIDs
    };
    const Case cases[] = {
        {0x00, 0x00, 0x0014, {0xD400}, {"6581"}, nullptr},
        {0x42, 0x00, 0x0094, {0xD400, 0xD420}, {"6581", "8580"}, nullptr},
        {0x42, 0x44, 0x0254, {0xD400, 0xD420, 0xD440}, {"6581", "6581", "8580"}, nullptr},
        {0x50, 0x00, 0x0024, {0xD400, 0xD500}, {"8580", "8580"}, nullptr},
        {0xE0, 0x00, 0x0014, {0xD400, 0xDE00}, {"6581", "6581"}, nullptr},
        {0x7E, 0xFE, 0x0014, {0xD400, 0xD7E0, 0xDFE0}, {"6581", "6581", "6581"}, nullptr},
        {0x40, 0x00, 0x0014, {0xD400}, {"6581"}, "second SID's address byte is $40"},
        {0x43, 0x00, 0x0014, {0xD400}, {"6581"}, "second SID's address byte is $43"},
        {0x80,
         0x42,
         0x0014,
         {0xD400, 0xD420},
         {"6581", "6581"},
         "second SID's address byte is $80"},
        {0x42, 0xFF, 0x0014, {0xD400, 0xD420}, {"6581", "6581"}, "third SID's address byte is $ff"},
        {0x42, 0x42, 0x0014, {0xD400, 0xD420}, {"6581", "6581"}, "names the second SID's address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.second} << " " << int{c.third});
        const std::string tune =
            dir.write("t.sid", multi_sid_tune({{0xD400, kFreqOne}}, c.second, c.third, c.flags));
        const ProcessResult r = cli({"info", tune, "--json", "--no-config", "--mode", "c64"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const json j = json::parse(r.out);
        ASSERT_EQ(j["sids"].size(), c.addresses.size()) << r.out;
        for (std::size_t n = 0; n < c.addresses.size(); ++n) {
            EXPECT_EQ(j["sids"][n]["address"], c.addresses[n]);
            EXPECT_EQ(j["sids"][n]["model"], c.models[n]);
            EXPECT_EQ(j["sids"][n]["plays"], true);
            EXPECT_EQ(j["sids"][n]["played_as"], c.models[n]);
        }
        std::string notes;
        for (const auto& n : j["notes"]) notes += n.get<std::string>() + "\n";
        if (c.note != nullptr) {
            EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
            EXPECT_NE(notes.find("ignored"), std::string::npos) << notes;
        } else {
            EXPECT_EQ(notes.find("SID's address byte"), std::string::npos) << notes;
        }
    }
}

// Without every SID only the first plays, and info says so; the text lists
// each SID in a line of its own.
TEST(MultiSidInfo, WhichPlayAndTheTextsLines) {
    TempDir dir;
    const std::string tune = dir.write("three.sid", multi_sid_tune(kThree, 0x42, 0x44, 0x0094));
    const ProcessResult own = cli({"info", tune, "--json", "--no-config"});
    ASSERT_EQ(own.exit_code, 0) << own.err;
    const json j = json::parse(own.out);
    ASSERT_EQ(j["sids"].size(), 3u);
    EXPECT_EQ(j["sids"][0]["plays"], true);
    EXPECT_EQ(j["sids"][0]["played_as"], "zirpel");
    EXPECT_EQ(j["sids"][1]["plays"], false);
    EXPECT_EQ(j["sids"][2]["plays"], false);
    EXPECT_NE(own.out.find("--mode c64 plays each"), std::string::npos) << own.out;

    const ProcessResult text = cli({"info", tune, "--no-config", "--mode", "c64"});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_NE(text.out.find("SID 1:        $d400, made for 6581, played as 6581\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("SID 2:        $d420, made for 8580, played as 8580\n"),
              std::string::npos);
    EXPECT_NE(text.out.find("SID 3:        $d440, made for 6581, played as 6581\n"),
              std::string::npos);
    const ProcessResult synth =
        cli({"info", tune, "--no-config", "--mode", "c64", "--sid", "zirpel"});
    EXPECT_NE(synth.out.find("SID 2:        $d420, made for 8580, played as zirpel\n"),
              std::string::npos)
        << synth.out;
    // One SID: no list in the text, as before.
    const std::string one = dir.write("one.sid", multi_sid_tune({{0xD400, kFreqOne}}, 0, 0));
    EXPECT_EQ(cli({"info", one, "--no-config", "--mode", "c64"}).out.find("SID 1:"),
              std::string::npos);
}

}  // namespace
}  // namespace zirpel::test

// zirpel-cli's --sid: which synthesiser plays, what info says of it, the
// tune's own model read from its header, and the bad values.
#include <gtest/gtest.h>

#include "engine/psid_fixture.h"
#include "run_process.h"
#include "test_files.h"
#include "wav_reader.h"

namespace zirpel::test {
namespace {

ProcessResult cli(const std::vector<std::string>& args) {
    return run_process(ZIRPEL_CLI, args);
}

// A sawtooth at full volume, its header naming SID model `model` (flags bits
// 4-5: 0 unknown, 1 6581, 2 8580, 3 both).
std::vector<std::uint8_t> sawtooth_tune(int model) {
    PsidBuilder b;
    b.init = 0x1000;
    b.play = 0x1020;
    b.data.assign(0x30, 0x60);
    const std::uint8_t init[] = {0xA9, 0x0F, 0x8D, 0x18, 0xD4,  // LDA #$0F, STA $D418
                                 0xA9, 0xF0, 0x8D, 0x06, 0xD4,  // LDA #$F0, STA $D406
                                 0xA9, 0x10, 0x8D, 0x01, 0xD4,  // LDA #$10, STA $D401
                                 0xA9, 0x21, 0x8D, 0x04, 0xD4,  // LDA #$21, STA $D404
                                 0x60};
    std::copy(std::begin(init), std::end(init), b.data.begin());
    std::vector<std::uint8_t> bytes = b.bytes();
    bytes[0x77] = static_cast<std::uint8_t>(model << 4);
    return bytes;
}

TEST(SidOption, InfoSaysWhichChipPlays) {
    TempDir dir;
    struct Case {
        int model;
        std::vector<std::string> args;
        const char* text;
        const char* json;
    };
    const Case cases[] = {
        {1, {}, "SID:          zirpel (the player's own synthesiser)", "\"sid\":\"zirpel\""},
        {1, {"--sid", "zirpel"}, "SID:          zirpel", "\"sid\":\"zirpel\""},
        {2,
         {"--sid", "6581"},
         "SID:          6581 (the SID chip model as a 6581)",
         "\"sid\":\"6581\""},
        {1,
         {"--sid", "8580"},
         "SID:          8580 (the SID chip model as an 8580)",
         "\"sid\":\"8580\""},
        {0, {"--sid", "tune"}, "SID:          6581", "\"sid\":\"6581\""},
        {1, {"--sid", "tune"}, "SID:          6581", "\"sid\":\"6581\""},
        {2, {"--sid", "tune"}, "SID:          8580", "\"sid\":\"8580\""},
        {3, {"--sid", "tune"}, "SID:          6581", "\"sid\":\"6581\""},
    };
    for (const Case& c : cases) {
        const std::string file =
            dir.write("m" + std::to_string(c.model) + ".sid", sawtooth_tune(c.model));
        std::vector<std::string> args = {"info", file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.model);
        const ProcessResult text = cli(args);
        EXPECT_EQ(text.exit_code, 0) << text.err;
        EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;
        args.push_back("--json");
        const ProcessResult json = cli(args);
        EXPECT_EQ(json.exit_code, 0) << json.err;
        EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
    }
}

// Each chip renders its own samples, the same on every run, and none the
// player's synthesiser's.
TEST(SidOption, EachChoiceRendersItsOwnSamplesTheSameEachTime) {
    TempDir dir;
    const std::string file = dir.write("saw.sid", sawtooth_tune(2));
    auto render = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> args = {"render", file, "--seconds", "1", "-o", dir.file(name)};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return parse_wav(read_file(dir.file(name))).samples;
    };
    const auto synth = render("z.wav", {});
    const auto old_chip = render("a.wav", {"--sid", "6581"});
    const auto new_chip = render("b.wav", {"--sid", "8580"});
    const auto named = render("t.wav", {"--sid", "tune"});
    const auto again = render("a2.wav", {"--sid", "6581"});
    ASSERT_EQ(old_chip.size(), 44100u);
    EXPECT_NE(old_chip, synth);
    EXPECT_NE(old_chip, new_chip);
    EXPECT_EQ(named, new_chip);  // the header names the 8580
    EXPECT_EQ(again, old_chip);
}

TEST(SidOption, ABadValueIsAUsageError) {
    TempDir dir;
    const std::string file = dir.write("saw.sid", sawtooth_tune(1));
    for (const char* bad : {"6582", "", "8580x", "TUNE"}) {
        SCOPED_TRACE(bad);
        const ProcessResult r = cli({"render", file, "--sid", bad});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find("try 'zirpel-cli --help'"), std::string::npos) << r.err;
    }
    const ProcessResult dump = cli({"dump", file, "--sid", "6581"});
    EXPECT_EQ(dump.exit_code, 2) << dump.err;
}

}  // namespace
}  // namespace zirpel::test

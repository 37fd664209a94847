// Golden results: the exact bytes of zirpel-cli's renders and register
// dumps for the demo tune and a few real tunes (50 Hz, 100 Hz and
// CIA-paced ones). Any change to the engine that moves one sample or one
// register write shows up here. The dumps are hashed without their `#`
// comment lines, which name the file and the settings.
#include <gtest/gtest.h>

#include <sstream>

#include "run_process.h"
#include "sha256.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

struct GoldenCase {
    const char* name;
    const char* tune;  // a file of ../shared/tunes, or "demo"
    const char* command;
    std::vector<std::string> args;
    const char* sha256;
};

std::string tune_path(const std::string& tune) {
    if (tune == "demo") return ZIRPEL_DEMO_SID;
    const auto dir = shared_tunes_dir();
    return dir.empty() ? std::string() : (dir / tune).string();
}

std::string without_comments(const std::string& text) {
    std::istringstream in(text);
    std::string line, kept;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#') continue;
        kept += line + '\n';
    }
    return kept;
}

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, OutputBytesAreUnchanged) {
    const GoldenCase& c = GetParam();
    const std::string path = tune_path(c.tune);
    if (path.empty()) GTEST_SKIP() << "../shared/tunes is absent: " << c.tune << " is skipped";
    TempDir dir;
    std::vector<std::string> args = {c.command, path};
    const std::string wav = dir.file("out.wav");
    if (std::string(c.command) == "render") {
        args.push_back("-o");
        args.push_back(wav);
    }
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = run_process(ZIRPEL_CLI, args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string bytes;
    if (std::string(c.command) == "render") {
        const std::vector<std::uint8_t> data = read_file(wav);
        bytes.assign(data.begin(), data.end());
    } else {
        bytes = without_comments(r.out);
    }
    EXPECT_EQ(sha256_hex(bytes), c.sha256) << c.name;
}

// clang-format off
const GoldenCase kCases[] = {
    {"demo_render", "demo", "render", {},
     "f641978d458547119885ed3f001259c8fb9d7e335d3c7d9e883a8f33a07c7b7e"},
    {"demo_dump", "demo", "dump", {},
     "f8843e1243980636987c995e7b07047c9fc1a8b8fe24a1481dda0a40bd906ca4"},
    {"wizball1_render", "Galway_Martin__Wizball.sid", "render", {"--seconds", "30"},
     "a784e81c2d8a2d6143b5e192300f11475bd748783bee1057758e44cc7323b00d"},
    {"wizball1_dump", "Galway_Martin__Wizball.sid", "dump", {},
     "e08c08d8393241afff6adc43b35733b016756950d11a52636781d7c5b37098fd"},
    {"wizball6_render", "Galway_Martin__Wizball.sid", "render", {"--song", "6", "--seconds", "20"},
     "7b1584e83deb69a3cd88b58de87f0cc8dfde885dd515ec903529b0ed899bd01b"},
    {"wizball6_dump", "Galway_Martin__Wizball.sid", "dump", {"--song", "6"},
     "32dc4467b6672bd2df3149b508d74c4860e3ac79c78febec19c2f4e32cb75cb3"},
    {"atmosphere_render", "Gray_Matt__Atmosphere.sid", "render", {},
     "3f17f4f45a990b8dab1393751e03e14ecc4d860f77ac1f887f3a7279811e14bb"},
    {"atmosphere_dump", "Gray_Matt__Atmosphere.sid", "dump", {},
     "49fcf647408df153d5538b598f5651de2e33f1d4d2e61181ba0141d1680401cb"},
    {"action_biker2_render", "Hubbard_Rob__Action_Biker.sid", "render", {"--song", "2"},
     "2dc7763e7cfca334bd674e16354d1f034cbdf7bfb1c47bbc8b8e445422c60c61"},
    {"action_biker2_dump", "Hubbard_Rob__Action_Biker.sid", "dump", {"--song", "2"},
     "7200ff71f4ec410b4880a9f5f5a90d8b3fbbd96bfa89e08c0ed1b4df3a818bca"},
    {"comic_bakery_render", "Galway_Martin__Comic_Bakery.sid", "render", {},
     "b10d7f204a528bc77f3c4a3cc822c56302108a1e7b37d595c05735f8615262da"},
    // On the C64 machine: the start-up volume of 15 shows until the tune writes $D418.
    {"byte_bite_dump", "Fun_Fun__Byte_Bite_RSID.sid", "dump", {"--frames", "100"},
     "d94ceed1d6e53bda056a19431ca10495b3ce654cedd63dd05b882f4cff2b405a"},
    {"airwolf_render", "deenen__Airwolf.sid", "render", {"--seconds", "15"},
     "27e484afac5bed81041c17a6be890c46ecd2e501f2021919ec4785e524cfc74e"},
    {"rasterline_dump", "LFT__Air_on_a_Rasterline.sid", "dump", {},
     "a189586e26fc41e467ba862d6e710e5e433cedc0105aac98591d4a405a03a2a4"},
    // The SID chip model (--sid): by routine calls on either 6510, and on the
    // C64 machine.
    {"demo_chip6581_render", "demo", "render", {"--sid", "6581"},
     "25436416641ca1c4b651c8dd92a43d677c54f14ba953c59000939b88a76ecc40"},
    {"demo_chip8580_nmos_render", "demo", "render", {"--sid", "8580", "--cpu", "nmos"},
     "81966991011a1211c3ee08444f37eac427b70d45b9269ef7a2bbf34210abe585"},
    {"byte_bite_chip6581_render", "Fun_Fun__Byte_Bite_RSID.sid", "render", {"--sid", "6581", "--seconds", "5"},
     "4c9835af83e759790148de3141d0709972d561e048c3e5a66f70705fc4adba79"},
    {"wizball1_chip_render", "Galway_Martin__Wizball.sid", "render",
     {"--sid", "tune", "--cpu", "nmos", "--pacing", "psid", "--seconds", "5"},
     "73c9889b64bf4bf56f0ab64cf6809911fb54516a5922fdc9cd3d0248486f444a"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Tunes, Golden, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zirpel::test

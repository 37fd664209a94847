// zirpel-cli's --mode: one switch over the processor, the pacing, the SID
// chip, every SID and the start-up state, and the settings' own options over it
// in any order, as info --json reports them and as a render plays them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/psid_fixture.h"
#include "run_process.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

using nlohmann::json;

ProcessResult cli(const std::vector<std::string>& args) {
    return run_process(ZIRPEL_CLI, args);
}

TEST(ModeOption, TheModeSetsEverySettingAndEachOwnOptionWinsInAnyOrder) {
    TempDir dir;
    PsidBuilder b;
    b.speed = 1;  // speed byte 1: 100 calls a second by the player's reading, 60 by the format's
    const std::string tune = dir.write("tune.sid", b.bytes());
    struct Case {
        std::vector<std::string> options;
        const char* processor;
        const char* pacing;
        const char* sid;
        bool startup;
    };
    const Case cases[] = {
        {{}, "zirpel", "zirpel", "zirpel", false},
        {{"--mode", "zirpel"}, "zirpel", "zirpel", "zirpel", false},
        {{"--mode", "c64"}, "nmos", "psid", "6581", true},
        {{"--mode", "c64", "--cpu", "zirpel"}, "zirpel", "psid", "6581", true},
        {{"--cpu", "zirpel", "--mode", "c64"}, "zirpel", "psid", "6581", true},
        {{"--pacing", "zirpel", "--mode", "c64"}, "nmos", "zirpel", "6581", true},
        {{"--mode", "c64", "--sid", "zirpel"}, "nmos", "psid", "zirpel", true},
        {{"--sid", "8580", "--mode", "c64"}, "nmos", "psid", "8580", true},
        {{"--cpu", "nmos", "--mode", "zirpel"}, "nmos", "zirpel", "zirpel", false},
        {{"--c64-startup", "--mode", "zirpel"}, "zirpel", "zirpel", "zirpel", true},
        {{"--mode", "c64", "--mode", "zirpel"}, "zirpel", "zirpel", "zirpel", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> args = {"info", tune, "--json", "--no-config"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = cli(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const json j = json::parse(r.out);
        EXPECT_EQ(j["processor"], c.processor);
        EXPECT_EQ(j["pacing"]["rule"], c.pacing);
        EXPECT_EQ(j["sid"], c.sid);
        EXPECT_EQ(j["c64_startup"], c.startup);
    }
}

// A render with --mode c64 is the render of its settings given one by one; a
// bad word is a usage error on every command that takes it.
TEST(ModeOption, ARenderInTheModeIsTheRenderOfItsSettingsOneByOne) {
    TempDir dir;
    const std::string tune = dir.write("tune.sid", PsidBuilder{}.bytes());
    auto render = [&](const std::string& name, std::vector<std::string> options) {
        std::vector<std::string> args = {"render",      tune,        "-o", dir.file(name),
                                         "--no-config", "--seconds", "1"};
        args.insert(args.end(), options.begin(), options.end());
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return read_file(dir.file(name));
    };
    const auto mode = render("mode.wav", {"--mode", "c64"});
    EXPECT_EQ(mode, render("one-by-one.wav", {"--cpu", "nmos", "--pacing", "psid", "--sid", "tune",
                                              "--c64-startup"}));
    EXPECT_NE(mode, render("own.wav", {}));
    EXPECT_EQ(render("own2.wav", {"--mode", "zirpel"}), render("own3.wav", {}));
    for (const char* verb : {"info", "render", "dump", "play", "length"}) {
        SCOPED_TRACE(verb);
        const ProcessResult r = cli({verb, tune, "--mode", "c128"});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find("--mode"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace zirpel::test

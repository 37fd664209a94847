// zirpel-cli's --cpu: which 6510 runs the tune, what info and dump say
// about it, and the bad values.
#include <gtest/gtest.h>

#include "cli/sax_tune.h"
#include "engine/psid_fixture.h"
#include "run_process.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

ProcessResult cli(const std::vector<std::string>& args) {
    return run_process(ZIRPEL_CLI, args);
}

// The tune of sax_tune() at volume 5; play counts its calls.
std::vector<std::uint8_t> undocumented_tune() {
    PsidBuilder b = sax_tune(0x05);
    const std::uint8_t play[] = {0xEE, 0x01, 0x04, 0x60};  // INC $0401, RTS
    std::copy(std::begin(play), std::end(play), b.data.begin() + 0x20);
    return b.bytes();
}

std::vector<std::uint8_t> documented_tune() {
    PsidBuilder b;
    b.init = 0x1000;
    b.play = 0x1003;
    b.data = {0xA9, 0x0F, 0x60, 0xEE, 0x00, 0x04, 0x60};  // LDA #$0F; RTS / INC $0400; RTS
    return b.bytes();
}

TEST(CpuOption, InfoNamesTheProcessorAndNotesUndocumentedOpcodes) {
    TempDir dir;
    const std::string undoc = dir.write("u.sid", undocumented_tune());
    const std::string plain = dir.write("p.sid", documented_tune());
    const std::string kNote = "plays differently from a real 6510; try --cpu nmos";
    struct Case {
        std::vector<std::string> args;
        const char* processor;
        bool note;
    };
    const Case cases[] = {
        {{"info", undoc}, "Processor:    zirpel (the player's own 6510)", true},
        {{"info", undoc, "--cpu", "zirpel"}, "Processor:    zirpel (the player's own 6510)", true},
        {{"info", undoc, "--cpu", "nmos"}, "Processor:    nmos (an accurate NMOS 6510)", false},
        {{"info", "--cpu", "nmos", plain}, "Processor:    nmos (an accurate NMOS 6510)", false},
        {{"info", plain}, "Processor:    zirpel (the player's own 6510)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ProcessResult r = cli(c.args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find(c.processor), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(kNote) != std::string::npos, c.note) << r.out;
    }
}

TEST(CpuOption, DumpStatesTheProcessorAndRunsOnIt) {
    TempDir dir;
    const std::string tune = dir.write("u.sid", undocumented_tune());
    const ProcessResult zirpel = cli({"dump", tune, "--frames", "2"});
    const ProcessResult nmos = cli({"dump", tune, "--frames", "2", "--cpu", "nmos"});
    ASSERT_EQ(zirpel.exit_code, 0) << zirpel.err;
    ASSERT_EQ(nmos.exit_code, 0) << nmos.err;
    EXPECT_TRUE(zirpel.out.substr(0, zirpel.out.find('\n')).ends_with(", 6510: zirpel"))
        << zirpel.out;
    EXPECT_TRUE(nmos.out.substr(0, nmos.out.find('\n')).ends_with(", 6510: nmos")) << nmos.out;
    // Register 24 after init: 5 on the chip; the player's 6510 never gets to
    // the STX.
    const std::string nmos_init = nmos.out.substr(nmos.out.find("\n0 ") + 1);
    const std::string zirpel_init = zirpel.out.substr(zirpel.out.find("\n0 ") + 1);
    const auto regs = [](const std::string& line) {
        const std::string first = line.substr(0, line.find('\n'));
        return first.substr(first.rfind(' ') + 1);
    };
    EXPECT_EQ(regs(nmos_init).substr(48, 2), "05") << nmos.out;
    EXPECT_EQ(regs(zirpel_init).substr(48, 2), "00") << zirpel.out;
}

TEST(CpuOption, BadValuesAreUsageErrors) {
    TempDir dir;
    const std::string tune = dir.write("u.sid", undocumented_tune());
    for (const auto& args :
         {std::vector<std::string>{"info", tune, "--cpu"},
          std::vector<std::string>{"info", tune, "--cpu", "6502"},
          std::vector<std::string>{"render", tune, "-o", dir.file("x.wav"), "--cpu", "NMOS"}}) {
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find("--cpu"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.wav")));
    }
}

// The same render on each processor: silence on the player's 6510, the
// sawtooth on the chip.
TEST(CpuOption, RenderRunsOnTheChosenProcessor) {
    TempDir dir;
    const std::string tune = dir.write("u.sid", undocumented_tune());
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav");
    ASSERT_EQ(cli({"render", tune, "-o", a, "--seconds", "1"}).exit_code, 0);
    ASSERT_EQ(cli({"render", tune, "-o", b, "--seconds", "1", "--cpu", "nmos"}).exit_code, 0);
    const auto silent = read_file(a), sounding = read_file(b);
    ASSERT_EQ(silent.size(), sounding.size());
    EXPECT_NE(silent, sounding);
}

}  // namespace
}  // namespace zirpel::test

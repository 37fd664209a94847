// The start-up state's BASIC pointers to the program's end: a C64 that has
// loaded a tune and run it holds the address after the tune's last byte in
// VARTAB ($2D/$2E), ARYTAB ($2F/$30) and STREND ($31/$32). A tune of our own
// copies the six bytes into the SID's first six registers in its init, and
// zirpel-cli dump shows them: by routine calls with the start-up state, on
// the C64 machine, and never on the player's own path, whose zero page stays
// as the load leaves it.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/psid_fixture.h"
#include "run_process.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

// The first six registers of dump's line 0, init's, as 12 hex digits.
std::string init_registers(const std::string& dump) {
    std::istringstream lines(dump);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string k, cycles, regs;
        fields >> k >> cycles >> regs;
        if (k == "0" && regs.size() >= 12) return regs.substr(0, 12);
    }
    return "no init line in: " + dump;
}

TEST(StartupProgramEnd, BasicsPointersHoldTheAddressAfterTheLoadedTune) {
    // LDX #5; loop: LDA $2D,X; STA $D400,X; DEX; BPL loop; RTS (the play
    // routine is the RTS).
    const std::vector<std::uint8_t> code = {0xA2, 0x05, 0xB5, 0x2D, 0x9D, 0x00,
                                            0xD4, 0xCA, 0x10, 0xF8, 0x60};
    struct Case {
        const char* name;
        std::uint16_t load;
        std::size_t size;  // bytes of data, the code first
        bool on_machine;   // play address 0: the tune runs on the C64 machine
        std::vector<std::string> options;
        const char* want;  // $D400-$D405 after init
    };
    const Case cases[] = {
        // $1000 + $0123 bytes: the last at $1122, the end $1123.
        {"calls, mode c64", 0x1000, 0x123, false, {"--mode", "c64"}, "231123112311"},
        {"calls, start-up state",
         0x1000,
         0x123,
         false,
         {"--cpu", "nmos", "--c64-startup"},
         "231123112311"},
        {"calls, no start-up state", 0x1000, 0x123, false, {"--cpu", "nmos"}, "000000000000"},
        {"the player's own way", 0x1000, 0x123, false, {}, "000000000000"},
        {"machine", 0x1000, 0x123, true, {}, "231123112311"},
        // $C000 + $0E00 bytes: the end $CE00, under the I/O block.
        {"calls, high", 0xC000, 0xE00, false, {"--mode", "c64"}, "00ce00ce00ce"},
        {"machine, high", 0xC000, 0xE00, true, {}, "00ce00ce00ce"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PsidBuilder b;
        b.load_address = c.load;
        b.init = c.load;
        b.play = c.on_machine ? 0 : static_cast<std::uint16_t>(c.load + code.size() - 1);
        b.songs = 1;
        b.start = 1;
        b.data = code;
        b.data.resize(c.size, 0xEA);
        const std::string tune = dir.write("tune.sid", b.bytes());
        std::vector<std::string> args = {"dump", tune, "--frames", "2", "--no-config"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = run_process(ZIRPEL_CLI, args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(init_registers(r.out), c.want);
    }
}

}  // namespace
}  // namespace zirpel::test

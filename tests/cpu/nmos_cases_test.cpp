// The accurate 6510 against the single-step cases of a real NMOS 6502 in
// ZIRPEL_SHARED_DIR/cpu-tests: one test per opcode file (1,000 cases each)
// plus the JMP ($xxFF) cases. A case sets the registers and the listed
// bytes, runs one instruction and compares every register, every listed
// byte and the cycle count; a write to a byte the case does not list fails
// it too.
//
// The bus sees every cycle, dummy reads included, and each case checks it:
// one access per cycle, at cycles 0, 1, 2 ... of the case's count, every
// address the processor touches listed by the case, and every listed
// address touched. (The cases list every address the instruction touches,
// and besides the three bytes from pc and the byte at the final pc, which
// an instruction need not touch.)
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cpu/nmos6510.h"

namespace zirpel::test {
namespace {

std::filesystem::path cases_dir() {
    const char* env = std::getenv("ZIRPEL_SHARED_DIR");
    std::filesystem::path dir = env ? std::filesystem::path(env) / "cpu-tests"
                                    : std::filesystem::path("../shared/cpu-tests");
    return std::filesystem::is_directory(dir) ? dir : std::filesystem::path();
}

std::vector<std::string> read_gzip_lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr) return lines;
    std::string text;
    char buf[1 << 16];
    int got = 0;
    while ((got = gzread(f, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(got));
    gzclose(f);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// 64 KiB that remembers which bytes were written, and every access with
// its cycle.
struct CaseBus {
    static constexpr bool kEveryBusCycle = true;
    struct Access {
        std::uint16_t address;
        std::int32_t cycle;
    };
    std::array<std::uint8_t, 65536> mem{};
    std::vector<std::uint16_t> written;
    std::vector<Access> accesses;
    std::uint8_t read(std::uint16_t address, std::int32_t cycle) {
        accesses.push_back({address, cycle});
        return mem[address];
    }
    void write(std::uint16_t address, std::uint8_t value, std::int32_t cycle) {
        mem[address] = value;
        written.push_back(address);
        accesses.push_back({address, cycle});
    }
};

bool is_jam(std::uint8_t opcode) {
    return (opcode & 0x0F) == 0x02 && opcode != 0x82 && opcode != 0xA2 && opcode != 0xC2 &&
           opcode != 0xE2;
}

// What is wrong with the bus cycles of a case, or nothing. `listed` holds
// the case's addresses; a JAM's cycles after its fetch are not modelled, so
// only its addresses are checked.
std::string bus_cycle_faults(const CaseBus& bus, const std::vector<bool>& listed,
                             const CpuRegisters& before, const CpuRegisters& after,
                             int want_cycles) {
    std::string why;
    char buf[120];
    const std::uint8_t opcode = bus.mem[before.pc];
    if (!is_jam(opcode)) {
        bool in_order = static_cast<int>(bus.accesses.size()) == want_cycles;
        for (std::size_t k = 0; in_order && k < bus.accesses.size(); ++k) {
            in_order = bus.accesses[k].cycle == static_cast<std::int32_t>(k);
        }
        if (!in_order) {
            why += "bus cycles";
            for (const CaseBus::Access& a : bus.accesses) {
                std::snprintf(buf, sizeof buf, " %d:$%04X", a.cycle, a.address);
                why += buf;
            }
            std::snprintf(buf, sizeof buf, ", want one at each of 0..%d; ", want_cycles - 1);
            why += buf;
        }
    }
    // The data's known errors: NOP abs lists no read of its address, the
    // abs,X NOPs no read of the right address after a page crossing.
    std::vector<std::uint16_t> unlisted_reads;
    const auto operand =
        static_cast<std::uint16_t>(bus.mem[static_cast<std::uint16_t>(before.pc + 1)] |
                                   (bus.mem[static_cast<std::uint16_t>(before.pc + 2)] << 8));
    if (opcode == 0x0C) unlisted_reads.push_back(operand);
    if ((opcode & 0x1F) == 0x1C && opcode != 0x9C && opcode != 0xBC) {
        unlisted_reads.push_back(static_cast<std::uint16_t>(operand + before.x));
    }
    std::vector<bool> touched(65536, false);
    for (const CaseBus::Access& a : bus.accesses) {
        touched[a.address] = true;
        const bool excused = std::find(unlisted_reads.begin(), unlisted_reads.end(), a.address) !=
                             unlisted_reads.end();
        if (!listed[a.address] && !excused) {
            std::snprintf(buf, sizeof buf, "touched unlisted $%04X at %d; ", a.address, a.cycle);
            why += buf;
        }
    }
    for (int address = 0; address < 65536; ++address) {
        const bool may_stay_untouched =
            address == before.pc || address == static_cast<std::uint16_t>(before.pc + 1) ||
            address == static_cast<std::uint16_t>(before.pc + 2) || address == after.pc;
        if (listed[address] && !touched[address] && !may_stay_untouched) {
            std::snprintf(buf, sizeof buf, "never touched listed $%04X; ", address);
            why += buf;
        }
    }
    return why;
}

CpuRegisters regs_of(const nlohmann::json& j) {
    CpuRegisters r{};
    r.pc = j["pc"].get<std::uint16_t>();
    r.s = j["s"].get<std::uint8_t>();
    r.a = j["a"].get<std::uint8_t>();
    r.x = j["x"].get<std::uint8_t>();
    r.y = j["y"].get<std::uint8_t>();
    r.p = j["p"].get<std::uint8_t>();
    return r;
}

// The data lists NOP abs ($0C) as 3 cycles and the abs,X NOPs without their
// page-crossing cycle; a real chip takes 4, and one more for a crossing.
int real_cycles(const nlohmann::json& c, const CpuRegisters& before, const CaseBus& bus) {
    const int listed = c["cycles"].get<int>();
    const std::uint8_t opcode = bus.mem[before.pc];
    if (opcode == 0x0C) return 4;
    switch (opcode) {
        case 0x1C:
        case 0x3C:
        case 0x5C:
        case 0x7C:
        case 0xDC:
        case 0xFC: {
            const auto base = static_cast<std::uint16_t>(
                bus.mem[static_cast<std::uint16_t>(before.pc + 1)] |
                (bus.mem[static_cast<std::uint16_t>(before.pc + 2)] << 8));
            const auto ea = static_cast<std::uint16_t>(base + before.x);
            return 4 + (((base ^ ea) & 0xFF00) != 0 ? 1 : 0);
        }
        default: return listed;
    }
}

struct FileResult {
    int cases = 0;
    int passed = 0;
};

int g_total_cases = 0;
int g_total_passed = 0;

// Runs every case of one file; reports the first few failures in full.
FileResult run_file(const std::filesystem::path& path) {
    FileResult result;
    CaseBus bus;
    int reported = 0;
    for (const std::string& line : read_gzip_lines(path)) {
        const nlohmann::json c = nlohmann::json::parse(line);
        const auto& init = c["initial"];
        const auto& fin = c["final"];
        for (const auto& cell : init["ram"]) {
            bus.mem[cell[0].get<std::uint16_t>()] = cell[1].get<std::uint8_t>();
        }
        bus.written.clear();
        bus.accesses.clear();
        CpuRegisters r = regs_of(init);
        const CpuRegisters before = r;
        const std::uint8_t opcode = bus.mem[before.pc];
        const int want_cycles = real_cycles(c, before, bus);
        const NmosStep st = nmos_step(r, bus);
        const CpuRegisters want = regs_of(fin);
        std::string why;
        char buf[160];
        if (r.pc != want.pc || r.s != want.s || r.a != want.a || r.x != want.x || r.y != want.y ||
            r.p != want.p) {
            std::snprintf(buf, sizeof buf,
                          "registers pc=%04X s=%02X a=%02X x=%02X y=%02X p=%02X, want pc=%04X "
                          "s=%02X a=%02X x=%02X y=%02X p=%02X; ",
                          r.pc, r.s, r.a, r.x, r.y, r.p, want.pc, want.s, want.a, want.x, want.y,
                          want.p);
            why += buf;
        }
        if (st.cycles != want_cycles) {
            std::snprintf(buf, sizeof buf, "cycles %d, want %d; ", st.cycles, want_cycles);
            why += buf;
        }
        std::vector<bool> listed(65536, false);
        for (const auto& cell : init["ram"]) listed[cell[0].get<std::uint16_t>()] = true;
        for (const auto& cell : fin["ram"]) {
            const auto address = cell[0].get<std::uint16_t>();
            listed[address] = true;
            const auto value = cell[1].get<std::uint8_t>();
            if (bus.mem[address] != value) {
                std::snprintf(buf, sizeof buf, "$%04X=%02X, want %02X; ", address, bus.mem[address],
                              value);
                why += buf;
            }
        }
        for (std::uint16_t address : bus.written) {
            if (!listed[address]) {
                std::snprintf(buf, sizeof buf, "wrote unlisted $%04X; ", address);
                why += buf;
            }
        }
        if (st.jammed != is_jam(opcode)) why += "jam flag wrong; ";
        why += bus_cycle_faults(bus, listed, before, r, want_cycles);
        ++result.cases;
        if (why.empty()) {
            ++result.passed;
        } else if (reported++ < 5) {
            ADD_FAILURE() << c["name"].get<std::string>() << ": " << why;
        }
        for (const auto& cell : init["ram"]) bus.mem[cell[0].get<std::uint16_t>()] = 0;
        for (const auto& cell : fin["ram"]) bus.mem[cell[0].get<std::uint16_t>()] = 0;
    }
    return result;
}

class NmosCases : public ::testing::TestWithParam<std::string> {};

TEST_P(NmosCases, EveryCasePasses) {
    const auto dir = cases_dir();
    if (dir.empty()) {
        GTEST_SKIP() << "../shared/cpu-tests is absent: the single-step cases are skipped";
    }
    const auto path = dir / (GetParam() + ".jsonl.gz");
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    const FileResult r = run_file(path);
    EXPECT_GT(r.cases, 0) << path;
    EXPECT_EQ(r.passed, r.cases) << GetParam();
    g_total_cases += r.cases;
    g_total_passed += r.passed;
    std::printf("%s: %d of %d cases pass\n", GetParam().c_str(), r.passed, r.cases);
}

std::vector<std::string> case_files() {
    std::vector<std::string> names;
    for (int op = 0; op < 256; ++op) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02x", op);
        names.emplace_back(buf);
    }
    names.emplace_back("6c-pointer-xxff");
    return names;
}

INSTANTIATE_TEST_SUITE_P(Opcodes, NmosCases, ::testing::ValuesIn(case_files()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             for (char& ch : n) {
                                 if (ch == '-') ch = '_';
                             }
                             return "op_" + n;
                         });

// Run as one process (ctest -R NmosCasesTotal or the binary alone), the
// total over every file.
class TotalPrinter : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        if (g_total_cases > 0) {
            std::printf("NMOS single-step cases: %d of %d pass\n", g_total_passed, g_total_cases);
        }
    }
};

const bool kRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TotalPrinter);
    return true;
}();

}  // namespace
}  // namespace zirpel::test

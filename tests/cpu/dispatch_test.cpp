// The two run loops of cpu/dispatch.h, the threaded one and the switch one,
// on the same programs, for both processors: after every instruction (and
// after runs of several within one loop call) the registers, the cycle and
// instruction counts, RAM and the SID writes must be the same. Both loops
// are in every build, whichever one the routine calls use.
#include "cpu/dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "recording_card.h"

namespace zirpel::test {
namespace {

// A machine whose SID writes are recorded in order, by a card on its door.
struct Side {
    Machine m{};
    RecordingCard card;
    explicit Side(const Machine& start) : m(start) { m.sid.card = &card; }
};

template <class Core>
std::string differences(const Side& t, const Core& tc, const Side& s, const Core& sc) {
    std::string why;
    auto field = [&why](const char* name, long long a, long long b) {
        if (a != b) {
            why += std::string(name) + " " + std::to_string(a) + " against " + std::to_string(b) +
                   "; ";
        }
    };
    field("pc", tc.pc, sc.pc);
    field("a", tc.a, sc.a);
    field("x", tc.x, sc.x);
    field("y", tc.y, sc.y);
    field("s", tc.s, sc.s);
    field("p", tc.get_p(), sc.get_p());
    field("cycles", tc.total, sc.total);
    field("steps", tc.steps, sc.steps);
    field("jammed", tc.jammed, sc.jammed);
    field("skipped", tc.skipped, sc.skipped);
    field("skip count", t.m.undocumented_skipped, s.m.undocumented_skipped);
    if (std::memcmp(t.m.ram.bytes, s.m.ram.bytes, sizeof t.m.ram.bytes) != 0) {
        for (std::size_t i = 0; i < sizeof t.m.ram.bytes; ++i) {
            if (t.m.ram.bytes[i] != s.m.ram.bytes[i]) {
                why += "RAM at " + std::to_string(i) + ": " + std::to_string(t.m.ram.bytes[i]) +
                       " against " + std::to_string(s.m.ram.bytes[i]) + "; ";
                break;
            }
        }
    }
    const auto tw = t.card.writes();
    const auto sw = s.card.writes();
    field("SID writes", static_cast<long long>(tw.size()), static_cast<long long>(sw.size()));
    if (tw.size() == sw.size() && tw != sw) why += "SID writes differ; ";
    return why;
}

// Runs `start` through both loops, each loop call allowed the cycles of the
// next budget (1: exactly one instruction), until pc is $0000 or the budgets
// are used up; fails at the first call after which the two differ.
template <class Core>
void expect_same(const Machine& start, const std::vector<int>& budgets, const std::string& name) {
    auto threaded = std::make_unique<Side>(start);
    auto switched = std::make_unique<Side>(start);
    Core tc{MachineBus{threaded->m}};
    Core sc{MachineBus{switched->m}};
    tc.load(start.cpu);
    sc.load(start.cpu);
    int call = 0;
    for (const int budget : budgets) {
        if (tc.pc == 0) break;
        tc.limit = tc.total + budget;
        sc.limit = sc.total + budget;
        threaded_loop(tc);
        switch_loop(sc);
        const std::string why = differences(*threaded, tc, *switched, sc);
        EXPECT_TRUE(why.empty()) << name << ", loop call " << call << ": " << why;
        if (!why.empty()) break;
        ++call;
    }
}

// One instruction per loop call, then runs of several.
template <class Core>
void expect_same_both_ways(const Machine& start, int instructions, std::mt19937& rng,
                           const std::string& name) {
    expect_same<Core>(start, std::vector<int>(instructions, 1), name + " one by one");
    std::uniform_int_distribution<int> budget(2, 60);
    std::vector<int> budgets(instructions / 4);
    for (int& b : budgets) b = budget(rng);
    expect_same<Core>(start, budgets, name + " in runs");
}

template <class Core>
class DispatchTest : public ::testing::Test {
  protected:
    static std::string named(const std::string& what) {
        return (std::is_same_v<Core, ZirpelCore> ? "player's 6510: " : "NMOS 6510: ") + what;
    }
};

using Cores = ::testing::Types<ZirpelCore, NmosCore>;
TYPED_TEST_SUITE(DispatchTest, Cores);

Machine with_program(std::uint16_t at, const std::vector<std::uint8_t>& code) {
    Machine m{};
    for (std::size_t i = 0; i < code.size(); ++i) {
        m.ram.bytes[static_cast<std::uint16_t>(at + i)] = code[i];
    }
    m.cpu.pc = at;
    m.cpu.s = 0xF0;
    m.cpu.p = kFlagUnused;
    return m;
}

// Programs of the kinds a tune runs, each ending in JMP $0000.
TYPED_TEST(DispatchTest, WrittenProgramsRunTheSame) {
    struct Case {
        const char* name;
        std::uint16_t at;
        std::vector<std::uint8_t> code;
        std::uint8_t p;
    };
    // clang-format off
    const Case cases[] = {
        // A play routine: indexed loads and stores into the SID window, ALU,
        // a branch loop, a subroutine.
        {"PlayRoutine", 0x1000, {
            0xA2, 0x18,          // 1000 LDX #$18
            0xBD, 0x00, 0x20,    // 1002 LDA $2000,X
            0x18,                // 1005 CLC
            0x69, 0x03,          // 1006 ADC #$03
            0x9D, 0x00, 0x20,    // 1008 STA $2000,X
            0x9D, 0x00, 0xD4,    // 100B STA $D400,X
            0x20, 0x20, 0x10,    // 100E JSR $1020
            0xCA,                // 1011 DEX
            0x10, 0xEE,          // 1012 BPL $1002
            0x4C, 0x00, 0x00,    // 1014 JMP $0000
            0, 0, 0, 0, 0, 0, 0, 0, 0,
            0x29, 0x7F,          // 1020 AND #$7F
            0x4A,                // 1022 LSR A
            0x85, 0xFB,          // 1023 STA $FB
            0xE6, 0xFC,          // 1025 INC $FC
            0x60},               // 1027 RTS
         kFlagUnused},
        // Branches taken and not, across a page end; indexed reads that
        // cross a page.
        {"BranchesAcrossAPage", 0x10F8, {
            0xA0, 0x20,          // 10F8 LDY #$20
            0xB9, 0xF0, 0x20,    // 10FA LDA $20F0,Y
            0x88,                // 10FD DEY
            0xD0, 0xFA,          // 10FE BNE $10FA
            0xF0, 0x02,          // 1100 BEQ $1104
            0xEA, 0xEA,          // 1102 NOP; NOP
            0x4C, 0x00, 0x00},   // 1104 JMP $0000
         kFlagUnused},
        // Decimal arithmetic, the status register through the stack.
        {"DecimalAndStack", 0x1000, {
            0xF8,                // SED
            0xA9, 0x19,          // LDA #$19
            0x69, 0x28,          // ADC #$28
            0x08,                // PHP
            0xE9, 0x99,          // SBC #$99
            0x48,                // PHA
            0x28,                // PLP
            0x68,                // PLA
            0xD8,                // CLD
            0x69, 0x80,          // ADC #$80
            0xB8,                // CLV
            0x4C, 0x00, 0x00},   // JMP $0000
         kFlagUnused | kFlagCarry},
        // BRK through its vector into a handler that returns with RTI.
        {"BrkAndRti", 0x1000, {
            0x00, 0xEA,          // 1000 BRK
            0xA9, 0x05,          // 1002 LDA #$05
            0x4C, 0x00, 0x00,    // 1004 JMP $0000
            0, 0, 0, 0, 0, 0, 0, 0, 0,
            0xE6, 0x40,          // 1010 INC $40
            0x40},               // 1012 RTI
         kFlagUnused},
        // Undocumented operations (the player's 6510 skips each as one byte).
        {"Undocumented", 0x1000, {
            0xA9, 0xF0,          // LDA #$F0
            0xA2, 0x3C,          // LDX #$3C
            0x07, 0x40,          // SLO $40
            0x27, 0x41,          // RLA $41
            0x47, 0x42,          // SRE $42
            0x67, 0x43,          // RRA $43
            0x87, 0x44,          // SAX $44
            0xA7, 0x45,          // LAX $45
            0xC7, 0x46,          // DCP $46
            0xE7, 0x47,          // ISC $47
            0x0B, 0x81,          // ANC #$81
            0x4B, 0x33,          // ALR #$33
            0x6B, 0xC5,          // ARR #$C5
            0xCB, 0x11,          // SBX #$11
            0xBB, 0x00, 0x20,    // LAS $2000,Y
            0x9F, 0x00, 0xD4,    // SHA $D400,Y
            0x1A,                // NOP
            0x80, 0x01,          // NOP #$01
            0x4C, 0x00, 0x00},   // JMP $0000
         kFlagUnused},
        // A JAM: the loop ends, and every further call runs it again.
        {"Jam", 0x1000, {
            0xA9, 0x01,          // LDA #$01
            0x02,                // JAM
            0x4C, 0x00, 0x00},   // JMP $0000
         kFlagUnused},
    };
    // clang-format on
    for (const Case& c : cases) {
        Machine m = with_program(c.at, c.code);
        m.cpu.p = c.p;
        // BRK's vector and the handler's address.
        m.ram.bytes[0xFFFE] = 0x10;
        m.ram.bytes[0xFFFF] = 0x10;
        std::mt19937 rng(1);
        expect_same_both_ways<TypeParam>(m, 400, rng, this->named(c.name));
    }
}

// Every opcode, on random operands, registers and memory.
TYPED_TEST(DispatchTest, EveryOpcodeRunsTheSame) {
    std::mt19937 rng(6510);
    std::uniform_int_distribution<int> byte(0, 255);
    Machine m{};
    for (int opcode = 0; opcode < 256; ++opcode) {
        for (std::uint8_t& b : m.ram.bytes) b = static_cast<std::uint8_t>(byte(rng));
        m.cpu.pc = static_cast<std::uint16_t>(0x0200 + byte(rng) * 0xF0);
        m.ram.bytes[m.cpu.pc] = static_cast<std::uint8_t>(opcode);
        m.cpu.a = static_cast<std::uint8_t>(byte(rng));
        m.cpu.x = static_cast<std::uint8_t>(byte(rng));
        m.cpu.y = static_cast<std::uint8_t>(byte(rng));
        m.cpu.s = static_cast<std::uint8_t>(byte(rng));
        m.cpu.p = static_cast<std::uint8_t>(byte(rng));
        expect_same<TypeParam>(m, {1, 1, 1}, this->named("opcode " + std::to_string(opcode)));
    }
}

// Random programs: random memory run from a random place.
TYPED_TEST(DispatchTest, RandomProgramsRunTheSame) {
    std::mt19937 rng(1982);
    std::uniform_int_distribution<int> byte(0, 255);
    Machine m{};
    for (int program = 0; program < 24; ++program) {
        // No JAM, which would end a program at once on the NMOS 6510.
        for (std::uint8_t& b : m.ram.bytes) {
            b = static_cast<std::uint8_t>(byte(rng));
            if (kOpcodes[b].mnemonic == Mnemonic::JAM) b = 0xEA;
        }
        m.cpu.pc = static_cast<std::uint16_t>(1 + byte(rng) * 255);
        m.cpu.a = static_cast<std::uint8_t>(byte(rng));
        m.cpu.x = static_cast<std::uint8_t>(byte(rng));
        m.cpu.y = static_cast<std::uint8_t>(byte(rng));
        m.cpu.s = static_cast<std::uint8_t>(byte(rng));
        m.cpu.p = static_cast<std::uint8_t>(byte(rng));
        expect_same_both_ways<TypeParam>(m, 600, rng,
                                         this->named("random program " + std::to_string(program)));
    }
}

}  // namespace
}  // namespace zirpel::test

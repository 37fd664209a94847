// A small 6510 program with the machine before and after: the table row
// that the addressing and instruction tests are written in.
#pragma once

#include <string>
#include <vector>

#include "cpu_fixture.h"

namespace zirpel::test {

struct ProgramCase {
    const char* name = "";
    std::vector<std::uint8_t> code{};  // placed at before.pc
    Regs before{};
    std::vector<Poke> memory{};  // set before the run
    int steps = 1;               // instructions executed
    std::int32_t cycles = 0;     // their summed cost
    Regs after{};
    std::vector<Poke> memory_after{};  // bytes expected afterwards
    std::vector<SidCall> sid{};        // sid_write calls, in order
};

inline void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramTest : public MachineTest, public ::testing::WithParamInterface<ProgramCase> {
  protected:
    void run_case(const ProgramCase& c) {
        poke(c.memory);
        load(c.before.pc, c.code);
        set_regs(c.before);
        std::int32_t cycles = 0;
        for (int i = 0; i < c.steps; ++i) cycles += cpu_execute(machine_);
        EXPECT_EQ(cycles, c.cycles);
        EXPECT_EQ(regs(), c.after);
        for (const Poke& p : c.memory_after) {
            EXPECT_EQ(int(ram_image.bytes[p.address]), int(p.value))
                << "at $" << std::hex << p.address;
        }
        EXPECT_EQ(sid_calls(), c.sid);
    }
};

inline std::string case_name(const ::testing::TestParamInfo<ProgramCase>& info) {
    return info.param.name;
}

}  // namespace zirpel::test

// Shared set-up for the 6510 tests: a clean machine whose SID writes are
// recorded by a card on the door, so every sid_write call is seen in order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "cpu/cpu.h"
#include "recording_card.h"
#include "sid/sid_registers.h"

namespace zirpel::test {

struct Regs {
    std::uint16_t pc = 0x1000;
    std::uint8_t a = 0, x = 0, y = 0, s = 0xFD, p = 0;
    bool operator==(const Regs&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Regs& r) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "pc=$%04X a=$%02X x=$%02X y=$%02X s=$%02X p=$%02X", r.pc, r.a,
                  r.x, r.y, r.s, r.p);
    return os << buf;
}

struct Poke {
    std::uint16_t address;
    std::uint8_t value;
};

struct SidCall {
    int reg;
    std::uint8_t value;
    bool operator==(const SidCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const SidCall& c) {
    return os << "reg " << c.reg << " = " << int(c.value);
}

class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        card_.clear();
        machine_.sid.card = &card_;  // every sid_write shows up as a card write
    }

    void load(std::uint16_t origin, std::initializer_list<std::uint8_t> bytes) {
        std::uint16_t at = origin;
        for (std::uint8_t b : bytes) ram_image.bytes[at++] = b;
    }
    void load(std::uint16_t origin, const std::vector<std::uint8_t>& bytes) {
        std::uint16_t at = origin;
        for (std::uint8_t b : bytes) ram_image.bytes[at++] = b;
    }
    void poke(const std::vector<Poke>& pokes) {
        for (const Poke& p : pokes) ram_image.bytes[p.address] = p.value;
    }
    void set_regs(const Regs& r) {
        CpuRegisters& c = cpu_registers;
        c.pc = r.pc;
        c.a = r.a;
        c.x = r.x;
        c.y = r.y;
        c.s = r.s;
        c.p = r.p;
    }
    Regs regs() const {
        const CpuRegisters& c = cpu_registers;
        return Regs{c.pc, c.a, c.x, c.y, c.s, c.p};
    }

    // The sid_write calls so far, as the card got them (register numbers
    // 0-31, as the bus gives them).
    std::vector<SidCall> sid_calls() const {
        std::vector<SidCall> calls;
        for (const RecordingCard::Write& w : card_.writes()) calls.push_back({w.reg, w.value});
        return calls;
    }

    RecordingCard card_;
    // A machine of the test's own, fresh for each test, and the 6510 its
    // routine calls run on.
    Machine machine_;
    CpuKind kind_ = CpuKind::Zirpel;
    RamImage& ram_image = machine_.ram;
    CpuRegisters& cpu_registers = machine_.cpu;
    SidRegisterFile& sid_register_file = machine_.sid.regs;
};

}  // namespace zirpel::test

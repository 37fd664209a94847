// The emulated machine's memory, the 6510's registers, the bus and the stack.
//
// The machine is 64 KiB of flat RAM: no ROM, no banking through $0000/$0001,
// no chips but the SID, whose write-only window $D400-$D7FF repeats its 32
// registers 32 times (and a second and third SID where the tune names them,
// sid/sid_registers.h). A store there lands in RAM and is also passed to
// sid_bus_write(); a load there returns what RAM holds (the last byte stored).
#pragma once

#include <cstdint>

#include "sid/sid_registers.h"

namespace zirpel {

struct RamImage {
    std::uint8_t bytes[65536];
};

struct CpuRegisters {
    std::uint16_t pc;
    std::uint8_t p;
    std::uint8_t s;  // the next free stack byte is $0100 + s
    std::uint8_t y;
    std::uint8_t x;
    std::uint8_t a;
    std::int32_t cycles;  // cost of the last instruction cpu_execute() ran
};

// Status register bits, as published for the 6502.
inline constexpr std::uint8_t kFlagNegative = 0x80;
inline constexpr std::uint8_t kFlagOverflow = 0x40;
inline constexpr std::uint8_t kFlagUnused = 0x20;  // stored and restored, never set alone
inline constexpr std::uint8_t kFlagBreak = 0x10;
inline constexpr std::uint8_t kFlagDecimal = 0x08;  // settable, consulted by nothing
inline constexpr std::uint8_t kFlagInterrupt = 0x04;
inline constexpr std::uint8_t kFlagZero = 0x02;
inline constexpr std::uint8_t kFlagCarry = 0x01;

inline constexpr std::uint16_t kStackPage = 0x0100;
inline constexpr std::uint16_t kSidWindowMask = 0xFC00;
inline constexpr std::uint16_t kSidWindowBase = 0xD400;
inline constexpr std::uint16_t kSidRegisterMask = 0x1F;

// Which 6510 runs the tune's routines: the player's own (the default) or an
// accurate NMOS chip.
enum class CpuKind : std::int32_t { Zirpel, Nmos };

// The machine a tune runs on: its memory, the processor's registers and the
// SID door behind the window. A copy is a snapshot of all three.
struct Machine {
    RamImage ram{};
    CpuRegisters cpu{};
    SidDoor sid{};
    // Undocumented opcodes the player's own 6510 has skipped so far.
    std::int64_t undocumented_skipped = 0;
};

inline std::uint8_t bus_read(const Machine& m, std::uint16_t address) {
    return m.ram.bytes[address];
}

inline void bus_write(Machine& m, std::uint16_t address, std::uint8_t value) {
    m.ram.bytes[address] = value;
    if (sid_bus_address(address)) sid_bus_write(m.sid, address, value);
}

// The machine as a bus for the instruction set (cpu/instruction_set.h).
struct MachineBus {
    static constexpr bool kIsView = true;
    Machine& m;
    [[gnu::always_inline]] std::uint8_t read(std::uint16_t address) const {
        return m.ram.bytes[address];
    }
    [[gnu::always_inline]] void write(std::uint16_t address, std::uint8_t value) {
        m.ram.bytes[address] = value;
        if (sid_bus_address(address)) [[unlikely]] {
            sid_bus_write(m.sid, address, value);
        }
    }
    void undocumented_skipped() { ++m.undocumented_skipped; }
};

// The machine as a bus that tells the SID door when each access happens: the
// routine calls of an engine whose chip model plays (SidDoor::chip_on) run on
// it. The instruction set tells it where each instruction begins in the
// call's cycles; the door's call_base is where the call began.
struct TimedMachineBus {
    static constexpr bool kIsView = true;
    Machine& m;
    std::int64_t start = 0;  // the chip's cycle at which the instruction began
    [[gnu::always_inline]] void instruction_start(std::int64_t total) {
        start = m.sid.call_base + total;
    }
    [[gnu::always_inline]] std::uint8_t read(std::uint16_t address, std::int32_t cycle) const {
        if (sid_bus_address(address)) [[unlikely]] {
            return sid_bus_read_at(m.sid, start + cycle, address, m.ram.bytes[address]);
        }
        return m.ram.bytes[address];
    }
    [[gnu::always_inline]] void write(std::uint16_t address, std::uint8_t value,
                                      std::int32_t cycle) {
        m.ram.bytes[address] = value;
        if (sid_bus_address(address)) [[unlikely]] {
            sid_bus_write_at(m.sid, start + cycle, address, value);
        }
    }
    void undocumented_skipped() { ++m.undocumented_skipped; }
};

// The player's own stack pointer saturates at both ends instead of wrapping: a push at
// s = 0 overwrites $0100 again and again, a pull at s = $FF rereads $01FF.
inline void stack_push(Machine& m, CpuRegisters& r, std::uint8_t value) {
    bus_write(m, static_cast<std::uint16_t>(kStackPage + r.s), value);
    if (r.s != 0) --r.s;
}

inline std::uint8_t stack_pull(const Machine& m, CpuRegisters& r) {
    if (r.s != 0xFF) ++r.s;
    return bus_read(m, static_cast<std::uint16_t>(kStackPage + r.s));
}

inline void stack_push(Machine& m, std::uint8_t value) {
    stack_push(m, m.cpu, value);
}
inline std::uint8_t stack_pull(Machine& m) {
    return stack_pull(m, m.cpu);
}

}  // namespace zirpel

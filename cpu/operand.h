// The three operand paths shared by every instruction that takes an operand.
//
// Each path consumes the operand bytes after the opcode (pc points at the
// first of them), forms the effective address as the 6502 does (operands
// little-endian, zero-page indexing and pointers wrapping within page 0) and
// adds the mode's cost to the instruction's cycles. Reads and read-modify-
// writes cost what they cost on an NMOS 6502; stores differ in three modes
// (AbsoluteX 4, AbsoluteY 4 or 5, IndirectY 5).
#pragma once

#include <cstdint>

#include "cpu/decode.h"
#include "cpu/memory.h"

namespace zirpel {

namespace operand_detail {

inline std::uint8_t fetch_byte(const Machine& m, CpuRegisters& r) {
    std::uint8_t b = bus_read(m, r.pc);
    r.pc = static_cast<std::uint16_t>(r.pc + 1);
    return b;
}

inline std::uint16_t fetch_word(const Machine& m, CpuRegisters& r) {
    std::uint8_t lo = fetch_byte(m, r);
    std::uint8_t hi = fetch_byte(m, r);
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

inline std::uint16_t word_at_zero_page(const Machine& m, std::uint8_t zp) {
    std::uint8_t lo = bus_read(m, zp);
    std::uint8_t hi = bus_read(m, static_cast<std::uint8_t>(zp + 1));
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

inline bool page_crossed(std::uint16_t base, std::uint16_t address) {
    return ((base ^ address) & 0xFF00) != 0;
}

inline std::uint16_t indexed(std::uint16_t base, std::uint8_t index) {
    return static_cast<std::uint16_t>(base + index);
}

inline std::uint16_t operand_word_before_pc(const Machine& m, const CpuRegisters& r) {
    const std::uint16_t pc = r.pc;
    std::uint8_t lo = bus_read(m, static_cast<std::uint16_t>(pc - 2));
    std::uint8_t hi = bus_read(m, static_cast<std::uint16_t>(pc - 1));
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

inline std::uint8_t operand_byte_before_pc(const Machine& m, const CpuRegisters& r) {
    return bus_read(m, static_cast<std::uint16_t>(r.pc - 1));
}

}  // namespace operand_detail

// The value an instruction reads.
[[gnu::always_inline]] inline std::uint8_t read_operand(const Machine& m, CpuRegisters& r,
                                                        AddrMode mode) {
    using namespace operand_detail;
    switch (mode) {
        case AddrMode::Immediate: r.cycles += 2; return fetch_byte(m, r);
        case AddrMode::ZeroPage: r.cycles += 3; return bus_read(m, fetch_byte(m, r));
        case AddrMode::ZeroPageX:
            r.cycles += 4;
            return bus_read(m, static_cast<std::uint8_t>(fetch_byte(m, r) + r.x));
        case AddrMode::ZeroPageY:
            r.cycles += 4;
            return bus_read(m, static_cast<std::uint8_t>(fetch_byte(m, r) + r.y));
        case AddrMode::Absolute: r.cycles += 4; return bus_read(m, fetch_word(m, r));
        case AddrMode::AbsoluteX:
        case AddrMode::AbsoluteY: {
            const std::uint16_t base = fetch_word(m, r);
            const std::uint16_t address = indexed(base, mode == AddrMode::AbsoluteX ? r.x : r.y);
            r.cycles += page_crossed(base, address) ? 5 : 4;
            return bus_read(m, address);
        }
        case AddrMode::IndirectX: {
            const std::uint8_t ptr = static_cast<std::uint8_t>(fetch_byte(m, r) + r.x);
            r.cycles += 6;
            return bus_read(m, word_at_zero_page(m, ptr));
        }
        case AddrMode::IndirectY: {
            const std::uint16_t base = word_at_zero_page(m, fetch_byte(m, r));
            const std::uint16_t address = indexed(base, r.y);
            r.cycles += page_crossed(base, address) ? 6 : 5;
            return bus_read(m, address);
        }
        case AddrMode::Accumulator: r.cycles += 2; return r.a;
        case AddrMode::Implied: r.cycles += 2; return 0;
        case AddrMode::Indirect:
        case AddrMode::Relative:
        case AddrMode::Undefined: return 0;
    }
    return 0;
}

// The second half of a read-modify-write: the target is formed again from
// the operand bytes just consumed (and the current x), and written once.
[[gnu::always_inline]] inline void write_back(Machine& m, CpuRegisters& r, AddrMode mode,
                                              std::uint8_t result) {
    using namespace operand_detail;
    switch (mode) {
        case AddrMode::Accumulator: r.a = result; return;
        case AddrMode::ZeroPage:
            r.cycles += 2;
            bus_write(m, operand_byte_before_pc(m, r), result);
            return;
        case AddrMode::ZeroPageX:
            r.cycles += 2;
            bus_write(m, static_cast<std::uint8_t>(operand_byte_before_pc(m, r) + r.x), result);
            return;
        case AddrMode::Absolute:
            r.cycles += 2;
            bus_write(m, operand_word_before_pc(m, r), result);
            return;
        case AddrMode::AbsoluteX: {
            // 3 less the 1 the read added for a crossing: always 7 in all.
            const std::uint16_t base = operand_word_before_pc(m, r);
            const std::uint16_t address = indexed(base, r.x);
            r.cycles += page_crossed(base, address) ? 2 : 3;
            bus_write(m, address, result);
            return;
        }
        default: return;
    }
}

// The target of STA, STX, STY: operand and pointer bytes are read, the
// target never.
[[gnu::always_inline]] inline void store_operand(Machine& m, CpuRegisters& r, AddrMode mode,
                                                 std::uint8_t value) {
    using namespace operand_detail;
    switch (mode) {
        case AddrMode::ZeroPage:
            r.cycles += 3;
            bus_write(m, fetch_byte(m, r), value);
            return;
        case AddrMode::ZeroPageX:
            r.cycles += 4;
            bus_write(m, static_cast<std::uint8_t>(fetch_byte(m, r) + r.x), value);
            return;
        case AddrMode::ZeroPageY:
            r.cycles += 4;
            bus_write(m, static_cast<std::uint8_t>(fetch_byte(m, r) + r.y), value);
            return;
        case AddrMode::Absolute:
            r.cycles += 4;
            bus_write(m, fetch_word(m, r), value);
            return;
        case AddrMode::AbsoluteX:
            r.cycles += 4;
            bus_write(m, indexed(fetch_word(m, r), r.x), value);
            return;
        case AddrMode::AbsoluteY: {
            const std::uint16_t base = fetch_word(m, r);
            const std::uint16_t address = indexed(base, r.y);
            r.cycles += page_crossed(base, address) ? 5 : 4;
            bus_write(m, address, value);
            return;
        }
        case AddrMode::IndirectX: {
            const std::uint8_t ptr = static_cast<std::uint8_t>(fetch_byte(m, r) + r.x);
            r.cycles += 6;
            bus_write(m, word_at_zero_page(m, ptr), value);
            return;
        }
        case AddrMode::IndirectY:
            r.cycles += 5;
            bus_write(m, indexed(word_at_zero_page(m, fetch_byte(m, r)), r.y), value);
            return;
        case AddrMode::Accumulator:
            r.cycles += 2;
            r.a = value;
            return;
        default: return;
    }
}

// The same paths on the machine's own registers.
inline std::uint8_t read_operand(Machine& m, AddrMode mode) {
    return read_operand(m, m.cpu, mode);
}
inline void write_back(Machine& m, AddrMode mode, std::uint8_t result) {
    write_back(m, m.cpu, mode, result);
}
inline void store_operand(Machine& m, AddrMode mode, std::uint8_t value) {
    store_operand(m, m.cpu, mode, value);
}

}  // namespace zirpel

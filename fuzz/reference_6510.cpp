// The player's own 6510 as it was first written: one switch over the
// decoded opcode, with the three operand paths and the saturating stack,
// kept with its behaviour unchanged as the reference that cpu_execute() must equal instruction
// for instruction (the cpu_fuzzer target compares them on random states).
#include "fuzz/reference_6510.h"

#include "cpu/decode.h"

namespace zirpel::reference_6510 {

namespace {

// The registers as this 6510 keeps them, with the current instruction's
// scratch values and cost.
struct Registers {
    std::uint16_t pc;
    std::uint8_t p;
    std::uint8_t s;
    std::uint8_t y;
    std::uint8_t x;
    std::uint8_t a;
    std::uint16_t scratch16;  // the current instruction's 9-bit sum or assembled address
    std::uint8_t scratch8;    // the current instruction's operand or result byte
    std::int32_t cycles;      // cost of the current instruction so far
};

// The stack pointer saturates at both ends instead of wrapping.
inline void stack_push(Machine& m, Registers& r, std::uint8_t value) {
    bus_write(m, static_cast<std::uint16_t>(kStackPage + r.s), value);
    if (r.s != 0) --r.s;
}

inline std::uint8_t stack_pull(const Machine& m, Registers& r) {
    if (r.s != 0xFF) ++r.s;
    return bus_read(m, static_cast<std::uint16_t>(kStackPage + r.s));
}

// Decoded by the player's own tables (cpu/decode.h), which its tests pin.

namespace operand_detail {

inline std::uint8_t fetch_byte(const Machine& m, Registers& r) {
    std::uint8_t b = bus_read(m, r.pc);
    r.pc = static_cast<std::uint16_t>(r.pc + 1);
    return b;
}

inline std::uint16_t fetch_word(const Machine& m, Registers& r) {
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

inline std::uint16_t operand_word_before_pc(const Machine& m, const Registers& r) {
    const std::uint16_t pc = r.pc;
    std::uint8_t lo = bus_read(m, static_cast<std::uint16_t>(pc - 2));
    std::uint8_t hi = bus_read(m, static_cast<std::uint16_t>(pc - 1));
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

inline std::uint8_t operand_byte_before_pc(const Machine& m, const Registers& r) {
    return bus_read(m, static_cast<std::uint16_t>(r.pc - 1));
}

}  // namespace operand_detail

// The value an instruction reads.
[[gnu::always_inline]] inline std::uint8_t read_operand(const Machine& m, Registers& r,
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
[[gnu::always_inline]] inline void write_back(Machine& m, Registers& r, AddrMode mode,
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
[[gnu::always_inline]] inline void store_operand(Machine& m, Registers& r, AddrMode mode,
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

// The instruction set over one register record: the machine's own for
// cpu_execute(), a local copy for a routine call, which the compiler can keep
// in registers (stores into RAM, a byte array, would otherwise force it to
// reload the global record after each one).
struct Core {
    Machine& m;
    Registers& r;

    std::uint8_t read_operand(AddrMode mode) { return reference_6510::read_operand(m, r, mode); }
    void write_back(AddrMode mode, std::uint8_t result) {
        reference_6510::write_back(m, r, mode, result);
    }
    void store_operand(AddrMode mode, std::uint8_t value) {
        reference_6510::store_operand(m, r, mode, value);
    }
    void stack_push(std::uint8_t value) { reference_6510::stack_push(m, r, value); }
    std::uint8_t stack_pull() { return reference_6510::stack_pull(m, r); }
    std::uint8_t bus_read(std::uint16_t address) { return zirpel::bus_read(m, address); }

    void set_zn(std::uint8_t value) {
        r.p = static_cast<std::uint8_t>(r.p & ~(kFlagZero | kFlagNegative));
        if (value == 0) r.p |= kFlagZero;
        r.p |= value & kFlagNegative;
    }

    void set_flag(std::uint8_t mask, bool on) {
        r.p = static_cast<std::uint8_t>(on ? (r.p | mask) : (r.p & ~mask));
    }

    bool flag(std::uint8_t mask) { return (r.p & mask) != 0; }

    std::uint8_t carry_in() { return r.p & kFlagCarry; }

    // ADC and SBC share the 9-bit add; V is the new N XOR the new C, not the
    // signed-overflow rule, and D is never consulted.
    void add_with_carry(std::uint8_t operand) {
        r.scratch16 = static_cast<std::uint16_t>(r.a + operand + carry_in());
        r.a = static_cast<std::uint8_t>(r.scratch16);
        set_flag(kFlagCarry, (r.scratch16 & 0x100) != 0);
        set_zn(r.a);
        set_flag(kFlagOverflow, flag(kFlagNegative) != flag(kFlagCarry));
    }

    void compare(std::uint8_t reg, std::uint8_t operand) {
        set_flag(kFlagCarry, reg >= operand);
        set_zn(static_cast<std::uint8_t>(reg - operand));
    }

    void push_word(std::uint16_t value) {
        stack_push(static_cast<std::uint8_t>(value));       // low byte, higher address
        stack_push(static_cast<std::uint8_t>(value >> 8));  // high byte, lower address
    }

    std::uint16_t pull_word() {
        std::uint8_t hi = stack_pull();
        std::uint8_t lo = stack_pull();
        return static_cast<std::uint16_t>((hi << 8) | lo);
    }

    std::uint16_t fetch_operand_word() { return operand_detail::fetch_word(m, r); }

    // Read-modify-write: M from read_operand, the result written back once.
    template <typename Op>
    [[gnu::always_inline]] void modify(AddrMode mode, Op op) {
        r.scratch8 = read_operand(mode);
        const std::uint8_t result = op(r.scratch8);
        set_zn(result);
        write_back(mode, result);
    }

    // The taken/not-taken path of the eight branches.
    [[gnu::always_inline]] void take_branch_if(bool condition) {
        const auto offset = static_cast<std::int8_t>(read_operand(AddrMode::Immediate));
        const std::uint16_t next = r.pc;
        const auto target = static_cast<std::uint16_t>(next + offset);
        if (!condition) return;
        r.pc = target;
        r.cycles += ((next ^ target) & 0x100) ? 2 : 1;
    }

    [[gnu::always_inline]] std::int32_t execute() {
        const std::uint8_t opcode = bus_read(r.pc);
        r.cycles = 0;
        r.pc = static_cast<std::uint16_t>(r.pc + 1);
        const Mnemonic op = opcode_instruction[opcode];
        const AddrMode mode = opcode_mode[opcode];

        // clang-format off
        switch (op) {
            // Loads, stores, transfers. Loads and transfers set Z,N from the
            // target (TXS none).
            case Mnemonic::LDA: r.a = read_operand(mode); set_zn(r.a); break;
            case Mnemonic::LDX: r.x = read_operand(mode); set_zn(r.x); break;
            case Mnemonic::LDY: r.y = read_operand(mode); set_zn(r.y); break;
            case Mnemonic::STA: store_operand(mode, r.a); break;
            case Mnemonic::STX: store_operand(mode, r.x); break;
            case Mnemonic::STY: store_operand(mode, r.y); break;
            case Mnemonic::TAX: r.x = r.a; set_zn(r.x); r.cycles += 2; break;
            case Mnemonic::TAY: r.y = r.a; set_zn(r.y); r.cycles += 2; break;
            case Mnemonic::TXA: r.a = r.x; set_zn(r.a); r.cycles += 2; break;
            case Mnemonic::TYA: r.a = r.y; set_zn(r.a); r.cycles += 2; break;
            case Mnemonic::TSX: r.x = r.s; set_zn(r.x); r.cycles += 2; break;
            case Mnemonic::TXS: r.s = r.x; r.cycles += 2; break;

            // Arithmetic and logic: ADC/SBC set C, Z, N, then V = N xor C;
            // AND/ORA/EOR set Z,N; BIT sets Z from a AND M, N and V from M;
            // compares set C (reg >= M), Z, N from reg - M.
            case Mnemonic::ADC: add_with_carry(read_operand(mode)); break;
            case Mnemonic::SBC: add_with_carry(read_operand(mode) ^ 0xFF); break;
            case Mnemonic::AND: r.a &= read_operand(mode); set_zn(r.a); break;
            case Mnemonic::ORA: r.a |= read_operand(mode); set_zn(r.a); break;
            case Mnemonic::EOR: r.a ^= read_operand(mode); set_zn(r.a); break;
            case Mnemonic::BIT:
                r.scratch8 = read_operand(mode);
                set_flag(kFlagZero, (r.a & r.scratch8) == 0);
                set_flag(kFlagNegative, (r.scratch8 & 0x80) != 0);
                set_flag(kFlagOverflow, (r.scratch8 & 0x40) != 0);
                break;
            case Mnemonic::CMP: compare(r.a, read_operand(mode)); break;
            case Mnemonic::CPX: compare(r.x, read_operand(mode)); break;
            case Mnemonic::CPY: compare(r.y, read_operand(mode)); break;

            // Read-modify-write: shifts and rotates set C from the bit shifted
            // out; all set Z,N from the result.
            case Mnemonic::ASL:
                modify(mode, [this](std::uint8_t m) {
                    set_flag(kFlagCarry, (m & 0x80) != 0);
                    return static_cast<std::uint8_t>(m << 1);
                });
                break;
            case Mnemonic::LSR:
                modify(mode, [this](std::uint8_t m) {
                    set_flag(kFlagCarry, (m & 0x01) != 0);
                    return static_cast<std::uint8_t>(m >> 1);
                });
                break;
            case Mnemonic::ROL:
                modify(mode, [this](std::uint8_t m) {
                    const std::uint8_t c = carry_in();
                    set_flag(kFlagCarry, (m & 0x80) != 0);
                    return static_cast<std::uint8_t>((m << 1) | c);
                });
                break;
            case Mnemonic::ROR:
                modify(mode, [this](std::uint8_t m) {
                    const std::uint8_t c = carry_in();
                    set_flag(kFlagCarry, (m & 0x01) != 0);
                    return static_cast<std::uint8_t>((m >> 1) | (c << 7));
                });
                break;
            case Mnemonic::INC:
                modify(mode, [](std::uint8_t m) { return static_cast<std::uint8_t>(m + 1); });
                break;
            case Mnemonic::DEC:
                modify(mode, [](std::uint8_t m) { return static_cast<std::uint8_t>(m - 1); });
                break;

            // Register increments and decrements wrap within the byte: Z,N
            // from the register.
            case Mnemonic::INX: r.x = static_cast<std::uint8_t>(r.x + 1); set_zn(r.x); r.cycles += 2; break;
            case Mnemonic::INY: r.y = static_cast<std::uint8_t>(r.y + 1); set_zn(r.y); r.cycles += 2; break;
            case Mnemonic::DEX: r.x = static_cast<std::uint8_t>(r.x - 1); set_zn(r.x); r.cycles += 2; break;
            case Mnemonic::DEY: r.y = static_cast<std::uint8_t>(r.y - 1); set_zn(r.y); r.cycles += 2; break;

            // Flag instructions change only their own bit.
            case Mnemonic::CLC: set_flag(kFlagCarry, false); r.cycles += 2; break;
            case Mnemonic::CLD: set_flag(kFlagDecimal, false); r.cycles += 2; break;
            case Mnemonic::CLI: set_flag(kFlagInterrupt, false); r.cycles += 2; break;
            case Mnemonic::CLV: set_flag(kFlagOverflow, false); r.cycles += 2; break;
            case Mnemonic::SEC: set_flag(kFlagCarry, true); r.cycles += 2; break;
            case Mnemonic::SED: set_flag(kFlagDecimal, true); r.cycles += 2; break;
            case Mnemonic::SEI: set_flag(kFlagInterrupt, true); r.cycles += 2; break;
            case Mnemonic::NOP: r.cycles += 2; break;

            // Stack: PHP pushes p as it is, PLP loads all eight bits.
            case Mnemonic::PHA: stack_push(r.a); r.cycles += 3; break;
            case Mnemonic::PHP: stack_push(r.p); r.cycles += 3; break;
            case Mnemonic::PLA: r.a = stack_pull(); set_zn(r.a); r.cycles += 4; break;
            case Mnemonic::PLP: r.p = stack_pull(); r.cycles += 4; break;

            // Jumps, calls, returns. The stack holds the address where execution
            // goes on, high byte pulled first; JSR pushes before it reads its
            // operand, BRK pushes the address right after its opcode.
            case Mnemonic::JMP:
                if (mode == AddrMode::Indirect) {
                    r.scratch16 = fetch_operand_word();
                    const std::uint8_t lo = bus_read(r.scratch16);
                    const std::uint8_t hi = bus_read(static_cast<std::uint16_t>(r.scratch16 + 1));
                    r.pc = static_cast<std::uint16_t>(lo | (hi << 8));
                    r.cycles += 5;
                } else {
                    r.pc = fetch_operand_word();
                    r.cycles += 3;
                }
                break;
            case Mnemonic::JSR:
                push_word(static_cast<std::uint16_t>(r.pc + 2));
                r.pc = fetch_operand_word();
                r.cycles += 6;
                break;
            case Mnemonic::RTS: r.pc = pull_word(); r.cycles += 6; break;
            case Mnemonic::RTI:
                r.p = stack_pull();
                r.pc = pull_word();
                r.cycles += 6;
                break;
            case Mnemonic::BRK:
                push_word(r.pc);
                stack_push(r.p);
                r.p |= kFlagBreak;
                r.pc = static_cast<std::uint16_t>(bus_read(0xFFFE) | (bus_read(0xFFFF) << 8));
                r.cycles += 7;
                break;

            // Branches: 2 cycles, 3 taken, 4 taken into another page.
            case Mnemonic::BCC: take_branch_if(!flag(kFlagCarry)); break;
            case Mnemonic::BCS: take_branch_if(flag(kFlagCarry)); break;
            case Mnemonic::BEQ: take_branch_if(flag(kFlagZero)); break;
            case Mnemonic::BNE: take_branch_if(!flag(kFlagZero)); break;
            case Mnemonic::BMI: take_branch_if(flag(kFlagNegative)); break;
            case Mnemonic::BPL: take_branch_if(!flag(kFlagNegative)); break;
            case Mnemonic::BVC: take_branch_if(!flag(kFlagOverflow)); break;
            case Mnemonic::BVS: take_branch_if(flag(kFlagOverflow)); break;

            // Undocumented opcodes: one byte, no cost, no effect. (The
            // decoder names none of them; the names the chip's undocumented
            // operations go by never come from it.)
            case Mnemonic::Undefined:
            default: break;
        }
        // clang-format on
        return r.cycles;
    }
};

}  // namespace

std::int32_t execute(Machine& m) {
    CpuRegisters& c = m.cpu;
    Registers r{c.pc, c.p, c.s, c.y, c.x, c.a, 0, 0, 0};
    const std::int32_t cycles = Core{m, r}.execute();
    c.pc = r.pc;
    c.p = r.p;
    c.s = r.s;
    c.y = r.y;
    c.x = r.x;
    c.a = r.a;
    return cycles;
}

bool documented(std::uint8_t opcode) {
    return opcode_instruction[opcode] != Mnemonic::Undefined;
}

}  // namespace zirpel::reference_6510

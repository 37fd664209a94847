#include "cpu/cpu.h"
#include "cpu/decode.h"
#include "cpu/operand.h"

namespace zirpel {

namespace {

// The instruction set over one register record: the machine's own for
// cpu_execute(), a local copy for a routine call, which the compiler can keep
// in registers (stores into RAM, a byte array, would otherwise force it to
// reload the global record after each one).
struct Core {
    Machine& m;
    CpuRegisters& r;

    std::uint8_t read_operand(AddrMode mode) { return zirpel::read_operand(m, r, mode); }
    void write_back(AddrMode mode, std::uint8_t result) { zirpel::write_back(m, r, mode, result); }
    void store_operand(AddrMode mode, std::uint8_t value) {
        zirpel::store_operand(m, r, mode, value);
    }
    void stack_push(std::uint8_t value) { zirpel::stack_push(m, r, value); }
    std::uint8_t stack_pull() { return zirpel::stack_pull(m, r); }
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

            // Register increments and decrements: Z,N from the register.
            case Mnemonic::INX: ++r.x; set_zn(r.x); r.cycles += 2; break;
            case Mnemonic::INY: ++r.y; set_zn(r.y); r.cycles += 2; break;
            case Mnemonic::DEX: --r.x; set_zn(r.x); r.cycles += 2; break;
            case Mnemonic::DEY: --r.y; set_zn(r.y); r.cycles += 2; break;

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

            // Undocumented opcodes: one byte, no cost, no effect.
            case Mnemonic::Undefined: break;
        }
        // clang-format on
        return r.cycles;
    }
};

}  // namespace

void branch_if(Machine& m, bool condition) {
    Core{m, m.cpu}.take_branch_if(condition);
}

std::int32_t cpu_execute(Machine& m) {
    return Core{m, m.cpu}.execute();
}

void cpu_power_on(Machine& m) {
    CpuRegisters& r = m.cpu;
    r.s = 0xFF;
    r.a = r.x = r.y = r.p = 0;
    r.pc = 0;
}

std::int32_t cpu_run_routine(Machine& m, std::uint16_t address, std::uint8_t a, std::uint8_t x,
                             std::uint8_t y, std::int32_t cycle_bound) {
    CpuRegisters& r = m.cpu;
    r.s = 0xFF;
    r.a = a;
    r.x = x;
    r.y = y;
    r.p = 0;
    r.pc = address;
    stack_push(m, 0);  // the return address $0000: a final RTS ends the run
    stack_push(m, 0);
    // The bound is on cycles, and as well on instructions: undocumented
    // opcodes cost nothing, so a loop made of them would never reach a cycle
    // bound. A documented instruction costs at least 2 cycles, so a routine
    // that returns, or reaches the cycle bound, never meets the second one
    // unless it runs that many undocumented opcodes.
    CpuRegisters local = r;
    Core machine{m, local};
    std::int32_t total = 0;
    for (std::int32_t steps = 0; local.pc != 0 && total < cycle_bound && steps < cycle_bound;
         ++steps) {
        total += machine.execute();
    }
    r = local;
    return total;
}

}  // namespace zirpel

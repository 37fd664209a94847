// The 6510 instruction set, written once as a template over the processor
// variant and the bus it runs on.
//
// A variant is a struct of compile-time traits (see cpu/variants.h): the
// player's own 6510 and an accurate NMOS 6510 are two instantiations of the
// same code. A bus is any type with
//     std::uint8_t read(std::uint16_t address);
//     void write(std::uint16_t address, std::uint8_t value);
// and, if it wants to know when within the instruction a write happens,
//     void write(std::uint16_t address, std::uint8_t value, std::int32_t cycle);
// where cycle counts the bus cycles of the instruction before the write (the
// opcode fetch is cycle 0; the write of a 4-cycle store is at cycle 3). A bus
// may also have `void undocumented_skipped()`, called when the player's
// variant skips an undocumented opcode.
//
// The core keeps the registers and flags in members of a local object that
// the compiler holds in machine registers across a whole run; one case per
// opcode with its addressing mode and cost fixed at compile time.
#pragma once

#include <cstdint>
#include <type_traits>

#include "cpu/memory.h"

namespace zirpel {

namespace isa_detail {

template <class Bus>
[[gnu::always_inline]] inline void bus_store(Bus& bus, std::uint16_t address, std::uint8_t value,
                                             std::int32_t cycle) {
    if constexpr (requires { bus.write(address, value, cycle); }) {
        bus.write(address, value, cycle);
    } else {
        bus.write(address, value);
    }
}

// The decimal-mode paths of the NMOS ALU, out of line: rare, and kept away
// from the registers of the instruction loop.
struct AluResult {
    std::uint8_t a, n, z, c, v;  // as in InstructionSet
};

// NMOS decimal add: Z from the binary sum, N and V from the sum after the
// low digit is adjusted, C from the adjusted high digit.
[[gnu::noinline, gnu::cold]] inline AluResult adc_decimal(std::uint8_t a, std::uint8_t m,
                                                          std::uint8_t c) {
    AluResult r{};
    r.z = static_cast<std::uint8_t>(a + m + c);
    int lo = (a & 0x0F) + (m & 0x0F) + c;
    if (lo >= 0x0A) lo = ((lo + 0x06) & 0x0F) + 0x10;
    int sum = (a & 0xF0) + (m & 0xF0) + lo;
    r.n = static_cast<std::uint8_t>(sum);
    r.v = static_cast<std::uint8_t>(~(a ^ m) & (a ^ sum) & 0x80);
    if (sum >= 0xA0) sum += 0x60;
    r.c = sum >= 0x100 ? 1 : 0;
    r.a = static_cast<std::uint8_t>(sum);
    return r;
}

// NMOS decimal subtract: every flag as in binary, the result per digit.
[[gnu::noinline, gnu::cold]] inline AluResult sbc_decimal(std::uint8_t a, std::uint8_t m,
                                                          std::uint8_t c) {
    AluResult r{};
    const unsigned diff = unsigned{a} + static_cast<std::uint8_t>(~m) + c;
    r.v = static_cast<std::uint8_t>((a ^ m) & (a ^ diff) & 0x80);
    int lo = (a & 0x0F) - (m & 0x0F) + c - 1;
    if (lo < 0) lo = ((lo - 0x06) & 0x0F) - 0x10;
    int res = (a & 0xF0) - (m & 0xF0) + lo;
    if (res < 0) res -= 0x60;
    r.c = static_cast<std::uint8_t>(diff >> 8);
    r.n = r.z = static_cast<std::uint8_t>(diff);
    r.a = static_cast<std::uint8_t>(res);
    return r;
}

// ARR in decimal mode, t = a AND the operand: N from the carry in, Z from
// the rotated byte, V from bit 6 changing, then each digit adjusted.
[[gnu::noinline, gnu::cold]] inline AluResult arr_decimal(std::uint8_t t, std::uint8_t c) {
    AluResult r{};
    auto res = static_cast<std::uint8_t>((t >> 1) | (c << 7));
    r.n = static_cast<std::uint8_t>(c << 7);
    r.z = res;
    r.v = (t ^ res) & 0x40;
    if ((t & 0x0F) + (t & 0x01) > 5) {
        res = static_cast<std::uint8_t>((res & 0xF0) | ((res + 6) & 0x0F));
    }
    r.c = ((t >> 4) + ((t >> 4) & 1) > 5) ? 1 : 0;
    if (r.c != 0) res = static_cast<std::uint8_t>(res + 0x60);
    r.a = res;
    return r;
}

}  // namespace isa_detail

// Why a run of instructions stopped.
enum class RunEnd : std::int32_t { Stopped, Jammed };

// A bus that only points at its machine may say so with
// `static constexpr bool kIsView = true;`: the instruction set then works on
// a copy of it, which the compiler keeps in machine registers (through a
// reference it would reload the pointers after every byte stored).
template <class Bus>
concept BusView = requires {
    requires Bus::kIsView;
};

template <class V, class Bus>
struct InstructionSet {
    std::conditional_t<BusView<Bus>, Bus, Bus&> bus;
    std::uint16_t pc = 0;
    std::uint8_t a = 0, x = 0, y = 0, s = 0;
    // Flags kept apart: N is bit 7 of n, Z is set when z is 0, C is c (0 or
    // 1), V is set when v is nonzero; rest holds the other bits of p (D, I
    // and, on the player's variant, B and bit 5 as stored).
    std::uint8_t n = 0, z = 1, c = 0, v = 0, rest = 0;
    std::int64_t total = 0;  // cycles of the instructions run
    // Run loops go on while total < limit; a JAM, and on the player's
    // variant an undocumented opcode, set it to 0 to end the loop.
    std::int64_t limit = 0;
    std::int32_t steps = 0;  // instructions run_free() has run (player's variant)
    bool jammed = false;
    bool skipped = false;  // the player's variant skipped an undocumented opcode

    // A one-byte no-op of no cost, counted for a bus that asks.
    [[gnu::always_inline]] void skipped_undocumented() {
        if constexpr (requires { bus.undocumented_skipped(); }) bus.undocumented_skipped();
        skipped = true;
        limit = 0;
    }

    [[gnu::always_inline]] void load(const CpuRegisters& r) {
        pc = r.pc;
        a = r.a;
        x = r.x;
        y = r.y;
        s = r.s;
        set_p(r.p);
    }

    [[gnu::always_inline]] void save(CpuRegisters& r) const {
        r.pc = pc;
        r.a = a;
        r.x = x;
        r.y = y;
        r.s = s;
        r.p = get_p();
    }

    [[gnu::always_inline]] std::uint8_t get_p() const {
        return static_cast<std::uint8_t>((n & kFlagNegative) | (v != 0 ? kFlagOverflow : 0) | rest |
                                         (z == 0 ? kFlagZero : 0) | c);
    }

    [[gnu::always_inline]] void set_p(std::uint8_t p) {
        n = p;
        v = p & kFlagOverflow;
        z = (p & kFlagZero) != 0 ? 0 : 1;
        c = p & kFlagCarry;
        if constexpr (V::kChipStatusBits) {
            rest = static_cast<std::uint8_t>((p & (kFlagDecimal | kFlagInterrupt)) | kFlagUnused);
        } else {
            rest = p & (kFlagUnused | kFlagBreak | kFlagDecimal | kFlagInterrupt);
        }
    }

    // ---- bus, operands, stack -------------------------------------------

    [[gnu::always_inline]] std::uint8_t read(std::uint16_t address) { return bus.read(address); }
    [[gnu::always_inline]] void write(std::uint16_t address, std::uint8_t value,
                                      std::int32_t cycle) {
        isa_detail::bus_store(bus, address, value, cycle);
    }

    [[gnu::always_inline]] std::uint8_t fetch() {
        const std::uint8_t b = read(pc);
        pc = static_cast<std::uint16_t>(pc + 1);
        return b;
    }
    [[gnu::always_inline]] std::uint16_t fetch16() {
        const std::uint8_t lo = fetch();
        const std::uint8_t hi = fetch();
        return static_cast<std::uint16_t>(lo | (hi << 8));
    }
    [[gnu::always_inline]] std::uint16_t zp_word(std::uint8_t zp) {
        const std::uint8_t lo = read(zp);
        const std::uint8_t hi = read(static_cast<std::uint8_t>(zp + 1));
        return static_cast<std::uint16_t>(lo | (hi << 8));
    }
    // Effective addresses. Penalty: a page crossing costs one more cycle.
    [[gnu::always_inline]] std::uint16_t ea_zp() { return fetch(); }
    [[gnu::always_inline]] std::uint16_t ea_zpx() { return static_cast<std::uint8_t>(fetch() + x); }
    [[gnu::always_inline]] std::uint16_t ea_zpy() { return static_cast<std::uint8_t>(fetch() + y); }
    [[gnu::always_inline]] std::uint16_t ea_abs() { return fetch16(); }
    template <bool Penalty>
    [[gnu::always_inline]] std::uint16_t indexed(std::uint16_t base, std::uint8_t index) {
        const auto ea = static_cast<std::uint16_t>(base + index);
        if constexpr (Penalty) total += ((base ^ ea) >> 8) & 1;
        return ea;
    }
    template <bool Penalty>
    [[gnu::always_inline]] std::uint16_t ea_abx() {
        return indexed<Penalty>(fetch16(), x);
    }
    template <bool Penalty>
    [[gnu::always_inline]] std::uint16_t ea_aby() {
        return indexed<Penalty>(fetch16(), y);
    }
    [[gnu::always_inline]] std::uint16_t ea_izx() {
        return zp_word(static_cast<std::uint8_t>(fetch() + x));
    }
    template <bool Penalty>
    [[gnu::always_inline]] std::uint16_t ea_izy() {
        return indexed<Penalty>(zp_word(fetch()), y);
    }

    [[gnu::always_inline]] void push(std::uint8_t value, std::int32_t cycle) {
        write(static_cast<std::uint16_t>(kStackPage + s), value, cycle);
        if constexpr (V::kWrappingStack) {
            s = static_cast<std::uint8_t>(s - 1);  // $00 wraps to $FF within page 1
        } else if (s != 0) {
            --s;
        }
    }
    [[gnu::always_inline]] std::uint8_t pull() {
        if constexpr (V::kWrappingStack) {
            s = static_cast<std::uint8_t>(s + 1);  // $FF wraps to $00 within page 1
        } else if (s != 0xFF) {
            ++s;
        }
        return read(static_cast<std::uint16_t>(kStackPage + s));
    }

    // ---- operations -----------------------------------------------------

    [[gnu::always_inline]] void zn(std::uint8_t value) { n = z = value; }

    [[gnu::always_inline]] void adc(std::uint8_t m) {
        const unsigned sum = unsigned{a} + m + c;
        if constexpr (V::kDecimalMode) {
            if ((rest & kFlagDecimal) != 0) {
                adc_decimal(m);
                return;
            }
        }
        if constexpr (V::kOverflowIsNXorC) {
            a = static_cast<std::uint8_t>(sum);
            c = static_cast<std::uint8_t>(sum >> 8);
            zn(a);
            v = static_cast<std::uint8_t>((a >> 7) ^ c);
        } else {
            // Bit 7: the operands' signs agree and the sum's differs.
            v = static_cast<std::uint8_t>((a ^ m ^ 0xFFu) & (a ^ sum) & 0x80u);
            a = static_cast<std::uint8_t>(sum);
            c = static_cast<std::uint8_t>(sum >> 8);
            zn(a);
        }
    }

    [[gnu::always_inline]] void take(isa_detail::AluResult r) {
        a = r.a;
        n = r.n;
        z = r.z;
        c = r.c;
        v = r.v;
    }
    [[gnu::always_inline]] void adc_decimal(std::uint8_t m) {
        take(isa_detail::adc_decimal(a, m, c));
    }
    [[gnu::always_inline]] void sbc_decimal(std::uint8_t m) {
        take(isa_detail::sbc_decimal(a, m, c));
    }

    [[gnu::always_inline]] void sbc(std::uint8_t m) {
        if constexpr (V::kDecimalMode) {
            if ((rest & kFlagDecimal) != 0) {
                sbc_decimal(m);
                return;
            }
        }
        adc(static_cast<std::uint8_t>(~m));
    }

    [[gnu::always_inline]] void compare(std::uint8_t reg, std::uint8_t m) {
        c = reg >= m ? 1 : 0;
        zn(static_cast<std::uint8_t>(reg - m));
    }
    [[gnu::always_inline]] void bit(std::uint8_t m) {
        z = a & m;
        n = m;
        v = m & kFlagOverflow;
    }
    [[gnu::always_inline]] std::uint8_t asl(std::uint8_t m) {
        c = m >> 7;
        m = static_cast<std::uint8_t>(m << 1);
        zn(m);
        return m;
    }
    [[gnu::always_inline]] std::uint8_t lsr(std::uint8_t m) {
        c = m & 1;
        m = static_cast<std::uint8_t>(m >> 1);
        zn(m);
        return m;
    }
    [[gnu::always_inline]] std::uint8_t rol(std::uint8_t m) {
        const std::uint8_t in = c;
        c = m >> 7;
        m = static_cast<std::uint8_t>((m << 1) | in);
        zn(m);
        return m;
    }
    [[gnu::always_inline]] std::uint8_t ror(std::uint8_t m) {
        const std::uint8_t in = c;
        c = m & 1;
        m = static_cast<std::uint8_t>((m >> 1) | (in << 7));
        zn(m);
        return m;
    }
    [[gnu::always_inline]] std::uint8_t inc(std::uint8_t m) {
        m = static_cast<std::uint8_t>(m + 1);
        zn(m);
        return m;
    }
    [[gnu::always_inline]] std::uint8_t dec(std::uint8_t m) {
        m = static_cast<std::uint8_t>(m - 1);
        zn(m);
        return m;
    }

    enum class Rmw { Asl, Rol, Lsr, Ror, Dec, Inc, DecQuiet, IncQuiet };
    enum class Alu { Ora, And, Eor, Adc, Cmp, Sbc };

    template <Rmw Op>
    [[gnu::always_inline]] std::uint8_t modify(std::uint8_t m) {
        if constexpr (Op == Rmw::Asl) return asl(m);
        if constexpr (Op == Rmw::Rol) return rol(m);
        if constexpr (Op == Rmw::Lsr) return lsr(m);
        if constexpr (Op == Rmw::Ror) return ror(m);
        if constexpr (Op == Rmw::Dec) return dec(m);
        if constexpr (Op == Rmw::Inc) return inc(m);
        if constexpr (Op == Rmw::DecQuiet) return static_cast<std::uint8_t>(m - 1);
        if constexpr (Op == Rmw::IncQuiet) return static_cast<std::uint8_t>(m + 1);
    }

    template <Alu Op>
    [[gnu::always_inline]] void alu(std::uint8_t m) {
        if constexpr (Op == Alu::Ora) zn(a |= m);
        if constexpr (Op == Alu::And) zn(a &= m);
        if constexpr (Op == Alu::Eor) zn(a ^= m);
        if constexpr (Op == Alu::Adc) adc(m);
        if constexpr (Op == Alu::Cmp) compare(a, m);
        if constexpr (Op == Alu::Sbc) sbc(m);
    }

    // Read-modify-write of an instruction of `cycles` cycles: the chip writes
    // the unchanged byte back, then the result, in its last two cycles.
    template <Rmw Op>
    [[gnu::always_inline]] void rmw(std::uint16_t ea, std::int32_t cycles) {
        const std::uint8_t m = read(ea);
        if constexpr (V::kDoubleWrite) write(ea, m, cycles - 2);
        write(ea, modify<Op>(m), cycles - 1);
    }

    // SLO RLA SRE RRA DCP ISC: a read-modify-write, then an ALU step with its
    // result.
    template <Rmw Op, Alu Then>
    [[gnu::always_inline]] void combo(std::uint16_t ea, std::int32_t cycles) {
        const std::uint8_t m = read(ea);
        write(ea, m, cycles - 2);
        const std::uint8_t r = modify<Op>(m);
        write(ea, r, cycles - 1);
        alu<Then>(r);
    }

    [[gnu::always_inline]] void branch(bool taken) {
        const auto offset = static_cast<std::int8_t>(fetch());
        if (!taken) return;
        const auto target = static_cast<std::uint16_t>(pc + offset);
        total += 1 + (((pc ^ target) >> 8) & 1);
        pc = target;
    }

    // Stores of the unstable SHA/SHX/SHY/TAS group: value AND (the high byte
    // of the target + 1), at the target.
    [[gnu::always_inline]] void store_and_high(std::uint16_t ea, std::uint8_t value,
                                               std::int32_t cycle) {
        write(ea, static_cast<std::uint8_t>(value & ((ea >> 8) + 1)), cycle);
    }

    // ARR: AND, then ROR A with the flags of the chip's adder path.
    [[gnu::always_inline]] void arr(std::uint8_t m) {
        const std::uint8_t t = a & m;
        std::uint8_t r = static_cast<std::uint8_t>((t >> 1) | (c << 7));
        if constexpr (V::kDecimalMode) {
            if ((rest & kFlagDecimal) != 0) {
                take(isa_detail::arr_decimal(t, c));
                return;
            }
        }
        a = r;
        zn(r);
        c = (r >> 6) & 1;
        v = ((r >> 6) ^ (r >> 5)) & 1;
    }

    // ---- one instruction ------------------------------------------------

    // Executes the instruction at pc and adds its cycles to total. A JAM
    // leaves pc on its opcode and sets jammed.
    [[gnu::always_inline]] void step() { execute(fetch()); }

    // The instruction of opcode, pc on the byte after it. With a constant
    // opcode the switch folds to its one case.
    [[gnu::always_inline]] void execute(std::uint8_t opcode) {
        // clang-format off
#define ZIRPEL_OP(k) case k: total += V::kCycles[k];
#define ZIRPEL_CY(k) V::kCycles[k]
#define ZIRPEL_SKIP_ON_PLAYER if constexpr (!V::kUndocumented) { skipped_undocumented(); break; }
#define ZIRPEL_UOP(k) case k: ZIRPEL_SKIP_ON_PLAYER total += V::kCycles[k];
        switch (opcode) {
            // ORA AND EOR ADC LDA CMP SBC: the eight read modes.
#define ZIRPEL_READ_GROUP(base, OP)                                                        \
            ZIRPEL_OP(base + 0x01) OP(read(ea_izx())); break;                              \
            ZIRPEL_OP(base + 0x05) OP(read(ea_zp())); break;                               \
            ZIRPEL_OP(base + 0x09) OP(fetch()); break;                                     \
            ZIRPEL_OP(base + 0x0D) OP(read(ea_abs())); break;                              \
            ZIRPEL_OP(base + 0x11) OP(read(ea_izy<true>())); break;                        \
            ZIRPEL_OP(base + 0x15) OP(read(ea_zpx())); break;                              \
            ZIRPEL_OP(base + 0x19) OP(read(ea_aby<true>())); break;                        \
            ZIRPEL_OP(base + 0x1D) OP(read(ea_abx<true>())); break;
#define ZIRPEL_ORA(m) a |= (m); zn(a)
#define ZIRPEL_AND(m) a &= (m); zn(a)
#define ZIRPEL_EOR(m) a ^= (m); zn(a)
#define ZIRPEL_ADC(m) adc(m)
#define ZIRPEL_LDA(m) a = (m); zn(a)
#define ZIRPEL_CMP(m) compare(a, m)
#define ZIRPEL_SBC(m) sbc(m)
            ZIRPEL_READ_GROUP(0x00, ZIRPEL_ORA)
            ZIRPEL_READ_GROUP(0x20, ZIRPEL_AND)
            ZIRPEL_READ_GROUP(0x40, ZIRPEL_EOR)
            ZIRPEL_READ_GROUP(0x60, ZIRPEL_ADC)
            ZIRPEL_READ_GROUP(0xA0, ZIRPEL_LDA)
            ZIRPEL_READ_GROUP(0xC0, ZIRPEL_CMP)
            ZIRPEL_READ_GROUP(0xE0, ZIRPEL_SBC)

            // STA: no penalty on the chip; the player's variant pays one for
            // a crossing in abs,Y.
            ZIRPEL_OP(0x81) write(ea_izx(), a, ZIRPEL_CY(0x81) - 1); break;
            ZIRPEL_OP(0x85) write(ea_zp(), a, ZIRPEL_CY(0x85) - 1); break;
            ZIRPEL_OP(0x8D) write(ea_abs(), a, ZIRPEL_CY(0x8D) - 1); break;
            ZIRPEL_OP(0x91) write(ea_izy<false>(), a, ZIRPEL_CY(0x91) - 1); break;
            ZIRPEL_OP(0x95) write(ea_zpx(), a, ZIRPEL_CY(0x95) - 1); break;
            ZIRPEL_OP(0x99) write(ea_aby<V::kStoreAbsYPenalty>(), a, ZIRPEL_CY(0x99) - 1); break;
            ZIRPEL_OP(0x9D) write(ea_abx<false>(), a, ZIRPEL_CY(0x9D) - 1); break;
            ZIRPEL_OP(0x86) write(ea_zp(), x, ZIRPEL_CY(0x86) - 1); break;
            ZIRPEL_OP(0x8E) write(ea_abs(), x, ZIRPEL_CY(0x8E) - 1); break;
            ZIRPEL_OP(0x96) write(ea_zpy(), x, ZIRPEL_CY(0x96) - 1); break;
            ZIRPEL_OP(0x84) write(ea_zp(), y, ZIRPEL_CY(0x84) - 1); break;
            ZIRPEL_OP(0x8C) write(ea_abs(), y, ZIRPEL_CY(0x8C) - 1); break;
            ZIRPEL_OP(0x94) write(ea_zpx(), y, ZIRPEL_CY(0x94) - 1); break;

            // LDX, LDY.
            ZIRPEL_OP(0xA2) x = fetch(); zn(x); break;
            ZIRPEL_OP(0xA6) x = read(ea_zp()); zn(x); break;
            ZIRPEL_OP(0xAE) x = read(ea_abs()); zn(x); break;
            ZIRPEL_OP(0xB6) x = read(ea_zpy()); zn(x); break;
            ZIRPEL_OP(0xBE) x = read(ea_aby<true>()); zn(x); break;
            ZIRPEL_OP(0xA0) y = fetch(); zn(y); break;
            ZIRPEL_OP(0xA4) y = read(ea_zp()); zn(y); break;
            ZIRPEL_OP(0xAC) y = read(ea_abs()); zn(y); break;
            ZIRPEL_OP(0xB4) y = read(ea_zpx()); zn(y); break;
            ZIRPEL_OP(0xBC) y = read(ea_abx<true>()); zn(y); break;

            // CPX, CPY, BIT.
            ZIRPEL_OP(0xE0) compare(x, fetch()); break;
            ZIRPEL_OP(0xE4) compare(x, read(ea_zp())); break;
            ZIRPEL_OP(0xEC) compare(x, read(ea_abs())); break;
            ZIRPEL_OP(0xC0) compare(y, fetch()); break;
            ZIRPEL_OP(0xC4) compare(y, read(ea_zp())); break;
            ZIRPEL_OP(0xCC) compare(y, read(ea_abs())); break;
            ZIRPEL_OP(0x24) bit(read(ea_zp())); break;
            ZIRPEL_OP(0x2C) bit(read(ea_abs())); break;

            // Shifts, rotates, INC, DEC.
#define ZIRPEL_RMW_GROUP(base, OP)                                                         \
            ZIRPEL_OP(base + 0x06) rmw<OP>(ea_zp(), ZIRPEL_CY(base + 0x06)); break;   \
            ZIRPEL_OP(base + 0x0E) rmw<OP>(ea_abs(), ZIRPEL_CY(base + 0x0E)); break;   \
            ZIRPEL_OP(base + 0x16) rmw<OP>(ea_zpx(), ZIRPEL_CY(base + 0x16)); break;   \
            ZIRPEL_OP(base + 0x1E) rmw<OP>(ea_abx<false>(), ZIRPEL_CY(base + 0x1E)); break;
            ZIRPEL_RMW_GROUP(0x00, Rmw::Asl)
            ZIRPEL_RMW_GROUP(0x20, Rmw::Rol)
            ZIRPEL_RMW_GROUP(0x40, Rmw::Lsr)
            ZIRPEL_RMW_GROUP(0x60, Rmw::Ror)
            ZIRPEL_RMW_GROUP(0xC0, Rmw::Dec)
            ZIRPEL_RMW_GROUP(0xE0, Rmw::Inc)
            ZIRPEL_OP(0x0A) a = asl(a); break;
            ZIRPEL_OP(0x2A) a = rol(a); break;
            ZIRPEL_OP(0x4A) a = lsr(a); break;
            ZIRPEL_OP(0x6A) a = ror(a); break;

            // Register instructions.
            ZIRPEL_OP(0xAA) x = a; zn(x); break;
            ZIRPEL_OP(0xA8) y = a; zn(y); break;
            ZIRPEL_OP(0x8A) a = x; zn(a); break;
            ZIRPEL_OP(0x98) a = y; zn(a); break;
            ZIRPEL_OP(0xBA) x = s; zn(x); break;
            ZIRPEL_OP(0x9A) s = x; break;
            // The register increments wrap within the byte.
            ZIRPEL_OP(0xE8) x = static_cast<std::uint8_t>(x + 1); zn(x); break;
            ZIRPEL_OP(0xC8) y = static_cast<std::uint8_t>(y + 1); zn(y); break;
            ZIRPEL_OP(0xCA) x = static_cast<std::uint8_t>(x - 1); zn(x); break;
            ZIRPEL_OP(0x88) y = static_cast<std::uint8_t>(y - 1); zn(y); break;
            ZIRPEL_OP(0x18) c = 0; break;
            ZIRPEL_OP(0x38) c = 1; break;
            ZIRPEL_OP(0x58) rest &= static_cast<std::uint8_t>(~kFlagInterrupt); break;
            ZIRPEL_OP(0x78) rest |= kFlagInterrupt; break;
            ZIRPEL_OP(0xD8) rest &= static_cast<std::uint8_t>(~kFlagDecimal); break;
            ZIRPEL_OP(0xF8) rest |= kFlagDecimal; break;
            ZIRPEL_OP(0xB8) v = 0; break;
            ZIRPEL_OP(0xEA) break;

            // Stack.
            ZIRPEL_OP(0x48) push(a, 2); break;
            ZIRPEL_OP(0x08) {
                std::uint8_t p = get_p();
                if constexpr (V::kChipStatusBits) p |= kFlagBreak | kFlagUnused;
                push(p, 2);
                break;
            }
            ZIRPEL_OP(0x68) a = pull(); zn(a); break;
            ZIRPEL_OP(0x28) set_p(pull()); break;

            // Branches: 2 cycles, 3 taken, 4 taken into another page.
            ZIRPEL_OP(0x10) branch((n & 0x80) == 0); break;
            ZIRPEL_OP(0x30) branch((n & 0x80) != 0); break;
            ZIRPEL_OP(0x50) branch(v == 0); break;
            ZIRPEL_OP(0x70) branch(v != 0); break;
            ZIRPEL_OP(0x90) branch(c == 0); break;
            ZIRPEL_OP(0xB0) branch(c != 0); break;
            ZIRPEL_OP(0xD0) branch(z != 0); break;
            ZIRPEL_OP(0xF0) branch(z == 0); break;

            // Jumps, calls, returns.
            ZIRPEL_OP(0x4C) pc = fetch16(); break;
            ZIRPEL_OP(0x6C) {
                const std::uint16_t ptr = fetch16();
                const std::uint8_t lo = read(ptr);
                std::uint16_t next = static_cast<std::uint16_t>(ptr + 1);
                // The chip does not carry into the pointer's high byte.
                if constexpr (V::kIndirectPageWrap) {
                    next = static_cast<std::uint16_t>((ptr & 0xFF00) | (next & 0x00FF));
                }
                pc = static_cast<std::uint16_t>(lo | (read(next) << 8));
                break;
            }
            ZIRPEL_OP(0x20) {
                if constexpr (V::kChipReturnAddresses) {
                    // Low operand byte, the push of pc (now at the high
                    // operand byte), then the high byte: the push may
                    // overwrite it.
                    const std::uint8_t lo = fetch();
                    push(static_cast<std::uint8_t>(pc >> 8), 3);
                    push(static_cast<std::uint8_t>(pc), 4);
                    pc = static_cast<std::uint16_t>(lo | (read(pc) << 8));
                } else {
                    // The address after the instruction, low byte at the
                    // higher stack address.
                    const auto ret = static_cast<std::uint16_t>(pc + 2);
                    push(static_cast<std::uint8_t>(ret), 3);
                    push(static_cast<std::uint8_t>(ret >> 8), 4);
                    pc = fetch16();
                }
                break;
            }
            ZIRPEL_OP(0x60) {
                if constexpr (V::kChipReturnAddresses) {
                    const std::uint8_t lo = pull();
                    const std::uint8_t hi = pull();
                    pc = static_cast<std::uint16_t>((lo | (hi << 8)) + 1);
                } else {
                    const std::uint8_t hi = pull();
                    const std::uint8_t lo = pull();
                    pc = static_cast<std::uint16_t>(lo | (hi << 8));
                }
                break;
            }
            ZIRPEL_OP(0x40) {
                set_p(pull());
                if constexpr (V::kChipReturnAddresses) {
                    const std::uint8_t lo = pull();
                    const std::uint8_t hi = pull();
                    pc = static_cast<std::uint16_t>(lo | (hi << 8));
                } else {
                    const std::uint8_t hi = pull();
                    const std::uint8_t lo = pull();
                    pc = static_cast<std::uint16_t>(lo | (hi << 8));
                }
                break;
            }
            ZIRPEL_OP(0x00) {
                if constexpr (V::kChipReturnAddresses) {
                    pc = static_cast<std::uint16_t>(pc + 1);  // the padding byte
                    push(static_cast<std::uint8_t>(pc >> 8), 2);
                    push(static_cast<std::uint8_t>(pc), 3);
                    push(static_cast<std::uint8_t>(get_p() | kFlagBreak | kFlagUnused), 4);
                    rest |= kFlagInterrupt;
                } else {
                    push(static_cast<std::uint8_t>(pc), 2);
                    push(static_cast<std::uint8_t>(pc >> 8), 3);
                    push(get_p(), 4);
                    rest |= kFlagBreak;
                }
                pc = static_cast<std::uint16_t>(read(0xFFFE) | (read(0xFFFF) << 8));
                break;
            }

            // The 105 undocumented opcodes of the NMOS chip.
            // SLO RLA SRE RRA DCP ISC: a read-modify-write, then an ALU step
            // with the result; seven modes each, no page penalty.
#define ZIRPEL_COMBO_GROUP(base, MODIFY, THEN)                                            \
            ZIRPEL_UOP(base + 0x03) combo<MODIFY, THEN>(ea_izx(), ZIRPEL_CY(base + 0x03)); break;     \
            ZIRPEL_UOP(base + 0x07) combo<MODIFY, THEN>(ea_zp(), ZIRPEL_CY(base + 0x07)); break;      \
            ZIRPEL_UOP(base + 0x0F) combo<MODIFY, THEN>(ea_abs(), ZIRPEL_CY(base + 0x0F)); break;     \
            ZIRPEL_UOP(base + 0x13) combo<MODIFY, THEN>(ea_izy<false>(), ZIRPEL_CY(base + 0x13)); break; \
            ZIRPEL_UOP(base + 0x17) combo<MODIFY, THEN>(ea_zpx(), ZIRPEL_CY(base + 0x17)); break;     \
            ZIRPEL_UOP(base + 0x1B) combo<MODIFY, THEN>(ea_aby<false>(), ZIRPEL_CY(base + 0x1B)); break; \
            ZIRPEL_UOP(base + 0x1F) combo<MODIFY, THEN>(ea_abx<false>(), ZIRPEL_CY(base + 0x1F)); break;
            ZIRPEL_COMBO_GROUP(0x00, Rmw::Asl, Alu::Ora)
            ZIRPEL_COMBO_GROUP(0x20, Rmw::Rol, Alu::And)
            ZIRPEL_COMBO_GROUP(0x40, Rmw::Lsr, Alu::Eor)
            ZIRPEL_COMBO_GROUP(0x60, Rmw::Ror, Alu::Adc)
            ZIRPEL_COMBO_GROUP(0xC0, Rmw::DecQuiet, Alu::Cmp)
            ZIRPEL_COMBO_GROUP(0xE0, Rmw::IncQuiet, Alu::Sbc)

            // SAX, LAX.
            ZIRPEL_UOP(0x83) write(ea_izx(), a & x, ZIRPEL_CY(0x83) - 1); break;
            ZIRPEL_UOP(0x87) write(ea_zp(), a & x, ZIRPEL_CY(0x87) - 1); break;
            ZIRPEL_UOP(0x8F) write(ea_abs(), a & x, ZIRPEL_CY(0x8F) - 1); break;
            ZIRPEL_UOP(0x97) write(ea_zpy(), a & x, ZIRPEL_CY(0x97) - 1); break;
            ZIRPEL_UOP(0xA3) a = x = read(ea_izx()); zn(a); break;
            ZIRPEL_UOP(0xA7) a = x = read(ea_zp()); zn(a); break;
            ZIRPEL_UOP(0xAF) a = x = read(ea_abs()); zn(a); break;
            ZIRPEL_UOP(0xB3) a = x = read(ea_izy<true>()); zn(a); break;
            ZIRPEL_UOP(0xB7) a = x = read(ea_zpy()); zn(a); break;
            ZIRPEL_UOP(0xBF) a = x = read(ea_aby<true>()); zn(a); break;

            // Immediate ones.
            ZIRPEL_UOP(0x0B) a &= fetch(); zn(a); c = a >> 7; break;
            ZIRPEL_UOP(0x2B) a &= fetch(); zn(a); c = a >> 7; break;
            ZIRPEL_UOP(0x4B) a = lsr(a & fetch()); break;
            ZIRPEL_UOP(0x6B) arr(fetch()); break;
            ZIRPEL_UOP(0x8B) a = static_cast<std::uint8_t>((a | V::kMagic) & x & fetch()); zn(a); break;
            ZIRPEL_UOP(0xAB) a = x = static_cast<std::uint8_t>((a | V::kMagic) & fetch()); zn(a); break;
            ZIRPEL_UOP(0xCB) {
                const std::uint8_t m = fetch();
                const std::uint8_t ax = a & x;
                c = ax >= m ? 1 : 0;
                x = static_cast<std::uint8_t>(ax - m);
                zn(x);
                break;
            }
            ZIRPEL_UOP(0xEB) sbc(fetch()); break;

            // The unstable stores, TAS and LAS.
            ZIRPEL_UOP(0x93) store_and_high(ea_izy<false>(), a & x, ZIRPEL_CY(0x93) - 1); break;
            ZIRPEL_UOP(0x9F) store_and_high(ea_aby<false>(), a & x, ZIRPEL_CY(0x9F) - 1); break;
            ZIRPEL_UOP(0x9E) store_and_high(ea_aby<false>(), x, ZIRPEL_CY(0x9E) - 1); break;
            ZIRPEL_UOP(0x9C) store_and_high(ea_abx<false>(), y, ZIRPEL_CY(0x9C) - 1); break;
            ZIRPEL_UOP(0x9B) s = a & x; store_and_high(ea_aby<false>(), s, ZIRPEL_CY(0x9B) - 1); break;
            ZIRPEL_UOP(0xBB) a = x = s = read(ea_aby<true>()) & s; zn(a); break;

            // NOPs that read: immediate, zero page, absolute, indexed.
            case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2:
                ZIRPEL_SKIP_ON_PLAYER total += ZIRPEL_CY(0x80); fetch(); break;
            case 0x04: case 0x44: case 0x64:
                ZIRPEL_SKIP_ON_PLAYER total += ZIRPEL_CY(0x04); read(ea_zp()); break;
            case 0x14: case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4:
                ZIRPEL_SKIP_ON_PLAYER total += ZIRPEL_CY(0x14); read(ea_zpx()); break;
            ZIRPEL_UOP(0x0C) read(ea_abs()); break;
            case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC:
                ZIRPEL_SKIP_ON_PLAYER total += ZIRPEL_CY(0x1C); read(ea_abx<true>()); break;
            case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0xDA: case 0xFA:
                ZIRPEL_SKIP_ON_PLAYER total += ZIRPEL_CY(0x1A); break;

            // JAM: the processor stops with pc on the opcode.
            case 0x02: case 0x12: case 0x22: case 0x32: case 0x42: case 0x52: case 0x62:
            case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2:
                ZIRPEL_SKIP_ON_PLAYER total += ZIRPEL_CY(0x02);
                pc = static_cast<std::uint16_t>(pc - 1);
                jammed = true;
                limit = 0;
                break;
            // The player's variant: a one-byte no-op of no cost.
        }
        // clang-format on
    }

    // Runs while pc != 0 and total < limit (a JAM or a skipped undocumented
    // opcode sets limit to 0). Each opcode has its own copy of the dispatch
    // of the next, which the host's branch predictor tells apart; the state
    // lives in a local copy, held in machine registers.
    [[gnu::noinline]] void run_free() {
        InstructionSet self{bus};
        self.copy_state(*this);
        // clang-format off
        static void* const kTable[256] = {
            &&op_00, &&op_01, &&op_02, &&op_03, &&op_04, &&op_05, &&op_06, &&op_07, &&op_08, &&op_09, &&op_0A, &&op_0B, &&op_0C, &&op_0D, &&op_0E, &&op_0F,
            &&op_10, &&op_11, &&op_12, &&op_13, &&op_14, &&op_15, &&op_16, &&op_17, &&op_18, &&op_19, &&op_1A, &&op_1B, &&op_1C, &&op_1D, &&op_1E, &&op_1F,
            &&op_20, &&op_21, &&op_22, &&op_23, &&op_24, &&op_25, &&op_26, &&op_27, &&op_28, &&op_29, &&op_2A, &&op_2B, &&op_2C, &&op_2D, &&op_2E, &&op_2F,
            &&op_30, &&op_31, &&op_32, &&op_33, &&op_34, &&op_35, &&op_36, &&op_37, &&op_38, &&op_39, &&op_3A, &&op_3B, &&op_3C, &&op_3D, &&op_3E, &&op_3F,
            &&op_40, &&op_41, &&op_42, &&op_43, &&op_44, &&op_45, &&op_46, &&op_47, &&op_48, &&op_49, &&op_4A, &&op_4B, &&op_4C, &&op_4D, &&op_4E, &&op_4F,
            &&op_50, &&op_51, &&op_52, &&op_53, &&op_54, &&op_55, &&op_56, &&op_57, &&op_58, &&op_59, &&op_5A, &&op_5B, &&op_5C, &&op_5D, &&op_5E, &&op_5F,
            &&op_60, &&op_61, &&op_62, &&op_63, &&op_64, &&op_65, &&op_66, &&op_67, &&op_68, &&op_69, &&op_6A, &&op_6B, &&op_6C, &&op_6D, &&op_6E, &&op_6F,
            &&op_70, &&op_71, &&op_72, &&op_73, &&op_74, &&op_75, &&op_76, &&op_77, &&op_78, &&op_79, &&op_7A, &&op_7B, &&op_7C, &&op_7D, &&op_7E, &&op_7F,
            &&op_80, &&op_81, &&op_82, &&op_83, &&op_84, &&op_85, &&op_86, &&op_87, &&op_88, &&op_89, &&op_8A, &&op_8B, &&op_8C, &&op_8D, &&op_8E, &&op_8F,
            &&op_90, &&op_91, &&op_92, &&op_93, &&op_94, &&op_95, &&op_96, &&op_97, &&op_98, &&op_99, &&op_9A, &&op_9B, &&op_9C, &&op_9D, &&op_9E, &&op_9F,
            &&op_A0, &&op_A1, &&op_A2, &&op_A3, &&op_A4, &&op_A5, &&op_A6, &&op_A7, &&op_A8, &&op_A9, &&op_AA, &&op_AB, &&op_AC, &&op_AD, &&op_AE, &&op_AF,
            &&op_B0, &&op_B1, &&op_B2, &&op_B3, &&op_B4, &&op_B5, &&op_B6, &&op_B7, &&op_B8, &&op_B9, &&op_BA, &&op_BB, &&op_BC, &&op_BD, &&op_BE, &&op_BF,
            &&op_C0, &&op_C1, &&op_C2, &&op_C3, &&op_C4, &&op_C5, &&op_C6, &&op_C7, &&op_C8, &&op_C9, &&op_CA, &&op_CB, &&op_CC, &&op_CD, &&op_CE, &&op_CF,
            &&op_D0, &&op_D1, &&op_D2, &&op_D3, &&op_D4, &&op_D5, &&op_D6, &&op_D7, &&op_D8, &&op_D9, &&op_DA, &&op_DB, &&op_DC, &&op_DD, &&op_DE, &&op_DF,
            &&op_E0, &&op_E1, &&op_E2, &&op_E3, &&op_E4, &&op_E5, &&op_E6, &&op_E7, &&op_E8, &&op_E9, &&op_EA, &&op_EB, &&op_EC, &&op_ED, &&op_EE, &&op_EF,
            &&op_F0, &&op_F1, &&op_F2, &&op_F3, &&op_F4, &&op_F5, &&op_F6, &&op_F7, &&op_F8, &&op_F9, &&op_FA, &&op_FB, &&op_FC, &&op_FD, &&op_FE, &&op_FF,
        };
#define ZIRPEL_NEXT                                                   \
        do {                                                          \
            if constexpr (!V::kUndocumented) ++self.steps;            \
            if (self.pc == 0 || self.total >= self.limit) goto done;  \
            goto* kTable[self.fetch()];                               \
        } while (0)
        if (self.pc == 0 || self.total >= self.limit) goto done;
        goto* kTable[self.fetch()];
        op_00: self.execute(0x00); ZIRPEL_NEXT;
        op_01: self.execute(0x01); ZIRPEL_NEXT;
        op_02: self.execute(0x02); ZIRPEL_NEXT;
        op_03: self.execute(0x03); ZIRPEL_NEXT;
        op_04: self.execute(0x04); ZIRPEL_NEXT;
        op_05: self.execute(0x05); ZIRPEL_NEXT;
        op_06: self.execute(0x06); ZIRPEL_NEXT;
        op_07: self.execute(0x07); ZIRPEL_NEXT;
        op_08: self.execute(0x08); ZIRPEL_NEXT;
        op_09: self.execute(0x09); ZIRPEL_NEXT;
        op_0A: self.execute(0x0A); ZIRPEL_NEXT;
        op_0B: self.execute(0x0B); ZIRPEL_NEXT;
        op_0C: self.execute(0x0C); ZIRPEL_NEXT;
        op_0D: self.execute(0x0D); ZIRPEL_NEXT;
        op_0E: self.execute(0x0E); ZIRPEL_NEXT;
        op_0F: self.execute(0x0F); ZIRPEL_NEXT;
        op_10: self.execute(0x10); ZIRPEL_NEXT;
        op_11: self.execute(0x11); ZIRPEL_NEXT;
        op_12: self.execute(0x12); ZIRPEL_NEXT;
        op_13: self.execute(0x13); ZIRPEL_NEXT;
        op_14: self.execute(0x14); ZIRPEL_NEXT;
        op_15: self.execute(0x15); ZIRPEL_NEXT;
        op_16: self.execute(0x16); ZIRPEL_NEXT;
        op_17: self.execute(0x17); ZIRPEL_NEXT;
        op_18: self.execute(0x18); ZIRPEL_NEXT;
        op_19: self.execute(0x19); ZIRPEL_NEXT;
        op_1A: self.execute(0x1A); ZIRPEL_NEXT;
        op_1B: self.execute(0x1B); ZIRPEL_NEXT;
        op_1C: self.execute(0x1C); ZIRPEL_NEXT;
        op_1D: self.execute(0x1D); ZIRPEL_NEXT;
        op_1E: self.execute(0x1E); ZIRPEL_NEXT;
        op_1F: self.execute(0x1F); ZIRPEL_NEXT;
        op_20: self.execute(0x20); ZIRPEL_NEXT;
        op_21: self.execute(0x21); ZIRPEL_NEXT;
        op_22: self.execute(0x22); ZIRPEL_NEXT;
        op_23: self.execute(0x23); ZIRPEL_NEXT;
        op_24: self.execute(0x24); ZIRPEL_NEXT;
        op_25: self.execute(0x25); ZIRPEL_NEXT;
        op_26: self.execute(0x26); ZIRPEL_NEXT;
        op_27: self.execute(0x27); ZIRPEL_NEXT;
        op_28: self.execute(0x28); ZIRPEL_NEXT;
        op_29: self.execute(0x29); ZIRPEL_NEXT;
        op_2A: self.execute(0x2A); ZIRPEL_NEXT;
        op_2B: self.execute(0x2B); ZIRPEL_NEXT;
        op_2C: self.execute(0x2C); ZIRPEL_NEXT;
        op_2D: self.execute(0x2D); ZIRPEL_NEXT;
        op_2E: self.execute(0x2E); ZIRPEL_NEXT;
        op_2F: self.execute(0x2F); ZIRPEL_NEXT;
        op_30: self.execute(0x30); ZIRPEL_NEXT;
        op_31: self.execute(0x31); ZIRPEL_NEXT;
        op_32: self.execute(0x32); ZIRPEL_NEXT;
        op_33: self.execute(0x33); ZIRPEL_NEXT;
        op_34: self.execute(0x34); ZIRPEL_NEXT;
        op_35: self.execute(0x35); ZIRPEL_NEXT;
        op_36: self.execute(0x36); ZIRPEL_NEXT;
        op_37: self.execute(0x37); ZIRPEL_NEXT;
        op_38: self.execute(0x38); ZIRPEL_NEXT;
        op_39: self.execute(0x39); ZIRPEL_NEXT;
        op_3A: self.execute(0x3A); ZIRPEL_NEXT;
        op_3B: self.execute(0x3B); ZIRPEL_NEXT;
        op_3C: self.execute(0x3C); ZIRPEL_NEXT;
        op_3D: self.execute(0x3D); ZIRPEL_NEXT;
        op_3E: self.execute(0x3E); ZIRPEL_NEXT;
        op_3F: self.execute(0x3F); ZIRPEL_NEXT;
        op_40: self.execute(0x40); ZIRPEL_NEXT;
        op_41: self.execute(0x41); ZIRPEL_NEXT;
        op_42: self.execute(0x42); ZIRPEL_NEXT;
        op_43: self.execute(0x43); ZIRPEL_NEXT;
        op_44: self.execute(0x44); ZIRPEL_NEXT;
        op_45: self.execute(0x45); ZIRPEL_NEXT;
        op_46: self.execute(0x46); ZIRPEL_NEXT;
        op_47: self.execute(0x47); ZIRPEL_NEXT;
        op_48: self.execute(0x48); ZIRPEL_NEXT;
        op_49: self.execute(0x49); ZIRPEL_NEXT;
        op_4A: self.execute(0x4A); ZIRPEL_NEXT;
        op_4B: self.execute(0x4B); ZIRPEL_NEXT;
        op_4C: self.execute(0x4C); ZIRPEL_NEXT;
        op_4D: self.execute(0x4D); ZIRPEL_NEXT;
        op_4E: self.execute(0x4E); ZIRPEL_NEXT;
        op_4F: self.execute(0x4F); ZIRPEL_NEXT;
        op_50: self.execute(0x50); ZIRPEL_NEXT;
        op_51: self.execute(0x51); ZIRPEL_NEXT;
        op_52: self.execute(0x52); ZIRPEL_NEXT;
        op_53: self.execute(0x53); ZIRPEL_NEXT;
        op_54: self.execute(0x54); ZIRPEL_NEXT;
        op_55: self.execute(0x55); ZIRPEL_NEXT;
        op_56: self.execute(0x56); ZIRPEL_NEXT;
        op_57: self.execute(0x57); ZIRPEL_NEXT;
        op_58: self.execute(0x58); ZIRPEL_NEXT;
        op_59: self.execute(0x59); ZIRPEL_NEXT;
        op_5A: self.execute(0x5A); ZIRPEL_NEXT;
        op_5B: self.execute(0x5B); ZIRPEL_NEXT;
        op_5C: self.execute(0x5C); ZIRPEL_NEXT;
        op_5D: self.execute(0x5D); ZIRPEL_NEXT;
        op_5E: self.execute(0x5E); ZIRPEL_NEXT;
        op_5F: self.execute(0x5F); ZIRPEL_NEXT;
        op_60: self.execute(0x60); ZIRPEL_NEXT;
        op_61: self.execute(0x61); ZIRPEL_NEXT;
        op_62: self.execute(0x62); ZIRPEL_NEXT;
        op_63: self.execute(0x63); ZIRPEL_NEXT;
        op_64: self.execute(0x64); ZIRPEL_NEXT;
        op_65: self.execute(0x65); ZIRPEL_NEXT;
        op_66: self.execute(0x66); ZIRPEL_NEXT;
        op_67: self.execute(0x67); ZIRPEL_NEXT;
        op_68: self.execute(0x68); ZIRPEL_NEXT;
        op_69: self.execute(0x69); ZIRPEL_NEXT;
        op_6A: self.execute(0x6A); ZIRPEL_NEXT;
        op_6B: self.execute(0x6B); ZIRPEL_NEXT;
        op_6C: self.execute(0x6C); ZIRPEL_NEXT;
        op_6D: self.execute(0x6D); ZIRPEL_NEXT;
        op_6E: self.execute(0x6E); ZIRPEL_NEXT;
        op_6F: self.execute(0x6F); ZIRPEL_NEXT;
        op_70: self.execute(0x70); ZIRPEL_NEXT;
        op_71: self.execute(0x71); ZIRPEL_NEXT;
        op_72: self.execute(0x72); ZIRPEL_NEXT;
        op_73: self.execute(0x73); ZIRPEL_NEXT;
        op_74: self.execute(0x74); ZIRPEL_NEXT;
        op_75: self.execute(0x75); ZIRPEL_NEXT;
        op_76: self.execute(0x76); ZIRPEL_NEXT;
        op_77: self.execute(0x77); ZIRPEL_NEXT;
        op_78: self.execute(0x78); ZIRPEL_NEXT;
        op_79: self.execute(0x79); ZIRPEL_NEXT;
        op_7A: self.execute(0x7A); ZIRPEL_NEXT;
        op_7B: self.execute(0x7B); ZIRPEL_NEXT;
        op_7C: self.execute(0x7C); ZIRPEL_NEXT;
        op_7D: self.execute(0x7D); ZIRPEL_NEXT;
        op_7E: self.execute(0x7E); ZIRPEL_NEXT;
        op_7F: self.execute(0x7F); ZIRPEL_NEXT;
        op_80: self.execute(0x80); ZIRPEL_NEXT;
        op_81: self.execute(0x81); ZIRPEL_NEXT;
        op_82: self.execute(0x82); ZIRPEL_NEXT;
        op_83: self.execute(0x83); ZIRPEL_NEXT;
        op_84: self.execute(0x84); ZIRPEL_NEXT;
        op_85: self.execute(0x85); ZIRPEL_NEXT;
        op_86: self.execute(0x86); ZIRPEL_NEXT;
        op_87: self.execute(0x87); ZIRPEL_NEXT;
        op_88: self.execute(0x88); ZIRPEL_NEXT;
        op_89: self.execute(0x89); ZIRPEL_NEXT;
        op_8A: self.execute(0x8A); ZIRPEL_NEXT;
        op_8B: self.execute(0x8B); ZIRPEL_NEXT;
        op_8C: self.execute(0x8C); ZIRPEL_NEXT;
        op_8D: self.execute(0x8D); ZIRPEL_NEXT;
        op_8E: self.execute(0x8E); ZIRPEL_NEXT;
        op_8F: self.execute(0x8F); ZIRPEL_NEXT;
        op_90: self.execute(0x90); ZIRPEL_NEXT;
        op_91: self.execute(0x91); ZIRPEL_NEXT;
        op_92: self.execute(0x92); ZIRPEL_NEXT;
        op_93: self.execute(0x93); ZIRPEL_NEXT;
        op_94: self.execute(0x94); ZIRPEL_NEXT;
        op_95: self.execute(0x95); ZIRPEL_NEXT;
        op_96: self.execute(0x96); ZIRPEL_NEXT;
        op_97: self.execute(0x97); ZIRPEL_NEXT;
        op_98: self.execute(0x98); ZIRPEL_NEXT;
        op_99: self.execute(0x99); ZIRPEL_NEXT;
        op_9A: self.execute(0x9A); ZIRPEL_NEXT;
        op_9B: self.execute(0x9B); ZIRPEL_NEXT;
        op_9C: self.execute(0x9C); ZIRPEL_NEXT;
        op_9D: self.execute(0x9D); ZIRPEL_NEXT;
        op_9E: self.execute(0x9E); ZIRPEL_NEXT;
        op_9F: self.execute(0x9F); ZIRPEL_NEXT;
        op_A0: self.execute(0xA0); ZIRPEL_NEXT;
        op_A1: self.execute(0xA1); ZIRPEL_NEXT;
        op_A2: self.execute(0xA2); ZIRPEL_NEXT;
        op_A3: self.execute(0xA3); ZIRPEL_NEXT;
        op_A4: self.execute(0xA4); ZIRPEL_NEXT;
        op_A5: self.execute(0xA5); ZIRPEL_NEXT;
        op_A6: self.execute(0xA6); ZIRPEL_NEXT;
        op_A7: self.execute(0xA7); ZIRPEL_NEXT;
        op_A8: self.execute(0xA8); ZIRPEL_NEXT;
        op_A9: self.execute(0xA9); ZIRPEL_NEXT;
        op_AA: self.execute(0xAA); ZIRPEL_NEXT;
        op_AB: self.execute(0xAB); ZIRPEL_NEXT;
        op_AC: self.execute(0xAC); ZIRPEL_NEXT;
        op_AD: self.execute(0xAD); ZIRPEL_NEXT;
        op_AE: self.execute(0xAE); ZIRPEL_NEXT;
        op_AF: self.execute(0xAF); ZIRPEL_NEXT;
        op_B0: self.execute(0xB0); ZIRPEL_NEXT;
        op_B1: self.execute(0xB1); ZIRPEL_NEXT;
        op_B2: self.execute(0xB2); ZIRPEL_NEXT;
        op_B3: self.execute(0xB3); ZIRPEL_NEXT;
        op_B4: self.execute(0xB4); ZIRPEL_NEXT;
        op_B5: self.execute(0xB5); ZIRPEL_NEXT;
        op_B6: self.execute(0xB6); ZIRPEL_NEXT;
        op_B7: self.execute(0xB7); ZIRPEL_NEXT;
        op_B8: self.execute(0xB8); ZIRPEL_NEXT;
        op_B9: self.execute(0xB9); ZIRPEL_NEXT;
        op_BA: self.execute(0xBA); ZIRPEL_NEXT;
        op_BB: self.execute(0xBB); ZIRPEL_NEXT;
        op_BC: self.execute(0xBC); ZIRPEL_NEXT;
        op_BD: self.execute(0xBD); ZIRPEL_NEXT;
        op_BE: self.execute(0xBE); ZIRPEL_NEXT;
        op_BF: self.execute(0xBF); ZIRPEL_NEXT;
        op_C0: self.execute(0xC0); ZIRPEL_NEXT;
        op_C1: self.execute(0xC1); ZIRPEL_NEXT;
        op_C2: self.execute(0xC2); ZIRPEL_NEXT;
        op_C3: self.execute(0xC3); ZIRPEL_NEXT;
        op_C4: self.execute(0xC4); ZIRPEL_NEXT;
        op_C5: self.execute(0xC5); ZIRPEL_NEXT;
        op_C6: self.execute(0xC6); ZIRPEL_NEXT;
        op_C7: self.execute(0xC7); ZIRPEL_NEXT;
        op_C8: self.execute(0xC8); ZIRPEL_NEXT;
        op_C9: self.execute(0xC9); ZIRPEL_NEXT;
        op_CA: self.execute(0xCA); ZIRPEL_NEXT;
        op_CB: self.execute(0xCB); ZIRPEL_NEXT;
        op_CC: self.execute(0xCC); ZIRPEL_NEXT;
        op_CD: self.execute(0xCD); ZIRPEL_NEXT;
        op_CE: self.execute(0xCE); ZIRPEL_NEXT;
        op_CF: self.execute(0xCF); ZIRPEL_NEXT;
        op_D0: self.execute(0xD0); ZIRPEL_NEXT;
        op_D1: self.execute(0xD1); ZIRPEL_NEXT;
        op_D2: self.execute(0xD2); ZIRPEL_NEXT;
        op_D3: self.execute(0xD3); ZIRPEL_NEXT;
        op_D4: self.execute(0xD4); ZIRPEL_NEXT;
        op_D5: self.execute(0xD5); ZIRPEL_NEXT;
        op_D6: self.execute(0xD6); ZIRPEL_NEXT;
        op_D7: self.execute(0xD7); ZIRPEL_NEXT;
        op_D8: self.execute(0xD8); ZIRPEL_NEXT;
        op_D9: self.execute(0xD9); ZIRPEL_NEXT;
        op_DA: self.execute(0xDA); ZIRPEL_NEXT;
        op_DB: self.execute(0xDB); ZIRPEL_NEXT;
        op_DC: self.execute(0xDC); ZIRPEL_NEXT;
        op_DD: self.execute(0xDD); ZIRPEL_NEXT;
        op_DE: self.execute(0xDE); ZIRPEL_NEXT;
        op_DF: self.execute(0xDF); ZIRPEL_NEXT;
        op_E0: self.execute(0xE0); ZIRPEL_NEXT;
        op_E1: self.execute(0xE1); ZIRPEL_NEXT;
        op_E2: self.execute(0xE2); ZIRPEL_NEXT;
        op_E3: self.execute(0xE3); ZIRPEL_NEXT;
        op_E4: self.execute(0xE4); ZIRPEL_NEXT;
        op_E5: self.execute(0xE5); ZIRPEL_NEXT;
        op_E6: self.execute(0xE6); ZIRPEL_NEXT;
        op_E7: self.execute(0xE7); ZIRPEL_NEXT;
        op_E8: self.execute(0xE8); ZIRPEL_NEXT;
        op_E9: self.execute(0xE9); ZIRPEL_NEXT;
        op_EA: self.execute(0xEA); ZIRPEL_NEXT;
        op_EB: self.execute(0xEB); ZIRPEL_NEXT;
        op_EC: self.execute(0xEC); ZIRPEL_NEXT;
        op_ED: self.execute(0xED); ZIRPEL_NEXT;
        op_EE: self.execute(0xEE); ZIRPEL_NEXT;
        op_EF: self.execute(0xEF); ZIRPEL_NEXT;
        op_F0: self.execute(0xF0); ZIRPEL_NEXT;
        op_F1: self.execute(0xF1); ZIRPEL_NEXT;
        op_F2: self.execute(0xF2); ZIRPEL_NEXT;
        op_F3: self.execute(0xF3); ZIRPEL_NEXT;
        op_F4: self.execute(0xF4); ZIRPEL_NEXT;
        op_F5: self.execute(0xF5); ZIRPEL_NEXT;
        op_F6: self.execute(0xF6); ZIRPEL_NEXT;
        op_F7: self.execute(0xF7); ZIRPEL_NEXT;
        op_F8: self.execute(0xF8); ZIRPEL_NEXT;
        op_F9: self.execute(0xF9); ZIRPEL_NEXT;
        op_FA: self.execute(0xFA); ZIRPEL_NEXT;
        op_FB: self.execute(0xFB); ZIRPEL_NEXT;
        op_FC: self.execute(0xFC); ZIRPEL_NEXT;
        op_FD: self.execute(0xFD); ZIRPEL_NEXT;
        op_FE: self.execute(0xFE); ZIRPEL_NEXT;
        op_FF: self.execute(0xFF); ZIRPEL_NEXT;
#undef ZIRPEL_NEXT
        // clang-format on
    done:
        copy_state(self);
    }

    [[gnu::always_inline]] void copy_state(const InstructionSet& o) {
        pc = o.pc;
        a = o.a;
        x = o.x;
        y = o.y;
        s = o.s;
        n = o.n;
        z = o.z;
        c = o.c;
        v = o.v;
        rest = o.rest;
        total = o.total;
        limit = o.limit;
        steps = o.steps;
        jammed = o.jammed;
        skipped = o.skipped;
    }

    // IRQ or NMI: pc and p (B clear) pushed, I set, pc from the vector.
    void interrupt(std::uint16_t vector) {
        push(static_cast<std::uint8_t>(pc >> 8), 2);
        push(static_cast<std::uint8_t>(pc), 3);
        push(static_cast<std::uint8_t>((get_p() & ~kFlagBreak) | kFlagUnused), 4);
        rest |= kFlagInterrupt;
        pc = static_cast<std::uint16_t>(read(vector) |
                                        (read(static_cast<std::uint16_t>(vector + 1)) << 8));
        total += 7;
    }
#undef ZIRPEL_OP
#undef ZIRPEL_UOP
#undef ZIRPEL_SKIP_ON_PLAYER
#undef ZIRPEL_COMBO_GROUP
#undef ZIRPEL_CY
#undef ZIRPEL_READ_GROUP
#undef ZIRPEL_RMW_GROUP
#undef ZIRPEL_ORA
#undef ZIRPEL_AND
#undef ZIRPEL_EOR
#undef ZIRPEL_ADC
#undef ZIRPEL_LDA
#undef ZIRPEL_CMP
#undef ZIRPEL_SBC
};

}  // namespace zirpel

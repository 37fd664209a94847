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

}  // namespace isa_detail

// Why a run of instructions stopped.
enum class RunEnd : std::int32_t { Stopped, Jammed };

template <class V, class Bus>
struct InstructionSet {
    Bus& bus;
    std::uint16_t pc = 0;
    std::uint8_t a = 0, x = 0, y = 0, s = 0;
    // Flags kept apart: N is bit 7 of n, Z is set when z is 0, C is c (0 or
    // 1), V is set when v is nonzero; rest holds the other bits of p (D, I
    // and, on the player's variant, B and bit 5 as stored).
    std::uint8_t n = 0, z = 1, c = 0, v = 0, rest = 0;
    std::int64_t total = 0;  // cycles of the instructions run
    bool jammed = false;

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
            --s;
        } else if (s != 0) {
            --s;
        }
    }
    [[gnu::always_inline]] std::uint8_t pull() {
        if constexpr (V::kWrappingStack) {
            ++s;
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
            v = static_cast<std::uint8_t>(~(a ^ m) & (a ^ sum) & 0x80);
            a = static_cast<std::uint8_t>(sum);
            c = static_cast<std::uint8_t>(sum >> 8);
            zn(a);
        }
    }

    // NMOS decimal add: Z from the binary sum, N and V from the sum after the
    // low digit is adjusted, C from the adjusted high digit.
    void adc_decimal(std::uint8_t m) {
        z = static_cast<std::uint8_t>(a + m + c);
        int lo = (a & 0x0F) + (m & 0x0F) + c;
        if (lo >= 0x0A) lo = ((lo + 0x06) & 0x0F) + 0x10;
        int sum = (a & 0xF0) + (m & 0xF0) + lo;
        n = static_cast<std::uint8_t>(sum);
        v = static_cast<std::uint8_t>(~(a ^ m) & (a ^ sum) & 0x80);
        if (sum >= 0xA0) sum += 0x60;
        c = sum >= 0x100 ? 1 : 0;
        a = static_cast<std::uint8_t>(sum);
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

    // NMOS decimal subtract: every flag as in binary, the result per digit.
    void sbc_decimal(std::uint8_t m) {
        const unsigned diff = unsigned{a} + static_cast<std::uint8_t>(~m) + c;
        v = static_cast<std::uint8_t>((a ^ m) & (a ^ diff) & 0x80);
        int lo = (a & 0x0F) - (m & 0x0F) + c - 1;
        if (lo < 0) lo = ((lo - 0x06) & 0x0F) - 0x10;
        int res = (a & 0xF0) - (m & 0xF0) + lo;
        if (res < 0) res -= 0x60;
        c = static_cast<std::uint8_t>(diff >> 8);
        zn(static_cast<std::uint8_t>(diff));
        a = static_cast<std::uint8_t>(res);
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

    // Read-modify-write of an instruction of `cycles` cycles: the chip writes
    // the unchanged byte back, then the result, in its last two cycles.
    template <class Op>
    [[gnu::always_inline]] void rmw(std::uint16_t ea, std::int32_t cycles, Op op) {
        const std::uint8_t m = read(ea);
        if constexpr (V::kDoubleWrite) write(ea, m, cycles - 2);
        write(ea, op(m), cycles - 1);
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
    void arr(std::uint8_t m) {
        const std::uint8_t t = a & m;
        std::uint8_t r = static_cast<std::uint8_t>((t >> 1) | (c << 7));
        if constexpr (V::kDecimalMode) {
            if ((rest & kFlagDecimal) != 0) {
                n = static_cast<std::uint8_t>(c << 7);
                z = r;
                v = (t ^ r) & 0x40;
                if ((t & 0x0F) + (t & 0x01) > 5) {
                    r = static_cast<std::uint8_t>((r & 0xF0) | ((r + 6) & 0x0F));
                }
                c = ((t >> 4) + ((t >> 4) & 1) > 5) ? 1 : 0;
                if (c != 0) r = static_cast<std::uint8_t>(r + 0x60);
                a = r;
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
    [[gnu::always_inline]] void step() {
        const std::uint8_t opcode = fetch();
        // clang-format off
#define ZIRPEL_OP(k) case k: total += V::kCycles[k];
#define ZIRPEL_CY(k) V::kCycles[k]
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
            ZIRPEL_OP(base + 0x06) rmw(ea_zp(), ZIRPEL_CY(base + 0x06),                     \
                                       [this](std::uint8_t m) { return OP(m); }); break;   \
            ZIRPEL_OP(base + 0x0E) rmw(ea_abs(), ZIRPEL_CY(base + 0x0E),                    \
                                       [this](std::uint8_t m) { return OP(m); }); break;   \
            ZIRPEL_OP(base + 0x16) rmw(ea_zpx(), ZIRPEL_CY(base + 0x16),                    \
                                       [this](std::uint8_t m) { return OP(m); }); break;   \
            ZIRPEL_OP(base + 0x1E) rmw(ea_abx<false>(), ZIRPEL_CY(base + 0x1E),             \
                                       [this](std::uint8_t m) { return OP(m); }); break;
            ZIRPEL_RMW_GROUP(0x00, asl)
            ZIRPEL_RMW_GROUP(0x20, rol)
            ZIRPEL_RMW_GROUP(0x40, lsr)
            ZIRPEL_RMW_GROUP(0x60, ror)
            ZIRPEL_RMW_GROUP(0xC0, dec)
            ZIRPEL_RMW_GROUP(0xE0, inc)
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
            ZIRPEL_OP(0xE8) ++x; zn(x); break;
            ZIRPEL_OP(0xC8) ++y; zn(y); break;
            ZIRPEL_OP(0xCA) --x; zn(x); break;
            ZIRPEL_OP(0x88) --y; zn(y); break;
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

            default:
                if constexpr (V::kUndocumented) {
                    undocumented(opcode);
                } else if constexpr (requires { bus.undocumented_skipped(); }) {
                    // The player's variant: a one-byte no-op of no cost,
                    // counted for a bus that asks.
                    bus.undocumented_skipped();
                }
                break;
        }
        // clang-format on
    }

    // The 105 undocumented opcodes of the NMOS chip.
    [[gnu::always_inline]] void undocumented(std::uint8_t opcode) {
        // clang-format off
        switch (opcode) {
            // SLO RLA SRE RRA DCP ISC: a read-modify-write, then an ALU step
            // with the result; seven modes each, no page penalty.
#define ZIRPEL_COMBO_GROUP(base, MODIFY, THEN)                                            \
            ZIRPEL_OP(base + 0x03) combo(ea_izx(), ZIRPEL_CY(base + 0x03), MODIFY, THEN); break;     \
            ZIRPEL_OP(base + 0x07) combo(ea_zp(), ZIRPEL_CY(base + 0x07), MODIFY, THEN); break;      \
            ZIRPEL_OP(base + 0x0F) combo(ea_abs(), ZIRPEL_CY(base + 0x0F), MODIFY, THEN); break;     \
            ZIRPEL_OP(base + 0x13) combo(ea_izy<false>(), ZIRPEL_CY(base + 0x13), MODIFY, THEN); break; \
            ZIRPEL_OP(base + 0x17) combo(ea_zpx(), ZIRPEL_CY(base + 0x17), MODIFY, THEN); break;     \
            ZIRPEL_OP(base + 0x1B) combo(ea_aby<false>(), ZIRPEL_CY(base + 0x1B), MODIFY, THEN); break; \
            ZIRPEL_OP(base + 0x1F) combo(ea_abx<false>(), ZIRPEL_CY(base + 0x1F), MODIFY, THEN); break;
            ZIRPEL_COMBO_GROUP(0x00, [this](std::uint8_t m) { return asl(m); },
                               [this](std::uint8_t m) { a |= m; zn(a); })
            ZIRPEL_COMBO_GROUP(0x20, [this](std::uint8_t m) { return rol(m); },
                               [this](std::uint8_t m) { a &= m; zn(a); })
            ZIRPEL_COMBO_GROUP(0x40, [this](std::uint8_t m) { return lsr(m); },
                               [this](std::uint8_t m) { a ^= m; zn(a); })
            ZIRPEL_COMBO_GROUP(0x60, [this](std::uint8_t m) { return ror(m); },
                               [this](std::uint8_t m) { adc(m); })
            ZIRPEL_COMBO_GROUP(0xC0, [](std::uint8_t m) { return static_cast<std::uint8_t>(m - 1); },
                               [this](std::uint8_t m) { compare(a, m); })
            ZIRPEL_COMBO_GROUP(0xE0, [](std::uint8_t m) { return static_cast<std::uint8_t>(m + 1); },
                               [this](std::uint8_t m) { sbc(m); })

            // SAX, LAX.
            ZIRPEL_OP(0x83) write(ea_izx(), a & x, ZIRPEL_CY(0x83) - 1); break;
            ZIRPEL_OP(0x87) write(ea_zp(), a & x, ZIRPEL_CY(0x87) - 1); break;
            ZIRPEL_OP(0x8F) write(ea_abs(), a & x, ZIRPEL_CY(0x8F) - 1); break;
            ZIRPEL_OP(0x97) write(ea_zpy(), a & x, ZIRPEL_CY(0x97) - 1); break;
            ZIRPEL_OP(0xA3) a = x = read(ea_izx()); zn(a); break;
            ZIRPEL_OP(0xA7) a = x = read(ea_zp()); zn(a); break;
            ZIRPEL_OP(0xAF) a = x = read(ea_abs()); zn(a); break;
            ZIRPEL_OP(0xB3) a = x = read(ea_izy<true>()); zn(a); break;
            ZIRPEL_OP(0xB7) a = x = read(ea_zpy()); zn(a); break;
            ZIRPEL_OP(0xBF) a = x = read(ea_aby<true>()); zn(a); break;

            // Immediate ones.
            ZIRPEL_OP(0x0B) a &= fetch(); zn(a); c = a >> 7; break;
            ZIRPEL_OP(0x2B) a &= fetch(); zn(a); c = a >> 7; break;
            ZIRPEL_OP(0x4B) a = lsr(a & fetch()); break;
            ZIRPEL_OP(0x6B) arr(fetch()); break;
            ZIRPEL_OP(0x8B) a = static_cast<std::uint8_t>((a | V::kMagic) & x & fetch()); zn(a); break;
            ZIRPEL_OP(0xAB) a = x = static_cast<std::uint8_t>((a | V::kMagic) & fetch()); zn(a); break;
            ZIRPEL_OP(0xCB) {
                const std::uint8_t m = fetch();
                const std::uint8_t ax = a & x;
                c = ax >= m ? 1 : 0;
                x = static_cast<std::uint8_t>(ax - m);
                zn(x);
                break;
            }
            ZIRPEL_OP(0xEB) sbc(fetch()); break;

            // The unstable stores, TAS and LAS.
            ZIRPEL_OP(0x93) store_and_high(ea_izy<false>(), a & x, ZIRPEL_CY(0x93) - 1); break;
            ZIRPEL_OP(0x9F) store_and_high(ea_aby<false>(), a & x, ZIRPEL_CY(0x9F) - 1); break;
            ZIRPEL_OP(0x9E) store_and_high(ea_aby<false>(), x, ZIRPEL_CY(0x9E) - 1); break;
            ZIRPEL_OP(0x9C) store_and_high(ea_abx<false>(), y, ZIRPEL_CY(0x9C) - 1); break;
            ZIRPEL_OP(0x9B) s = a & x; store_and_high(ea_aby<false>(), s, ZIRPEL_CY(0x9B) - 1); break;
            ZIRPEL_OP(0xBB) a = x = s = read(ea_aby<true>()) & s; zn(a); break;

            // NOPs that read: immediate, zero page, absolute, indexed.
            case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2:
                total += ZIRPEL_CY(0x80); fetch(); break;
            case 0x04: case 0x44: case 0x64:
                total += ZIRPEL_CY(0x04); read(ea_zp()); break;
            case 0x14: case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4:
                total += ZIRPEL_CY(0x14); read(ea_zpx()); break;
            ZIRPEL_OP(0x0C) read(ea_abs()); break;
            case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC:
                total += ZIRPEL_CY(0x1C); read(ea_abx<true>()); break;
            case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0xDA: case 0xFA:
                total += ZIRPEL_CY(0x1A); break;

            // JAM: the processor stops with pc on the opcode.
            case 0x02: case 0x12: case 0x22: case 0x32: case 0x42: case 0x52: case 0x62:
            case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2:
                total += ZIRPEL_CY(0x02);
                pc = static_cast<std::uint16_t>(pc - 1);
                jammed = true;
                break;
            default: break;
        }
            // clang-format on
#undef ZIRPEL_COMBO_GROUP
    }

    template <class Modify, class Then>
    [[gnu::always_inline]] void combo(std::uint16_t ea, std::int32_t cycles, Modify modify,
                                      Then then) {
        const std::uint8_t m = read(ea);
        write(ea, m, cycles - 2);
        const std::uint8_t r = modify(m);
        write(ea, r, cycles - 1);
        then(r);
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

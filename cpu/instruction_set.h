// The 6510 instruction set, written once as a template over the processor
// variant and the bus it runs on.
//
// A variant is a struct of compile-time traits (see cpu/variants.h): the
// player's own 6510 and an accurate NMOS 6510 are two instantiations of the
// same code. A bus is any type with
//     std::uint8_t read(std::uint16_t address);
//     void write(std::uint16_t address, std::uint8_t value);
// and, if it wants to know when within the instruction an access happens,
//     std::uint8_t read(std::uint16_t address, std::int32_t cycle);
//     void write(std::uint16_t address, std::uint8_t value, std::int32_t cycle);
// where cycle counts the bus cycles of the instruction before the access
// (the opcode fetch is cycle 0, the operand bytes 1 and 2; the data read of a
// 4-cycle load and the write of a 4-cycle store are at cycle 3), as the
// published cycle-by-cycle tables of the 6502 give them. The chip's dummy
// reads (cpu/opcodes.h, dummy_reads()) reach only a bus that asks for every
// bus cycle with `static constexpr bool kEveryBusCycle = true;`, and only on
// a variant that makes them (the NMOS one): a bus whose reads have no side
// effects leaves the trait out, and they cost it nothing; one that sees
// them may take them as `void dummy_read(std::uint16_t address, std::int32_t
// cycle)`. A bus may also have `void undocumented_skipped()`, called when the
// player's variant skips an undocumented opcode.
//
// Each opcode's body, op<K>(), is put together at compile time from its row
// in the opcode table (cpu/opcodes.h): its addressing mode, its data access
// and its cycles, and the operation its mnemonic names. The run loops over
// these bodies are in cpu/dispatch.h.
#pragma once

#include <cstdint>
#include <type_traits>

#include "cpu/memory.h"
#include "cpu/opcodes.h"

namespace zirpel {

namespace isa_detail {

template <class Bus>
[[gnu::always_inline]] inline std::uint8_t bus_load(Bus& bus, std::uint16_t address,
                                                    std::int32_t cycle) {
    if constexpr (requires { bus.read(address, cycle); }) {
        return bus.read(address, cycle);
    } else {
        return bus.read(address);
    }
}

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

// What the body of each mnemonic is made of.
enum class Rmw { Asl, Rol, Lsr, Ror, Dec, Inc, DecQuiet, IncQuiet };
enum class Alu { None, Ora, And, Eor, Adc, Cmp, Sbc };

// The modify step of a read-modify-write mnemonic and, for the undocumented
// SLO RLA SRE RRA DCP ISC, the ALU step that follows with its result.
constexpr Rmw rmw_of(Mnemonic m) {
    switch (m) {
        case Mnemonic::ROL:
        case Mnemonic::RLA: return Rmw::Rol;
        case Mnemonic::LSR:
        case Mnemonic::SRE: return Rmw::Lsr;
        case Mnemonic::ROR:
        case Mnemonic::RRA: return Rmw::Ror;
        case Mnemonic::DEC: return Rmw::Dec;
        case Mnemonic::INC: return Rmw::Inc;
        case Mnemonic::DCP: return Rmw::DecQuiet;
        case Mnemonic::ISC: return Rmw::IncQuiet;
        default: return Rmw::Asl;  // ASL, SLO
    }
}

constexpr Alu alu_after(Mnemonic m) {
    switch (m) {
        case Mnemonic::SLO: return Alu::Ora;
        case Mnemonic::RLA: return Alu::And;
        case Mnemonic::SRE: return Alu::Eor;
        case Mnemonic::RRA: return Alu::Adc;
        case Mnemonic::DCP: return Alu::Cmp;
        case Mnemonic::ISC: return Alu::Sbc;
        default: return Alu::None;
    }
}

// Indexed modes whose read pays a cycle for a page crossing.
constexpr bool indexed(AddrMode mode) {
    return mode == AddrMode::AbsoluteX || mode == AddrMode::AbsoluteY ||
           mode == AddrMode::IndirectY;
}

}  // namespace isa_detail

// A bus that only points at its machine may say so with
// `static constexpr bool kIsView = true;`: the instruction set then works on
// a copy of it, which the compiler keeps in machine registers (through a
// reference it would reload the pointers after every byte stored).
template <class Bus>
concept BusView = requires {
    requires Bus::kIsView;
};

// A bus that sees the chip's dummy reads too (see the top of this file).
template <class Bus>
concept SeesEveryBusCycle = requires {
    requires Bus::kEveryBusCycle;
};

// How an opcode's body joins the loop that runs it. Optimised builds inline
// it, so that the registers stay in machine registers across the loop.
// Builds made for checking (debug, sanitizers, fuzzing: ZIRPEL_DISPATCH_SWITCH,
// see CMakeLists.txt) make it a function of its own: 256 small functions
// compile and instrument in a fraction of the time of a loop with all of
// them inside, and the same body serves every loop over the same bus.
#if ZIRPEL_DISPATCH_SWITCH
#define ZIRPEL_OPCODE_BODY gnu::noinline
#else
#define ZIRPEL_OPCODE_BODY gnu::always_inline
#endif

template <class V, class Bus>
struct InstructionSet {
    using Variant = V;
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
    std::int32_t steps = 0;  // instructions a run loop has run (player's variant)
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

    static constexpr bool kDummies = V::kDummyReads && SeesEveryBusCycle<Bus>;

    // A read whose byte the chip drops, where a bus wants to see it: through
    // the bus's `dummy_read(address, cycle)` if it has one (it need not
    // fetch a byte nobody uses), else as a read.
    [[gnu::always_inline]] void dummy(std::uint16_t address, std::int32_t cycle) {
        if constexpr (kDummies) {
            if constexpr (requires { bus.dummy_read(address, cycle); }) {
                bus.dummy_read(address, cycle);
            } else {
                (void)read(address, cycle);
            }
        }
    }

    [[gnu::always_inline]] std::uint8_t read(std::uint16_t address, std::int32_t cycle) {
        return isa_detail::bus_load(bus, address, cycle);
    }
    [[gnu::always_inline]] void write(std::uint16_t address, std::uint8_t value,
                                      std::int32_t cycle) {
        isa_detail::bus_store(bus, address, value, cycle);
    }

    [[gnu::always_inline]] std::uint8_t fetch(std::int32_t cycle) {
        const std::uint8_t b = read(pc, cycle);
        pc = static_cast<std::uint16_t>(pc + 1);
        return b;
    }
    [[gnu::always_inline]] std::uint16_t fetch16() {
        const std::uint8_t lo = fetch(1);
        const std::uint8_t hi = fetch(2);
        return static_cast<std::uint16_t>(lo | (hi << 8));
    }
    // A pointer in page zero, its low byte read at `cycle`, the high byte
    // after it; the pointer wraps within the page.
    [[gnu::always_inline]] std::uint16_t zp_word(std::uint8_t zp, std::int32_t cycle) {
        const std::uint8_t lo = read(zp, cycle);
        const std::uint8_t hi = read(static_cast<std::uint8_t>(zp + 1), cycle + 1);
        return static_cast<std::uint16_t>(lo | (hi << 8));
    }

    // The effective address of opcode K's data operand, after its operand
    // bytes and, for (zp,X) and (zp),Y, its pointer (read at cycles 3 and 4,
    // or 2 and 3); base is the address before indexing. The zero-page modes
    // with an index read the unindexed address while they add it.
    struct Target {
        std::uint16_t base, ea;
        [[gnu::always_inline]] int crossed() const { return ((base ^ ea) >> 8) & 1; }
        // The address with the index added to its low byte only.
        [[gnu::always_inline]] std::uint16_t unfixed() const {
            return static_cast<std::uint16_t>((base & 0xFF00) | (ea & 0x00FF));
        }
    };
    template <std::uint8_t K>
    [[gnu::always_inline]] Target target() {
        constexpr AddrMode M = kOpcodes[K].mode;
        constexpr DummyReads d = dummy_reads(kOpcodes[K]);
        if constexpr (M == AddrMode::ZeroPage) {
            const std::uint8_t ea = fetch(1);
            return {ea, ea};
        } else if constexpr (M == AddrMode::ZeroPageX || M == AddrMode::ZeroPageY) {
            const std::uint8_t zp = fetch(1);
            dummy(zp, d.base);
            const auto ea = static_cast<std::uint8_t>(zp + (M == AddrMode::ZeroPageX ? x : y));
            return {ea, ea};
        } else if constexpr (M == AddrMode::Absolute) {
            const std::uint16_t ea = fetch16();
            return {ea, ea};
        } else if constexpr (M == AddrMode::AbsoluteX || M == AddrMode::AbsoluteY) {
            const std::uint16_t base = fetch16();
            return {base, static_cast<std::uint16_t>(base + (M == AddrMode::AbsoluteX ? x : y))};
        } else if constexpr (M == AddrMode::IndirectX) {
            const std::uint8_t operand = fetch(1);
            dummy(operand, d.base);
            const auto zp = static_cast<std::uint8_t>(operand + x);
            const std::uint16_t ea = zp_word(zp, 3);
            return {ea, ea};
        } else {
            static_assert(M == AddrMode::IndirectY);
            const std::uint16_t base = zp_word(fetch(1), 2);
            return {base, static_cast<std::uint16_t>(base + y)};
        }
    }

    // The cycle of opcode K's data access on this variant: the player's
    // cheaper stores write as many cycles earlier as they cost less.
    static constexpr std::int32_t data_cycle(std::uint8_t k) {
        return kOpcodes[k].data - (kOpcodes[k].nmos_cycles - V::kCycles[k]);
    }

    // Opcode K's data byte: the operand itself, or the byte at its target,
    // one cycle later (and one cycle dearer) when an index crosses a page.
    template <std::uint8_t K>
    [[gnu::always_inline]] std::uint8_t load() {
        constexpr Opcode o = kOpcodes[K];
        if constexpr (o.mode == AddrMode::Immediate) {
            return fetch(o.data);
        } else {
            const Target t = target<K>();
            if constexpr (isa_detail::indexed(o.mode)) {
                const int crossed = t.crossed();
                total += crossed;
                if constexpr (kDummies) {
                    if (crossed != 0) dummy(t.unfixed(), dummy_reads(o).unfixed);
                }
                return read(t.ea, o.data + crossed);
            } else {
                return read(t.ea, o.data);
            }
        }
    }

    [[gnu::always_inline]] void push(std::uint8_t value, std::int32_t cycle) {
        write(static_cast<std::uint16_t>(kStackPage + s), value, cycle);
        if constexpr (V::kWrappingStack) {
            s = static_cast<std::uint8_t>(s - 1);  // $00 wraps to $FF within page 1
        } else if (s != 0) [[likely]] {
            --s;
        }
    }
    [[gnu::always_inline]] std::uint8_t pull(std::int32_t cycle) {
        // The new s in a value of its own: the read's address then need not
        // wait for s to go through memory when the compiler keeps s there.
        std::uint8_t top = s;
        if constexpr (V::kWrappingStack) {
            top = static_cast<std::uint8_t>(top + 1);  // $FF wraps to $00 within page 1
        } else if (top != 0xFF) [[likely]] {
            ++top;
        }
        s = top;
        return read(static_cast<std::uint16_t>(kStackPage + top), cycle);
    }
    // Two pushes, at cycle and cycle + 1, and two pulls, from cycle on, the
    // first byte pulled returned in the low half: as push and pull twice,
    // with one test of the saturating stack's end for both.
    [[gnu::always_inline]] void push2(std::uint8_t first, std::uint8_t second, std::int32_t cycle) {
        if constexpr (!V::kWrappingStack) {
            if (s >= 2) [[likely]] {
                write(static_cast<std::uint16_t>(kStackPage + s), first, cycle);
                write(static_cast<std::uint16_t>(kStackPage + s - 1), second, cycle + 1);
                s = static_cast<std::uint8_t>(s - 2);
                return;
            }
        }
        push(first, cycle);
        push(second, cycle + 1);
    }
    [[gnu::always_inline]] std::uint16_t pull2(std::int32_t cycle) {
        if constexpr (!V::kWrappingStack) {
            if (s <= 0xFD) [[likely]] {
                const std::uint8_t first =
                    read(static_cast<std::uint16_t>(kStackPage + s + 1), cycle);
                const std::uint8_t second =
                    read(static_cast<std::uint16_t>(kStackPage + s + 2), cycle + 1);
                s = static_cast<std::uint8_t>(s + 2);
                return static_cast<std::uint16_t>(first | (second << 8));
            }
        }
        const std::uint8_t first = pull(cycle);
        const std::uint8_t second = pull(cycle + 1);
        return static_cast<std::uint16_t>(first | (second << 8));
    }

    // A vector's two bytes, the low one read at `cycle`.
    [[gnu::always_inline]] std::uint16_t vector_at(std::uint16_t address, std::int32_t cycle) {
        const std::uint8_t lo = read(address, cycle);
        const std::uint8_t hi = read(static_cast<std::uint16_t>(address + 1), cycle + 1);
        return static_cast<std::uint16_t>(lo | (hi << 8));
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

    using Rmw = isa_detail::Rmw;
    using Alu = isa_detail::Alu;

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

    // Read-modify-write of opcode K: the read, the unchanged byte written
    // back (on the chip; the player's 6510 writes once) and the result, in
    // the instruction's last three cycles. The undocumented ones always
    // write twice and feed the result to their ALU step.
    template <std::uint8_t K>
    [[gnu::always_inline]] void read_modify_write() {
        constexpr Opcode o = kOpcodes[K];
        constexpr std::int32_t at = data_cycle(K);
        constexpr Alu then = isa_detail::alu_after(o.mnemonic);
        const Target t = target<K>();
        if constexpr (isa_detail::indexed(o.mode)) dummy(t.unfixed(), dummy_reads(o).unfixed);
        const std::uint16_t ea = t.ea;
        const std::uint8_t m = read(ea, at);
        if constexpr (V::kDoubleWrite || then != Alu::None) write(ea, m, at + 1);
        const std::uint8_t r = modify<isa_detail::rmw_of(o.mnemonic)>(m);
        write(ea, r, at + 2);
        if constexpr (then != Alu::None) alu<then>(r);
    }

    // The stores. STA abs,Y pays for a page crossing on the player's 6510.
    template <std::uint8_t K>
    [[gnu::always_inline]] void store() {
        using enum Mnemonic;
        constexpr Opcode o = kOpcodes[K];
        constexpr Mnemonic m = o.mnemonic;
        constexpr std::int32_t at = data_cycle(K);
        const Target t = target<K>();
        if constexpr (isa_detail::indexed(o.mode)) dummy(t.unfixed(), dummy_reads(o).unfixed);
        if constexpr (V::kStoreAbsYPenalty && m == STA && o.mode == AddrMode::AbsoluteY) {
            total += t.crossed();
        }
        if constexpr (m == STA) write(t.ea, a, at);
        if constexpr (m == STX) write(t.ea, x, at);
        if constexpr (m == STY) write(t.ea, y, at);
        if constexpr (m == SAX) write(t.ea, static_cast<std::uint8_t>(a & x), at);
        if constexpr (m == SHA) store_and_high(t.ea, static_cast<std::uint8_t>(a & x), at);
        if constexpr (m == SHX) store_and_high(t.ea, x, at);
        if constexpr (m == SHY) store_and_high(t.ea, y, at);
        if constexpr (m == TAS) {
            s = a & x;
            store_and_high(t.ea, s, at);
        }
    }

    // The operations on a data byte read.
    template <Mnemonic M>
    [[gnu::always_inline]] void use(std::uint8_t m) {
        using enum Mnemonic;
        if constexpr (M == ORA) alu<Alu::Ora>(m);
        if constexpr (M == AND) alu<Alu::And>(m);
        if constexpr (M == EOR) alu<Alu::Eor>(m);
        if constexpr (M == ADC) alu<Alu::Adc>(m);
        if constexpr (M == CMP) alu<Alu::Cmp>(m);
        if constexpr (M == SBC) alu<Alu::Sbc>(m);
        if constexpr (M == LDA) zn(a = m);
        if constexpr (M == LDX) zn(x = m);
        if constexpr (M == LDY) zn(y = m);
        if constexpr (M == CPX) compare(x, m);
        if constexpr (M == CPY) compare(y, m);
        if constexpr (M == BIT) bit(m);
        if constexpr (M == LAX) zn(a = x = m);
        if constexpr (M == LAS) zn(a = x = s = m & s);
        if constexpr (M == ANC) {
            zn(a &= m);
            c = a >> 7;
        }
        if constexpr (M == ALR) a = lsr(a & m);
        if constexpr (M == ARR) arr(m);
        // ANE and LXA OR a with the chip's own constant first.
        if constexpr (M == ANE) zn(a = static_cast<std::uint8_t>((a | V::kMagic) & x & m));
        if constexpr (M == LXA) zn(a = x = static_cast<std::uint8_t>((a | V::kMagic) & m));
        if constexpr (M == SBX) {
            const std::uint8_t ax = a & x;
            c = ax >= m ? 1 : 0;
            zn(x = static_cast<std::uint8_t>(ax - m));
        }
        // NOP: the byte is read and dropped.
    }

    template <Mnemonic M>
    [[gnu::always_inline]] bool branch_taken() const {
        using enum Mnemonic;
        if constexpr (M == BPL) return (n & 0x80) == 0;
        if constexpr (M == BMI) return (n & 0x80) != 0;
        if constexpr (M == BVC) return v == 0;
        if constexpr (M == BVS) return v != 0;
        if constexpr (M == BCC) return c == 0;
        if constexpr (M == BCS) return c != 0;
        if constexpr (M == BNE) return z != 0;
        if constexpr (M == BEQ) return z == 0;
    }

    // Branches: 2 cycles, 3 taken, 4 taken into another page.
    template <std::uint8_t K>
    [[gnu::always_inline]] void branch(bool taken) {
        constexpr DummyReads d = dummy_reads(kOpcodes[K]);
        const auto offset = static_cast<std::int8_t>(fetch(1));
        if (!taken) return;
        const auto target = static_cast<std::uint16_t>(pc + offset);
        const int crossed = ((pc ^ target) >> 8) & 1;
        total += 1 + crossed;
        if constexpr (kDummies) {
            dummy(pc, d.taken);
            if (crossed != 0) {
                dummy(static_cast<std::uint16_t>((pc & 0xFF00) | (target & 0x00FF)), d.unfixed);
            }
        }
        pc = target;
    }

    // The instructions without a data operand. The stack's accesses fall
    // where the chip makes them: pushes at 2 (PHA, PHP), 3 and 4 (JSR), 2,
    // 3 and 4 (BRK); pulls at 3 (PLA, PLP), 3 and 4 (RTS), 3, 4 and 5 (RTI);
    // BRK's vector at 5 and 6. The dummy reads of the byte after the opcode
    // and of the stack come before all of these.
    template <std::uint8_t K>
    [[gnu::always_inline]] void control() {
        using enum Mnemonic;
        constexpr Mnemonic M = kOpcodes[K].mnemonic;
        constexpr AddrMode Mode = kOpcodes[K].mode;
        constexpr DummyReads d = dummy_reads(kOpcodes[K]);
        if constexpr (d.next_byte >= 0) dummy(pc, d.next_byte);
        // JSR reads the stack after its low operand byte.
        if constexpr (d.stack >= 0 && M != JSR) {
            dummy(static_cast<std::uint16_t>(kStackPage + s), d.stack);
        }
        // Accumulator shifts and rotates.
        if constexpr (Mode == AddrMode::Accumulator) a = modify<isa_detail::rmw_of(M)>(a);

        // Register instructions; the register increments wrap within the byte.
        if constexpr (M == TAX) zn(x = a);
        if constexpr (M == TAY) zn(y = a);
        if constexpr (M == TXA) zn(a = x);
        if constexpr (M == TYA) zn(a = y);
        if constexpr (M == TSX) zn(x = s);
        if constexpr (M == TXS) s = x;
        if constexpr (M == INX) zn(x = static_cast<std::uint8_t>(x + 1));
        if constexpr (M == INY) zn(y = static_cast<std::uint8_t>(y + 1));
        if constexpr (M == DEX) zn(x = static_cast<std::uint8_t>(x - 1));
        if constexpr (M == DEY) zn(y = static_cast<std::uint8_t>(y - 1));
        if constexpr (M == CLC) c = 0;
        if constexpr (M == SEC) c = 1;
        if constexpr (M == CLI) rest &= static_cast<std::uint8_t>(~kFlagInterrupt);
        if constexpr (M == SEI) rest |= kFlagInterrupt;
        if constexpr (M == CLD) rest &= static_cast<std::uint8_t>(~kFlagDecimal);
        if constexpr (M == SED) rest |= kFlagDecimal;
        if constexpr (M == CLV) v = 0;

        // Stack.
        if constexpr (M == PHA) push(a, 2);
        if constexpr (M == PHP) {
            std::uint8_t p = get_p();
            if constexpr (V::kChipStatusBits) p |= kFlagBreak | kFlagUnused;
            push(p, 2);
        }
        if constexpr (M == PLA) zn(a = pull(3));
        if constexpr (M == PLP) set_p(pull(3));

        // Jumps, calls, returns.
        if constexpr (M == JMP && Mode == AddrMode::Absolute) pc = fetch16();
        if constexpr (M == JMP && Mode == AddrMode::Indirect) {
            const std::uint16_t ptr = fetch16();
            const std::uint8_t lo = read(ptr, 3);
            std::uint16_t next = static_cast<std::uint16_t>(ptr + 1);
            // The chip does not carry into the pointer's high byte.
            if constexpr (V::kIndirectPageWrap) {
                next = static_cast<std::uint16_t>((ptr & 0xFF00) | (next & 0x00FF));
            }
            pc = static_cast<std::uint16_t>(lo | (read(next, 4) << 8));
        }
        if constexpr (M == JSR) {
            if constexpr (V::kChipReturnAddresses) {
                // Low operand byte, the push of pc (now at the high operand
                // byte), then the high byte: the push may overwrite it.
                const std::uint8_t lo = fetch(1);
                dummy(static_cast<std::uint16_t>(kStackPage + s), d.stack);
                push(static_cast<std::uint8_t>(pc >> 8), 3);
                push(static_cast<std::uint8_t>(pc), 4);
                pc = static_cast<std::uint16_t>(lo | (read(pc, 5) << 8));
            } else {
                // The address after the instruction, low byte at the higher
                // stack address.
                const auto ret = static_cast<std::uint16_t>(pc + 2);
                push2(static_cast<std::uint8_t>(ret), static_cast<std::uint8_t>(ret >> 8), 3);
                pc = fetch16();
            }
        }
        if constexpr (M == RTS) {
            const std::uint16_t pulled = pull2(3);
            if constexpr (V::kChipReturnAddresses) {
                dummy(pulled, d.returned);
                pc = static_cast<std::uint16_t>(pulled + 1);  // low byte first
            } else {
                pc = static_cast<std::uint16_t>((pulled >> 8) | (pulled << 8));  // high byte first
            }
        }
        if constexpr (M == RTI) {
            set_p(pull(3));
            if constexpr (V::kChipReturnAddresses) {
                const std::uint8_t lo = pull(4);
                const std::uint8_t hi = pull(5);
                pc = static_cast<std::uint16_t>(lo | (hi << 8));
            } else {
                const std::uint8_t hi = pull(4);
                const std::uint8_t lo = pull(5);
                pc = static_cast<std::uint16_t>(lo | (hi << 8));
            }
        }
        if constexpr (M == BRK) {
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
            pc = vector_at(0xFFFE, 5);
        }

        // JAM: the processor stops with pc on the opcode.
        if constexpr (M == JAM) {
            pc = static_cast<std::uint16_t>(pc - 1);
            jammed = true;
            limit = 0;
        }
        // NOP: nothing.
    }

    // ---- one instruction ------------------------------------------------

    // Opcode K, pc on the byte after it: its cost, then its body as its row
    // in the opcode table makes it up. The player's variant skips an
    // undocumented opcode as a one-byte no-op of no cost.
    template <std::uint8_t K>
    [[ZIRPEL_OPCODE_BODY]] void op() {
        constexpr Opcode o = kOpcodes[K];
        if constexpr (!o.documented && !V::kUndocumented) {
            skipped_undocumented();
        } else {
            if constexpr (requires { bus.instruction_start(total); }) bus.instruction_start(total);
            total += V::kCycles[K];
            if constexpr (o.access == Access::Read) {
                use<o.mnemonic>(load<K>());
            } else if constexpr (o.access == Access::Write) {
                store<K>();
            } else if constexpr (o.access == Access::Modify) {
                read_modify_write<K>();
            } else if constexpr (o.mode == AddrMode::Relative) {
                branch<K>(branch_taken<o.mnemonic>());
            } else {
                control<K>();
            }
        }
    }

    // Executes the instruction at pc and adds its cycles to total. A JAM
    // leaves pc on its opcode and sets jammed.
    [[gnu::always_inline]] void step() { execute(fetch(0)); }

    // The instruction of opcode, pc on the byte after it.
    [[gnu::always_inline]] void execute(std::uint8_t opcode) {
        switch (opcode) {
#define ZIRPEL_CASE(h, l) \
    case 0x##h##l: op<0x##h##l>(); break;
            ZIRPEL_FOR_EACH_OPCODE(ZIRPEL_CASE)
#undef ZIRPEL_CASE
        }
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

    // IRQ or NMI: BRK's cycles with pc read at 0 and 1 and not advanced, pc
    // and p (B clear) pushed at cycles 2 to 4, I set, pc from the vector,
    // read at 5 and 6.
    void interrupt(std::uint16_t vector) {
        dummy(pc, 0);
        dummy(pc, dummy_reads(kOpcodes[0x00]).next_byte);
        push(static_cast<std::uint8_t>(pc >> 8), 2);
        push(static_cast<std::uint8_t>(pc), 3);
        push(static_cast<std::uint8_t>((get_p() & ~kFlagBreak) | kFlagUnused), 4);
        rest |= kFlagInterrupt;
        pc = vector_at(vector, 5);
        total += 7;
    }
};

}  // namespace zirpel

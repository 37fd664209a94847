// The accurate NMOS 6510, one instruction or one interrupt at a time, over
// any bus: a type with
//     std::uint8_t read(std::uint16_t address);
//     void write(std::uint16_t address, std::uint8_t value);
// or, to learn when within the instruction each access happens,
//     std::uint8_t read(std::uint16_t address, std::int32_t cycle);
//     void write(std::uint16_t address, std::uint8_t value, std::int32_t cycle);
// (cycle: bus cycles of the instruction before the access, the opcode fetch
// being cycle 0 and the operand bytes 1 and 2; the data access at the cycle
// the opcode table gives, an indexed read one later across a page; a
// read-modify-write reads at cycles - 3, writes the unchanged byte at
// cycles - 2 and the result at cycles - 1; JSR pushes at 3 and 4, BRK and
// interrupts at 2, 3 and 4 and read their vector at 5 and 6; pulls from 3 on).
// A bus with `static constexpr bool kEveryBusCycle = true;` is also given
// the chip's dummy reads at their cycles (cpu/opcodes.h, dummy_reads()), so
// that every cycle of an instruction is one access, as on the chip.
//
// Usage, for a machine with its own clock:
//   CpuRegisters r{};                 // pc, a, x, y, s, p (bit 5 reads as set)
//   r = nmos_reset(bus);              // pc from $FFFC, s = $FD, I set
//   for (;;) {
//       if (nmi_edge) clock += nmos_nmi(r, bus);
//       else if (irq_line && nmos_irq_enabled(r)) clock += nmos_irq(r, bus);
//       const NmosStep st = nmos_step(r, bus);
//       clock += st.cycles;
//       if (st.jammed) ...            // pc stays on the JAM opcode; every
//   }                                 // further step jams again, 3 cycles
//
// The processor state is just the CpuRegisters record: p is kept with bit 5
// set and B clear (B exists only in the bytes BRK and PHP push).
#pragma once

#include <cstdint>

#include "cpu/instruction_set.h"
#include "cpu/memory.h"
#include "cpu/variants.h"

namespace zirpel {

struct NmosStep {
    std::int32_t cycles = 0;  // page crossings and taken branches included
    bool jammed = false;      // a JAM opcode: pc left on it
};

// Executes the instruction at r.pc.
template <class Bus>
NmosStep nmos_step(CpuRegisters& r, Bus& bus) {
    InstructionSet<NmosVariant, Bus> core{bus};
    core.load(r);
    core.step();
    core.save(r);
    return NmosStep{static_cast<std::int32_t>(core.total), core.jammed};
}

// Interrupt entry through vector ($FFFE IRQ, $FFFA NMI): pc and p (B clear)
// pushed, I set, pc from the vector. Returns the 7 cycles it takes. An IRQ is
// taken regardless of I: check nmos_irq_enabled() first.
template <class Bus>
std::int32_t nmos_interrupt(CpuRegisters& r, Bus& bus, std::uint16_t vector) {
    InstructionSet<NmosVariant, Bus> core{bus};
    core.load(r);
    core.interrupt(vector);
    core.save(r);
    return static_cast<std::int32_t>(core.total);
}

inline constexpr std::uint16_t kNmiVector = 0xFFFA;
inline constexpr std::uint16_t kResetVector = 0xFFFC;
inline constexpr std::uint16_t kIrqVector = 0xFFFE;

template <class Bus>
std::int32_t nmos_irq(CpuRegisters& r, Bus& bus) {
    return nmos_interrupt(r, bus, kIrqVector);
}

template <class Bus>
std::int32_t nmos_nmi(CpuRegisters& r, Bus& bus) {
    return nmos_interrupt(r, bus, kNmiVector);
}

inline bool nmos_irq_enabled(const CpuRegisters& r) {
    return (r.p & kFlagInterrupt) == 0;
}

// The registers after a reset: pc from $FFFC/$FFFD (read at the sequence's
// cycles 5 and 6), s = $FD, p = I and bit 5. The reset runs an interrupt's
// cycles with its three pushes made as reads, which take s down from 0: a
// bus that sees every cycle sees them read $0100, $01FF and $01FE at 2 to 4.
template <class Bus>
CpuRegisters nmos_reset(Bus& bus) {
    CpuRegisters r{};
    if constexpr (SeesEveryBusCycle<Bus>) {
        for (int k = 0; k < 3; ++k) {
            (void)isa_detail::bus_load(
                bus, static_cast<std::uint16_t>(kStackPage + ((0 - k) & 0xFF)), 2 + k);
        }
    }
    const std::uint8_t lo = isa_detail::bus_load(bus, kResetVector, 5);
    const std::uint8_t hi =
        isa_detail::bus_load(bus, static_cast<std::uint16_t>(kResetVector + 1), 6);
    r.pc = static_cast<std::uint16_t>(lo | (hi << 8));
    r.s = 0xFD;
    r.p = kFlagUnused | kFlagInterrupt;
    return r;
}

}  // namespace zirpel

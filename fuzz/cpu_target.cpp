// The 6510 on random states and random programs.
//
// The input: pc (2 bytes, little-endian), a, x, y, s, p, the number of
// instructions to run (low four bits + 1), the program's length L, then L
// program bytes stored from pc on, then (address lo, address hi, value)
// triples stored into RAM. RAM starts from a fixed pattern, so that pointers
// and operands are not all zero.
//
// The player's own 6510 (cpu_execute) must equal its reference (as first
// written, fuzz/reference_6510.cpp) in every register, cycle count, RAM byte
// and SID register, instruction after instruction.
//
// The accurate NMOS 6510 (nmos_step) runs the same program and must agree
// with the player's own until the first instruction where a documented
// difference applies: an undocumented opcode, BRK, JSR, RTS, RTI, PHP, PLP
// (return addresses and the pushed status bits), PHA at s = 0 and PLA at
// s = $FF (the player's stack saturates), JMP ($xxFF), ADC and SBC in
// decimal mode. Status bits 4 and 5 are never compared (the chip has no
// such flags), V after ADC and SBC neither (the player's V is N xor C; the
// chip's is set to the player's so that the run goes on), nor the cycles of the
// three stores that cost less on the player's 6510 (STA abs,X, abs,Y,
// (zp),Y).
#include <cstring>
#include <string>

#include "cpu/cpu.h"
#include "cpu/memory.h"
#include "cpu/nmos6510.h"
#include "fuzz/reference_6510.h"
#include "fuzz/targets.h"

namespace zirpel::fuzz {

namespace {

const RamImage& pattern() {
    static const RamImage ram = [] {
        RamImage r{};
        std::uint32_t x = 0x2545F491u;
        for (std::uint8_t& b : r.bytes) {
            // xorshift32; the left shifts keep only the bits that stay in the word.
            x ^= (x & 0x7FFFFu) << 13;
            x ^= x >> 17;
            x ^= (x & 0x7FFFFFFu) << 5;
            b = static_cast<std::uint8_t>(x >> 24);
        }
        return r;
    }();
    return ram;
}

std::string hex(unsigned v, int digits = 2) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) s += kDigits[(v >> shift) & 15];
    return s;
}

std::string registers(const CpuRegisters& r) {
    return "pc " + hex(r.pc, 4) + " a " + hex(r.a) + " x " + hex(r.x) + " y " + hex(r.y) + " s " +
           hex(r.s) + " p " + hex(r.p);
}

std::string compare_machines(const Machine& a, const Machine& b, std::uint8_t p_mask) {
    const CpuRegisters& r = a.cpu;
    const CpuRegisters& s = b.cpu;
    if (r.pc != s.pc || r.a != s.a || r.x != s.x || r.y != s.y || r.s != s.s ||
        (r.p & p_mask) != (s.p & p_mask)) {
        return registers(r) + " against " + registers(s);
    }
    if (std::memcmp(a.ram.bytes, b.ram.bytes, sizeof a.ram.bytes) != 0) {
        for (std::size_t i = 0; i < sizeof a.ram.bytes; ++i) {
            if (a.ram.bytes[i] != b.ram.bytes[i]) {
                return "RAM at " + hex(static_cast<unsigned>(i), 4) + ": " + hex(a.ram.bytes[i]) +
                       " against " + hex(b.ram.bytes[i]);
            }
        }
    }
    if (std::memcmp(&a.sid.regs, &b.sid.regs, sizeof a.sid.regs) != 0) {
        return "SID registers differ";
    }
    return {};
}

bool adds_or_subtracts(std::uint8_t opcode) {
    // ADC and SBC: columns 1, 5, 9, D in rows 6, 7, E, F.
    const int row = opcode >> 4;
    const int column = opcode & 15;
    return (row == 6 || row == 7 || row == 0xE || row == 0xF) &&
           (column == 1 || column == 5 || column == 9 || column == 0xD) && opcode != 0x89;
}

bool cheaper_store(std::uint8_t opcode) {
    return opcode == 0x9D || opcode == 0x99 || opcode == 0x91;
}

// Where the player's 6510 differs from the chip on purpose, for the
// instruction at pc of this machine.
bool differs_by_design(const Machine& m, std::uint8_t opcode) {
    const CpuRegisters& r = m.cpu;
    if (!reference_6510::documented(opcode)) return true;
    switch (opcode) {
        case 0x00:  // BRK
        case 0x20:  // JSR
        case 0x40:  // RTI
        case 0x60:  // RTS
        case 0x08:  // PHP
        case 0x28:  // PLP
            return true;
        case 0x48:  // PHA
            return r.s == 0;
        case 0x68:  // PLA
            return r.s == 0xFF;
        case 0x6C:  // JMP ($xxFF)
            return m.ram.bytes[static_cast<std::uint16_t>(r.pc + 1)] == 0xFF;
        default: return adds_or_subtracts(opcode) && (r.p & kFlagDecimal) != 0;
    }
}

}  // namespace

std::string cpu_target(const std::uint8_t* data, std::size_t size) {
    if (size < 9) return {};
    static Machine start;  // static: three machines of 64 KiB each
    static Machine own;
    static Machine reference;
    static Machine nmos;
    start = Machine{};
    start.ram = pattern();
    CpuRegisters& r = start.cpu;
    r.pc = static_cast<std::uint16_t>(data[0] | data[1] << 8);
    r.a = data[2];
    r.x = data[3];
    r.y = data[4];
    r.s = data[5];
    r.p = data[6];
    const int steps = (data[7] & 15) + 1;
    std::size_t at = 9;
    const std::size_t program = data[8] < size - at ? data[8] : size - at;
    for (std::size_t i = 0; i < program; ++i) {
        start.ram.bytes[static_cast<std::uint16_t>(r.pc + i)] = data[at + i];
    }
    for (at += program; at + 3 <= size; at += 3) {
        start.ram.bytes[data[at] | data[at + 1] << 8] = data[at + 2];
    }

    own = start;
    reference = start;
    nmos = start;
    bool nmos_agrees = true;
    for (int step = 0; step < steps; ++step) {
        const std::uint8_t opcode = own.ram.bytes[own.cpu.pc];
        const std::int32_t got = cpu_execute(own);
        const std::int32_t want = reference_6510::execute(reference);
        const std::string where = "step " + std::to_string(step) + ", opcode " + hex(opcode) + ": ";
        if (got != want) {
            return where + std::to_string(got) + " cycles against " + std::to_string(want);
        }
        if (std::string e = compare_machines(own, reference, 0xFF); !e.empty()) return where + e;

        if (nmos_agrees) nmos_agrees = !differs_by_design(nmos, opcode);
        if (!nmos_agrees) continue;
        MachineBus bus{nmos};
        const NmosStep chip = nmos_step(nmos.cpu, bus);
        if (chip.cycles != got && !cheaper_store(opcode)) {
            return where + std::to_string(got) + " cycles, NMOS " + std::to_string(chip.cycles);
        }
        const bool adds = adds_or_subtracts(opcode);
        const std::uint8_t mask = adds ? 0x8F : 0xCF;
        if (std::string e = compare_machines(own, nmos, mask); !e.empty()) {
            return where + "NMOS: " + e;
        }
        if (adds) {
            nmos.cpu.p = static_cast<std::uint8_t>((nmos.cpu.p & ~kFlagOverflow) |
                                                   (own.cpu.p & kFlagOverflow));
        }
    }
    return {};
}

}  // namespace zirpel::fuzz

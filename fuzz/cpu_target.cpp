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
#include <cstring>
#include <string>

#include "cpu/cpu.h"
#include "cpu/memory.h"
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

}  // namespace

std::string cpu_target(const std::uint8_t* data, std::size_t size) {
    if (size < 9) return {};
    static Machine start;  // static: three machines of 64 KiB each
    static Machine own;
    static Machine reference;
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
    for (int step = 0; step < steps; ++step) {
        const std::uint8_t opcode = own.ram.bytes[own.cpu.pc];
        const std::int32_t got = cpu_execute(own);
        const std::int32_t want = reference_6510::execute(reference);
        const std::string where = "step " + std::to_string(step) + ", opcode " + hex(opcode) + ": ";
        if (got != want) {
            return where + std::to_string(got) + " cycles against " + std::to_string(want);
        }
        if (std::string e = compare_machines(own, reference, 0xFF); !e.empty()) return where + e;
    }
    return {};
}

}  // namespace zirpel::fuzz

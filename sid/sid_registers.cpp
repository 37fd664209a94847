#include "sid/sid_registers.h"

#include <array>
#include <bit>
#include <cstddef>

namespace zirpel {

namespace {

// Where each of the 25 registers lives in the register file, as a byte
// offset: a store is one byte write, without a branch per register (the
// player's routines write the registers in ever-changing order).
constexpr std::size_t kLowByte = std::endian::native == std::endian::little ? 0 : 1;
constexpr std::size_t kHighByte = 1 - kLowByte;

constexpr std::array<std::size_t, kWriteRegisterCount> register_offsets() {
    std::array<std::size_t, kWriteRegisterCount> at{};
    for (int v = 0; v < 3; ++v) {
        const std::size_t base = offsetof(SidRegisterFile, voice) + v * sizeof(SidVoiceRegs);
        const int r = v * kVoiceRegisterCount;
        at[r + kRegFreqLo] = base + offsetof(SidVoiceRegs, freq) + kLowByte;
        at[r + kRegFreqHi] = base + offsetof(SidVoiceRegs, freq) + kHighByte;
        at[r + kRegPulseLo] = base + offsetof(SidVoiceRegs, pulse_width) + kLowByte;
        at[r + kRegPulseHi] = base + offsetof(SidVoiceRegs, pulse_width) + kHighByte;
        at[r + kRegControl] = base + offsetof(SidVoiceRegs, control);
        at[r + kRegAttackDecay] = base + offsetof(SidVoiceRegs, attack_decay);
        at[r + kRegSustainRelease] = base + offsetof(SidVoiceRegs, sustain_release);
    }
    at[kRegCutoffLo] = offsetof(SidRegisterFile, cutoff_lo);
    at[kRegCutoffHi] = offsetof(SidRegisterFile, cutoff_hi);
    at[kRegResFilt] = offsetof(SidRegisterFile, res_filt);
    at[kRegModeVol] = offsetof(SidRegisterFile, mode_vol);
    return at;
}

constexpr std::array<std::size_t, kWriteRegisterCount> kRegisterOffset = register_offsets();

}  // namespace

void sid_write(SidDoor& door, std::int32_t reg, std::uint8_t value) {
    if (door.card != nullptr) {
        door.card->write(reg, value);
        return;
    }
    sid_write_register(door.regs, reg, value);
}

void sid_write_register(SidRegisterFile& regs, std::int32_t reg, std::uint8_t value) {
    // 25-31 and anything else: no register.
    if (static_cast<std::uint32_t>(reg) < kWriteRegisterCount) {
        reinterpret_cast<unsigned char*>(&regs)[kRegisterOffset[reg]] = value;
    }
}

void sid_write_at(SidDoor& door, std::int64_t t, std::int32_t reg, std::uint8_t value) {
    sid_write(door, reg, value);
    if (door.chip_on && door.card == nullptr) {
        chip_queue_write(door.chip, t, static_cast<std::uint8_t>(reg & 0x1F), value);
    }
}

void sid_bus_write(SidDoor& door, std::uint16_t address, std::uint8_t value) {
    const int n = sid_at(door, address);
    if (n == 0) {
        sid_write(door, address & 0x1F, value);
    } else if (n > 0) {
        sid_write_register(door.extra[n - 1].regs, address & 0x1F, value);
    }
}

void sid_bus_write_at(SidDoor& door, std::int64_t t, std::uint16_t address, std::uint8_t value) {
    const int n = sid_at(door, address);
    if (n == 0) {
        sid_write_at(door, t, address & 0x1F, value);
    } else if (n > 0) {
        SidExtra& extra = door.extra[n - 1];
        sid_write_register(extra.regs, address & 0x1F, value);
        if (door.chip_on && door.card == nullptr) {
            chip_queue_write(extra.chip, t, static_cast<std::uint8_t>(address & 0x1F), value);
        }
    }
}

std::array<std::uint8_t, kWriteRegisterCount> sid_register_bytes(const SidRegisterFile& r) {
    std::array<std::uint8_t, kWriteRegisterCount> bytes{};
    for (int v = 0; v < 3; ++v) {
        std::uint8_t* p = bytes.data() + kVoiceRegisterCount * v;
        const SidVoiceRegs& voice = r.voice[v];
        p[kRegFreqLo] = static_cast<std::uint8_t>(voice.freq);
        p[kRegFreqHi] = static_cast<std::uint8_t>(voice.freq >> 8);
        p[kRegPulseLo] = static_cast<std::uint8_t>(voice.pulse_width);
        p[kRegPulseHi] = static_cast<std::uint8_t>(voice.pulse_width >> 8);
        p[kRegControl] = voice.control;
        p[kRegAttackDecay] = voice.attack_decay;
        p[kRegSustainRelease] = voice.sustain_release;
    }
    bytes[kRegCutoffLo] = r.cutoff_lo;
    bytes[kRegCutoffHi] = r.cutoff_hi;
    bytes[kRegResFilt] = r.res_filt;
    bytes[kRegModeVol] = r.mode_vol;
    return bytes;
}

}  // namespace zirpel

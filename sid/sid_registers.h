// The SID's write registers and the one door through which the emulated
// machine's register writes leave the CPU.
//
// Every store into $D400-$D7FF reaches sid_write() with the register number
// (address AND 0x1F). With software output the byte lands in the register
// shadow that the synthesiser latches once per block; with card output it
// goes to the card, through the port the output side hands in
// (output/card_door.h), and the shadow is left as it was.
#pragma once

#include <array>
#include <cstdint>

#include "sid/chip.h"

namespace zirpel {

// Register numbers within the 32-byte window; voice n's registers start at
// 7 x (n - 1).
inline constexpr int kRegFreqLo = 0;
inline constexpr int kRegFreqHi = 1;
inline constexpr int kRegPulseLo = 2;
inline constexpr int kRegPulseHi = 3;
inline constexpr int kRegControl = 4;
inline constexpr int kRegAttackDecay = 5;
inline constexpr int kRegSustainRelease = 6;
inline constexpr int kVoiceRegisterCount = 7;
inline constexpr int kRegCutoffLo = 21;
inline constexpr int kRegCutoffHi = 22;
inline constexpr int kRegResFilt = 23;
inline constexpr int kRegModeVol = 24;
inline constexpr int kWriteRegisterCount = 25;  // 25-31 have no register behind them

// Bits of a voice's control register.
inline constexpr std::uint8_t kControlGate = 0x01;
inline constexpr std::uint8_t kControlSync = 0x02;
inline constexpr std::uint8_t kControlRing = 0x04;
inline constexpr std::uint8_t kControlTest = 0x08;
inline constexpr std::uint8_t kControlTriangle = 0x10;
inline constexpr std::uint8_t kControlSawtooth = 0x20;
inline constexpr std::uint8_t kControlPulse = 0x40;
inline constexpr std::uint8_t kControlNoise = 0x80;

// Bits of the mode/volume register (24).
inline constexpr std::uint8_t kModeVolumeMask = 0x0F;
inline constexpr std::uint8_t kModeLowPass = 0x10;
inline constexpr std::uint8_t kModeBandPass = 0x20;
inline constexpr std::uint8_t kModeHighPass = 0x40;
inline constexpr std::uint8_t kModeVoice3Off = 0x80;

struct SidVoiceRegs {
    std::uint16_t freq;
    std::uint16_t pulse_width;  // all 16 bits kept; the synthesiser uses the low 12
    std::uint8_t control;
    std::uint8_t attack_decay;
    std::uint8_t sustain_release;
};

struct SidRegisterFile {
    SidVoiceRegs voice[3];
    std::uint8_t cutoff_lo;
    std::uint8_t cutoff_hi;
    std::uint8_t res_filt;
    std::uint8_t mode_vol;
};

// A chip outside the emulation that takes the register writes: a card with
// a real SID. reg is the register number as the bus gives it, 0-31.
class SidCardPort {
  public:
    virtual void write(std::int32_t reg, std::uint8_t value) = 0;

  protected:
    ~SidCardPort() = default;
};

// The door between the bus and the chip: the register shadow read by the
// synthesiser's latch, and where a write goes. The engine's settings set
// `card` (engine/settings.h); it is not changed while a routine runs.
//
// With the chip model playing (chip_on), each write also reaches the chip
// with its cycle, and reads of $D400-$D41F come from it: the 6510's bus
// tells the door the cycle of each access, call_base plus the cycles of the
// routine call so far (or the C64 machine's own clock).
//
// A tune may name a second and a third SID (engine/tune.h). When every SID
// plays, each of those is a chip of its own behind the door, at its own
// 32-byte window ($D420-$D7E0 among the first SID's mirrors, or $DE00-$DFE0
// in the I/O expansion pages): its register file for the synthesiser and its
// own chip model. A write whose address falls in one of those windows goes
// there and nowhere else; any other write in $D400-$D7FF reaches the first
// SID as reg = address & 0x1F, as it always has:
//
//   address  1101 01aa aaab bbbb   $D400-$D7FF: the first SID's mirrors,
//                                  bbbbb the register
//   extra    1101 xxxx xxx0 0000   a second or third SID's base
//   (address & 0xFFE0) == base:    that SID, register bbbbb
//
// With card output only the first SID's writes reach the card.
struct SidExtra {
    std::uint16_t address = 0;  // the base of its window
    SidRegisterFile regs{};
    SidChip chip;
};
inline constexpr int kMaxExtraSids = 2;

struct SidDoor {
    SidRegisterFile regs{};
    SidCardPort* card = nullptr;  // null: the synthesiser's shadow
    bool chip_on = false;
    std::int64_t call_base = 0;  // the chip's cycle at which the routine call began
    SidChip chip;
    int extra_count = 0;  // the second and third SIDs behind the door: 0 when only the first plays
    SidExtra extra[kMaxExtraSids];
};

// The addresses a SID may answer at: the first's window $D400-$D7FF and the
// extra SIDs' $D420-$DFFF. A store outside them never reaches the door.
inline bool sid_bus_address(std::uint16_t address) {
    return static_cast<std::uint16_t>(address - 0xD400) < 0x0C00;
}

// Which SID answers at address: 1 or 2 for the second or third, 0 for the
// first (its window's mirrors), -1 for none.
inline int sid_at(const SidDoor& door, std::uint16_t address) {
    for (int n = 0; n < door.extra_count; ++n) {
        if ((address & 0xFFE0) == door.extra[n].address) return n + 1;
    }
    return (address & 0xFC00) == 0xD400 ? 0 : -1;
}

// One register write. reg is 0-31 from the bus; anything outside 0-24 is
// ignored by the software path and passed on as it is to the card.
void sid_write(SidDoor& door, std::int32_t reg, std::uint8_t value);

// The write into a register file alone.
void sid_write_register(SidRegisterFile& regs, std::int32_t reg, std::uint8_t value);

// A write at the chip's cycle t: as sid_write(), and to the chip model when
// it plays.
void sid_write_at(SidDoor& door, std::int64_t t, std::int32_t reg, std::uint8_t value);

// A read at the chip's cycle t: the chip model's answer when it plays,
// otherwise `memory` (what the bus holds there).
inline std::uint8_t sid_read_at(const SidDoor& door, std::int64_t t, std::int32_t reg,
                                std::uint8_t memory) {
    if (!door.chip_on) return memory;
    return chip_read(door.chip, t, static_cast<std::uint8_t>(reg));
}

// A store at a bus address (sid_bus_address()) to whichever SID answers
// there: the first as sid_write(), an extra one's register file (never the
// card: it has the first SID alone).
void sid_bus_write(SidDoor& door, std::uint16_t address, std::uint8_t value);

// The same at the chip's cycle t, as sid_write_at() for the first SID, and
// to an extra SID's chip model when it plays.
void sid_bus_write_at(SidDoor& door, std::int64_t t, std::uint16_t address, std::uint8_t value);

// A load at the chip's cycle t from a bus address: the chip model's answer of
// whichever SID answers there when the model plays, otherwise `memory`.
inline std::uint8_t sid_bus_read_at(const SidDoor& door, std::int64_t t, std::uint16_t address,
                                    std::uint8_t memory) {
    if (!door.chip_on) return memory;
    const int n = sid_at(door, address);
    if (n < 0) return memory;
    const SidChip& chip = n == 0 ? door.chip : door.extra[n - 1].chip;
    return chip_read(chip, t, static_cast<std::uint8_t>(address & 0x1F));
}

// The 25 write registers in register order, as the tune last wrote them.
std::array<std::uint8_t, kWriteRegisterCount> sid_register_bytes(const SidRegisterFile& r);

}  // namespace zirpel

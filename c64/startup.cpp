#include "c64/startup.h"

#include "c64/machine.h"

namespace zirpel::c64 {

namespace {

// The directory at $E000 (c64/system-rom.asm): three entries of (page,
// length in bytes, table address), then the clock table's address.
constexpr std::uint16_t kStartupDirectory = 0xE000;
constexpr std::uint16_t kPalNtscFlag = 0x02A6;
constexpr std::uint16_t kVolumeRegister = 0xD418;
constexpr std::uint8_t kStartupVolume = 0x0F;

std::uint8_t rom(std::uint16_t address) {
    return kSystemRom[address - 0xE000];
}

std::uint16_t rom_word(std::uint16_t address) {
    return static_cast<std::uint16_t>(rom(address) |
                                      (rom(static_cast<std::uint16_t>(address + 1)) << 8));
}

// The clock table's entry: 3 bytes a clock, PAL first.
std::uint16_t clock_entry(VideoClock clock) {
    const std::uint16_t table = rom_word(kStartupDirectory + 12);
    return static_cast<std::uint16_t>(table + (clock == VideoClock::Ntsc ? 3 : 0));
}

// Calls f(address, value) for each fact of the three page tables, in order.
template <class F>
void for_each_fact(F f) {
    for (int k = 0; k < 3; ++k) {
        const auto entry = static_cast<std::uint16_t>(kStartupDirectory + 4 * k);
        const std::uint8_t page = rom(entry);
        const std::uint8_t length = rom(static_cast<std::uint16_t>(entry + 1));
        const std::uint16_t table = rom_word(static_cast<std::uint16_t>(entry + 2));
        for (int i = 0; i + 1 < length; i += 2) {
            const auto at = static_cast<std::uint16_t>(table + i);
            f(static_cast<std::uint16_t>((page << 8) | rom(at)),
              rom(static_cast<std::uint16_t>(at + 1)));
        }
    }
}

}  // namespace

void c64_startup_ram(Machine& m, VideoClock clock) {
    for_each_fact([&](std::uint16_t address, std::uint8_t value) { m.ram.bytes[address] = value; });
    m.ram.bytes[kPalNtscFlag] = rom(clock_entry(clock));
    bus_write(m, kVolumeRegister, kStartupVolume);
}

void c64_startup_program_end(Machine& m, std::uint16_t end) {
    constexpr std::uint16_t kVartab = 0x002D, kArytab = 0x002F, kStrend = 0x0031;
    for (const std::uint16_t pointer : {kVartab, kArytab, kStrend}) {
        m.ram.bytes[pointer] = static_cast<std::uint8_t>(end);
        m.ram.bytes[pointer + 1] = static_cast<std::uint8_t>(end >> 8);
    }
}

std::uint16_t c64_startup_timer_latch(VideoClock clock) {
    return rom_word(static_cast<std::uint16_t>(clock_entry(clock) + 1));
}

std::uint8_t c64_startup_byte(std::uint16_t address, VideoClock clock) {
    if (address == kPalNtscFlag) return rom(clock_entry(clock));
    std::uint8_t value = 0;
    for_each_fact([&](std::uint16_t at, std::uint8_t v) {
        if (at == address) value = v;
    });
    return value;
}

}  // namespace zirpel::c64

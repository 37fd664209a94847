#include "engine/loader.h"

#include <cstdio>
#include <cstring>

#include "cpu/cpu.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "sid/sid_registers.h"
#include "sid/synth.h"

namespace zirpel {

void tune_reset(Engine& engine) {
    Machine& m = engine.machine;
    if (!card_output(engine)) synth_configure(engine.synth, m.sid.regs, kSampleRate);
    std::memset(m.ram.bytes, 0, sizeof m.ram.bytes);
    cpu_power_on(m);
    engine.c64 = c64::C64{};
}

namespace {

// One byte at an offset, as the C runtime reads it: past the end of the file
// getc gives EOF, which lands in the byte as 0xFF.
std::uint8_t byte_at(std::FILE* file, long offset) {
    std::fseek(file, offset, SEEK_SET);
    return static_cast<std::uint8_t>(std::fgetc(file));
}

}  // namespace

std::uint16_t psid_load(Engine& engine, const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return 0;

    const std::uint8_t data_offset = byte_at(file, kPsidDataOffsetLow);
    TuneInfo& t = engine.tune;
    t.init_address = static_cast<std::uint16_t>(byte_at(file, kPsidInitAddress) << 8 |
                                                byte_at(file, kPsidInitAddress + 1));
    t.play_address = static_cast<std::uint16_t>(byte_at(file, kPsidPlayAddress) << 8 |
                                                byte_at(file, kPsidPlayAddress + 1));
    t.last_song_index = static_cast<std::uint8_t>(byte_at(file, kPsidSongCountLow) - 1);
    t.current_song_index = static_cast<std::uint8_t>(byte_at(file, kPsidStartSongLow) - 1);
    t.speed_byte = byte_at(file, kPsidSpeedLowest);
    t.speed_field = 0;
    for (long k = 3; k >= 0; --k)
        t.speed_field = t.speed_field << 8 | byte_at(file, kPsidSpeedLowest - k);
    // The flags of a version 2 header and up: bits 2-3 the clock, bits 4-5
    // the SID model.
    const bool has_flags = byte_at(file, kPsidVersionLow) >= 2 &&
                           byte_at(file, psid_layout::kVersion) == 0 &&
                           data_offset >= kPsidFlagsEnd;
    t.sid_model =
        has_flags ? static_cast<std::uint8_t>((byte_at(file, kPsidFlagsLow) >> 4) & 3) : 0;
    t.video_clock =
        has_flags ? static_cast<std::uint8_t>((byte_at(file, kPsidFlagsLow) >> 2) & 3) : 0;
    // Version 3 names a second SID, version 4 a third: the SIDs in order,
    // those whose byte names none left out.
    const std::uint8_t version = byte_at(file, kPsidVersionLow);
    const auto flags = static_cast<std::uint16_t>(
        has_flags ? byte_at(file, psid_layout::kFlags) << 8 | byte_at(file, kPsidFlagsLow) : 0);
    t.sid_addresses[1] = t.sid_addresses[2] = 0;
    t.sid_models[0] = t.sid_models[1] = t.sid_models[2] = t.sid_model;
    int count = 1;
    for (int n = 1; n <= 2 && has_flags && version >= 2 + n; ++n) {
        const std::uint16_t address =
            psid_sid_address(byte_at(file, static_cast<long>(psid_layout::kSecondSid) + n - 1));
        if (address == 0 || (count == 2 && address == t.sid_addresses[1])) continue;
        t.sid_addresses[count] = address;
        t.sid_models[count] = psid_sid_model(flags, n);
        ++count;
    }
    t.rsid = byte_at(file, 0) == 'R' && byte_at(file, 1) == 'S' && byte_at(file, 2) == 'I' &&
             byte_at(file, 3) == 'D';

    const std::uint8_t lo = byte_at(file, data_offset);
    const std::uint8_t hi = static_cast<std::uint8_t>(std::fgetc(file));
    const auto load_address = static_cast<std::uint16_t>(lo | hi << 8);

    // The copy has no length limit: past $FFFF it goes on at $0000, and data
    // longer than 64 KiB overwrites what it stored before.
    std::uint16_t at = load_address;
    unsigned char chunk[4096];
    std::size_t got;
    std::uint32_t data_end = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        for (std::size_t i = 0; i < got; ++i) {
            engine.machine.ram.bytes[at] = chunk[i];
            at = static_cast<std::uint16_t>(at + 1);  // $FFFF + 1 wraps to $0000
        }
        data_end += static_cast<std::uint32_t>(got);
    }
    std::fclose(file);
    t.load_end = at;

    t.on_machine = tune_needs_machine(t.rsid, t.play_address);
    if (t.on_machine) {
        if (t.init_address == 0) t.init_address = load_address;
        // A tune under the BASIC ROM or higher finds its RAM banked in.
        const std::uint32_t end = load_address + (data_end > 0 ? data_end - 1 : 0);
        t.machine_port = t.rsid || end < 0xA000 ? 0x37 : end < 0xD000 ? 0x36 : 0x35;
    }
    return load_address;
}

}  // namespace zirpel

// The loaded tune: what the player keeps of a PSID file, and the check that
// front ends run before anything is reset (the loader is engine/loader.h).
#pragma once

#include <cstdint>
#include <string>

#include "engine/psid_header.h"
#include "engine/result.h"

namespace zirpel {

struct TuneInfo {
    std::uint16_t init_address = 0x1000;  // called with the subsong index in A
    std::uint16_t play_address = 0x1003;  // called once per player frame
    std::uint8_t last_song_index = 20;    // number of subsongs minus 1
    std::uint8_t current_song_index = 0;  // 0-based, not clamped to last_song_index
    std::uint8_t speed_byte = 0;          // lowest byte of the header's speed field
    std::uint32_t speed_field = 0;        // the whole field, read by Pacing::Psid
    // The tune runs on the C64 machine (an RSID file, or a PSID file with
    // play address 0): init is entered on the running machine, which then
    // plays the tune through its own interrupts.
    bool on_machine = false;
    bool rsid = false;
    std::uint8_t machine_port = 0x37;  // the processor port at init on the machine
    // The address after the last byte loaded (past $FFFF it wraps): where a
    // C64's LOAD leaves BASIC's pointers to the program's end.
    std::uint16_t load_end = 0;
    // The SID model the header's flags name (version 2 and up, bits 4-5):
    // 0 unknown, 1 6581, 2 8580, 3 both.
    std::uint8_t sid_model = 0;
    // The clock the header's flags name (version 2 and up, bits 2-3):
    // 0 unknown, 1 PAL, 2 NTSC, 3 both.
    std::uint8_t video_clock = 0;
    // The SIDs the header names: the first at $D400, a second (version 3
    // and up) and a third (version 4 and up) where their bytes name a good
    // address (psid_sid_address()), 0 where none; a third at the second's
    // address is none. Each one's model as the flags give it (0-3, a second
    // or third of 0 as the first).
    std::uint16_t sid_addresses[3] = {0xD400, 0, 0};
    std::uint8_t sid_models[3] = {0, 0, 0};
};

// How many SIDs the tune names: 1 to 3.
int tune_sid_count(const TuneInfo& tune);

// Whether a tune with this magic and play address needs the C64 machine.
bool tune_needs_machine(bool rsid, std::uint16_t play_address);

// The largest tune file taken: a tune fills at most the 64 KiB of the C64's
// memory, and the largest of the collections are a few dozen KiB.
inline constexpr long long kTuneFileLargest = 1 << 20;

// Refuses, before anything opens it for reading, a path that is not a regular
// file or is larger than kTuneFileLargest; then a file that cannot be
// opened, that ends before offset 22, whose first four bytes are neither
// "PSID" nor "RSID", or that ends before its data offset + 2.
Result<void> tune_file_check(const std::string& path);

}  // namespace zirpel

// What `info` says about a file, gathered once and shown either as text for
// people or as one JSON object per file for scripts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/psid_header.h"

namespace zirpel::cli {

// One SID the header names.
struct InfoSid {
    std::uint16_t address = 0xD400;
    std::uint8_t model = 0;  // as the flags name it: 0 unknown, 1 6581, 2 8580, 3 both
    bool plays = false;      // it is played (the first always; the others with every SID)
    std::string played_as;   // zirpel, 6581 or 8580; empty when it does not play
};

struct InfoReport {
    std::string file;
    PsidHeader header;
    // How the player treats the file.
    std::uint16_t init_address = 0, play_address = 0;
    int songs = 0, start_song = 0;  // start_song 1-based
    std::uint8_t speed_byte = 0;
    std::string pacing = "zirpel";     // how the speed field was read: zirpel or psid
    int timing_bits = 8;               // subsongs with a timing bit of their own
    std::vector<bool> cia_timed;       // per subsong: the CIA timer (true) or 50 Hz paces it
    std::int64_t period = 0;           // the start song's play call period, 1/65536 samples
    bool period_after_init = false;    // read from the timer latch that its init call set
    std::string processor = "zirpel";  // the 6510 that ran the tune: zirpel or nmos
    std::string sid = "zirpel";        // what plays: zirpel (the synthesiser), 6581 or 8580
    bool c64_startup = false;          // routine calls start from the C64's start-up state
    std::vector<InfoSid> sids;         // the SIDs the header names, the first first
    bool on_machine = false;           // runs on the C64 machine, interrupts and all
    bool rsid = false;                 // an RSID file
    // The machine's clock that plays (PAL or NTSC), why (the option's
    // choice, or "the tune's"), its rate, and the calls a second of a
    // subsong the vertical blank paces.
    std::string clock = "PAL";
    std::string clock_reason = "--clock pal";
    std::uint32_t clock_hz = 985248;
    double vbi_calls = 50;
    std::vector<std::string> notes;
    // The start song's length as `info` shows it: its milliseconds (none
    // when nothing is known), "database", "scan" or "none", and why.
    struct Length {
        bool known = false;
        std::int64_t millis = 0;
        std::string source = "none";
        std::string why;
    };
    std::optional<Length> length;  // none when it could not be looked for
};

// The text `info` prints, one "Field:  value" line each.
std::string info_text(const InfoReport& report);

// One line of JSON: the header's fields, the pacing and the notes.
std::string info_json(const InfoReport& report);

// One line of JSON for a file that could not be read: {"file": ..., "error": ...}.
std::string info_error_json(const std::string& file, const std::string& reason);

}  // namespace zirpel::cli

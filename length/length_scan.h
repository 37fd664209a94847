// The length of a subsong, found by running its init routine and then its
// play routine call after call, without synthesis, until its state repeats,
// it falls silent for good, or a limit of tune time is reached.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "length/length_finder.h"

namespace zirpel {

// The work a scan may do, counted in emulated 6510 cycles, so that it gives
// the same answer on every machine: the init call, the play calls and the
// replays that check a repeat (a call stopped by its bound counts as the
// whole bound, an undocumented opcode the player's 6510 skips as a cycle),
// or on the C64 machine the cycles it runs outside idle loops. A typical
// machine of today emulates about 1,500,000,000 such cycles a second.
// The scan a user waits for (length, render and play to the length, the
// dialog's length): about 40 s of work at most. No real tune comes near it.
inline constexpr std::int64_t kScanCycleBudget = 60'000'000'000;
// The scan info shows in passing: about 1 s of work.
inline constexpr std::int64_t kQuickScanCycleBudget = 1'000'000'000;

struct LengthScanOptions {
    double limit_seconds = 600.0;  // tune time scanned at most
    // Emulated cycles the scan may run (see above); once they are spent it
    // stops before its next play call (or frame) and says so. 0: no bound.
    std::int64_t cycle_budget = kScanCycleBudget;
    // Once this is set (from any thread), the scan stops before its next
    // play call (or frame) and says it was cancelled; null: it runs on.
    const std::atomic<bool>* cancel = nullptr;
};

struct SongLength {
    LengthKind kind = LengthKind::None;
    std::int64_t call_period = 0;  // P after the init call: 1/65536 samples per play call
    // In play calls (1 = the first): the loop's first pass starts at call
    // loop_start and lasts loop_period calls; an ending is silent from call
    // loop_start on.
    std::int64_t loop_start = 0;
    std::int64_t loop_period = 0;
    // The same in samples at 44100 Hz from the start of playback.
    std::int64_t start_sample = 0;
    std::int64_t period_samples = 0;
    // Loop: start of the second pass; end: start of the silence; none: 0.
    std::int64_t length_samples = 0;
    std::int64_t calls_scanned = 0;
    std::int64_t scanned_samples = 0;  // the tune time those calls cover
    bool on_machine = false;           // scanned frame by frame on the C64 machine
    bool exact = false;                // the scan saw the machine's whole state repeat
    std::int64_t exact_first = 0;      // frame (0 = after init) of the state that repeats
    std::int64_t exact_period = 0;     // frames until it comes again
    // The scan was stopped by its cancel flag: kind None, no finding;
    // calls_scanned counts the play calls it ran.
    bool cancelled = false;
    // The scan spent its cycle budget: kind None, no finding; calls_scanned
    // and scanned_samples tell how far it got.
    bool out_of_budget = false;
    std::int64_t cycles_run = 0;  // the work it did, counted as the budget counts
};

// The sample at which play call n (1-based) runs.
std::int64_t call_sample(std::int64_t call_period, std::int64_t n);

const char* length_kind_name(LengthKind kind);

}  // namespace zirpel

namespace zirpel {

struct Engine;

// Scans the current subsong of the tune loaded into `loaded` (before its
// init call) on a copy of that engine: init call, then play calls, no
// synthesis. `loaded` itself is not touched.
SongLength scan_song_length(const Engine& loaded, const LengthScanOptions& options = {});

}  // namespace zirpel

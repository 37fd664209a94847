// Song lengths as zirpel-cli shows them: the length of a subsong from the
// song-length database or a scan of the tune (length/resolve.h), what is
// wrong with a database as notes for the edge to show, and the length in
// words.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/report.h"
#include "engine/clock.h"
#include "engine/result.h"
#include "length/length_scan.h"

namespace zirpel {
struct Engine;
}

namespace zirpel::cli {

struct Options;

// The length of a subsong and where it came from.
struct ResolvedLength {
    std::string source;        // "database", "loop", "end" or "none"
    std::int64_t samples = 0;  // at kSampleRate; for "none" the 3-minute fallback
    SongLength computed;
    bool scanned = false;
    std::string database;     // the database's path when it was used
    std::vector<Note> notes;  // what is wrong with the database, told once per process
};

// Fallback where nothing is known, as is usual among players.
inline constexpr std::int64_t kFallbackSamples = 180LL * kSampleRate;

// The length of the subsong selected in `loaded` (`file`, before its init
// call): the database's when it lists the tune (the file given with
// --songlengths, or DOCUMENTS/Songlengths.md5 above the tune), else a scan
// on a copy of the engine. A database that cannot be used gives notes, and
// the scan is used. need_scan: scan even when the database lists it.
// The scan's work is bounded by --scan-budget, or by default by
// kQuickScanCycleBudget for info and kScanCycleBudget for the others
// (length/length_scan.h); `cancel`, once set, stops it.
ResolvedLength resolve_length(const Engine& loaded, const std::string& file, const Options& options,
                              bool need_scan, const std::atomic<bool>* cancel = nullptr);

// The length of the file's start subsong, as info shows it.
Result<ResolvedLength> start_song_length(const std::string& file, const Options& options);

// "3:07.220" (minutes, seconds, milliseconds) from samples at kSampleRate.
std::string format_samples(std::int64_t samples);

// One line describing a resolved length, e.g. "3:12.340 (loop: starts at
// 0:05.120, repeats every 3:07.220)".
std::string describe_length(const ResolvedLength& length);

}  // namespace zirpel::cli

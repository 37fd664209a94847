// The length of a subsong, as every front end takes it: the song-length
// database's when it lists the tune, otherwise a scan of the tune (its loop
// or its ending), otherwise none. zirpel-cli, the dialog's media-player
// interface and the length of `play` all ask here, so they agree.
//
//   LengthQuery query;
//   query.tune_path = path;                   // its MD5 keys the database
//   SubsongLength length = resolve_length(loaded, query);
//   if (length.database_problem) { tell the user once }
//   if (length.samples) use(*length.samples);  // else: not known
//
// Each database file is read once per process, on whichever thread asks
// first; what is wrong with it comes back with that first answer only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "length/length_scan.h"

namespace zirpel {

struct Engine;

enum class LengthSource { Database, Loop, End, None };

// "database", "loop", "end", "none".
const char* length_source_name(LengthSource source);

struct LengthQuery {
    std::string tune_path;  // the tune file: its MD5, and the folders above it
    // The database to ask; empty: DOCUMENTS/Songlengths.md5 (or
    // Songlengths.txt) in a folder above the tune, if there is one.
    std::string database_path;
    bool scan_always = false;  // scan even when the database gives the length
    LengthScanOptions scan;
};

// What was wrong with a database, told with the first answer that read it.
struct DatabaseProblem {
    std::string path;
    std::string error;                  // it cannot be used at all; the scan is used
    std::vector<std::string> warnings;  // entries it skipped; the rest is used
};

struct SubsongLength {
    LengthSource source = LengthSource::None;
    std::optional<std::int64_t> samples;  // at 44100 Hz from the start; none: not known
    SongLength computed;                  // the scan's finding, when it ran
    bool scanned = false;
    std::string database;  // the database's path when it gave the length
    std::optional<DatabaseProblem> database_problem;
};

// The length of the subsong selected in `loaded` (the tune loaded and its
// settings applied, before its init call). `loaded` is not touched.
SubsongLength resolve_length(const Engine& loaded, const LengthQuery& query);

}  // namespace zirpel

#include "cli/song_length.h"

#include <cstdio>
#include <memory>

#include "cli/open_tune.h"
#include "cli/options.h"
#include "engine/engine.h"
#include "length/resolve.h"

namespace zirpel::cli {

namespace {

// What is wrong with a database: the lengths are computed where it cannot
// be used.
std::vector<Note> database_notes(const std::optional<DatabaseProblem>& problem) {
    if (!problem) return {};
    if (!problem->error.empty()) {
        return {{problem->path, problem->error + "; the lengths are computed instead"}};
    }
    const std::size_t n = problem->warnings.size();
    return {{problem->path, std::to_string(n) + (n == 1 ? " entry" : " entries") + " skipped (" +
                                problem->warnings.front() + ")"}};
}

}  // namespace

std::string format_samples(std::int64_t samples) {
    const std::int64_t millis = millis_from_samples(samples);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld:%02lld.%03lld", static_cast<long long>(millis / 60000),
                  static_cast<long long>(millis / 1000 % 60),
                  static_cast<long long>(millis % 1000));
    return buf;
}

ResolvedLength resolve_length(const Engine& loaded, const std::string& file, const Options& options,
                              bool need_scan, const std::atomic<bool>* cancel) {
    LengthQuery query;
    query.tune_path = file;
    query.database_path = options.length.songlengths;
    query.scan_always = need_scan;
    query.scan.cancel = cancel;
    query.scan.cycle_budget = options.length.scan_budget.value_or(
        options.verb == Verb::Info ? kQuickScanCycleBudget : kScanCycleBudget);
    const SubsongLength found = zirpel::resolve_length(loaded, query);
    ResolvedLength r;
    r.source = length_source_name(found.source);
    r.samples = found.samples.value_or(kFallbackSamples);
    r.computed = found.computed;
    r.scanned = found.scanned;
    r.database = found.database;
    r.notes = database_notes(found.database_problem);
    return r;
}

Result<ResolvedLength> start_song_length(const std::string& file, const Options& options) {
    auto engine = std::make_unique<Engine>();
    Options start = options;
    start.song.reset();
    if (Result<void> opened = open_tune(*engine, file, start); !opened) {
        return Failure{opened.error()};
    }
    return resolve_length(*engine, file, options, true);
}

std::string describe_length(const ResolvedLength& length) {
    std::string text;
    auto computed = [&length]() -> std::string {
        const SongLength& c = length.computed;
        switch (c.kind) {
            case LengthKind::Loop:
                return "loop: starts at " + format_samples(c.start_sample) + ", repeats every " +
                       format_samples(c.period_samples);
            case LengthKind::End: return "end: silent from " + format_samples(c.length_samples);
            case LengthKind::None: break;
        }
        if (c.out_of_budget) {
            return "none: the scan ran out of time after " + format_samples(c.scanned_samples) +
                   " of the tune";
        }
        return "none: no repeat and no ending within " + format_samples(c.scanned_samples);
    };
    if (length.source == "database") {
        text = format_samples(length.samples) + " (database " + length.database + ")";
        if (length.scanned) text += "; computed " + computed();
    } else if (length.source == "none") {
        text = "unknown, " + format_samples(length.samples) + " used (" + computed() + ")";
    } else {
        text = format_samples(length.samples) + " (" + computed() + ")";
    }
    return text;
}

}  // namespace zirpel::cli

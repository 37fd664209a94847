#include "cli/length.h"

#include <cstdio>
#include <map>
#include <memory>

#include "cli/duration.h"
#include "cli/open_tune.h"
#include "cli/options.h"
#include "cli/report.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/pacing.h"
#include "engine/seek.h"
#include "engine/tune.h"
#include "length/md5.h"
#include "length/resolve.h"
#include "length/songlengths.h"
#include "output/engine_lock.h"

namespace zirpel::cli {

namespace {

std::optional<int> parse_int(const std::string& text, int min, int max) {
    if (text.empty() || text.size() > 6) return std::nullopt;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < min || v > max) return std::nullopt;
    return v;
}

// What is wrong with a database, told once on standard error: the lengths
// are computed where it cannot be used.
void tell(const std::optional<DatabaseProblem>& problem) {
    if (!problem) return;
    if (!problem->error.empty()) {
        std::fprintf(stderr, "zirpel-cli: %s: %s; the lengths are computed instead\n",
                     problem->path.c_str(), problem->error.c_str());
    } else {
        std::fprintf(stderr, "zirpel-cli: %s: %zu entr%s skipped (%s)\n", problem->path.c_str(),
                     problem->warnings.size(), problem->warnings.size() == 1 ? "y" : "ies",
                     problem->warnings.front().c_str());
    }
}

}  // namespace

ParseResult parse_length_command(const std::vector<std::string>& args) {
    ParseResult r;
    r.options.verb = Verb::Length;
    LengthOptions& l = r.options.length;
    auto fail = [&r](std::string message) {
        r.error = std::move(message);
        return r;
    };
    bool files_only = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (files_only || a.empty() || a[0] != '-' || a == "-") {
            l.files.push_back(a);
        } else if (a == "--") {
            files_only = true;
        } else if (a == "--song") {
            if (i + 1 >= args.size()) return fail("--song needs a number");
            const auto n = parse_int(args[++i], 1, 256);
            if (!n) {
                return fail("--song takes a subsong number from 1 to 256, not '" + args[i] + "'");
            }
            r.options.song = *n;
        } else if (a == "--all-songs") {
            l.all_songs = true;
        } else if (a == "--format") {
            if (i + 1 >= args.size()) return fail("--format needs a format (md5)");
            if (args[++i] != "md5") return fail("--format knows only 'md5', not '" + args[i] + "'");
            l.format_md5 = true;
        } else if (a == "--songlengths") {
            if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1] == "--") {
                return fail("--songlengths needs a file name");
            }
            l.songlengths = args[++i];
        } else if (const int taken = parse_engine_option(r.options, args, i, r.error); taken != 0) {
            if (taken < 0) return r;
        } else {
            return fail("unknown option '" + a + "' for 'length'");
        }
    }
    if (l.files.empty()) return fail("'length' needs at least one FILE");
    if (l.all_songs && r.options.song) return fail("--song and --all-songs exclude each other");
    r.options.file = l.files.front();
    r.ok = true;
    return r;
}

int parse_length_option(Options& o, const std::vector<std::string>& args, std::size_t& i,
                        std::string& error) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    const std::string value = has_value ? args[i + 1] : std::string();
    const bool timed = o.verb == Verb::Render || o.verb == Verb::Play;
    if (a == "--seconds" && timed && value == "length") {
        o.length.seconds_from_length = true;
        o.seconds_given = true;
        o.micros = kDayMicros;  // what --fade may take; the render's own length comes later
        ++i;
        return 1;
    }
    if (a == "--songlengths" && (timed || o.verb == Verb::Info)) {
        if (!has_value || value.empty() || value == "--") {
            error = "--songlengths needs a file name";
            return -1;
        }
        o.length.songlengths = value;
        ++i;
        return 1;
    }
    if (a == "--loops" && o.verb == Verb::Render) {
        const auto n = has_value ? parse_int(value, 1, 1000) : std::nullopt;
        if (!n) {
            error = "--loops takes a number of passes from 1 to 1000" +
                    (has_value ? ", not '" + value + "'" : std::string());
            return -1;
        }
        o.length.loops = *n;
        o.micros = kDayMicros;
        ++i;
        return 1;
    }
    if (a == "--start" && o.verb == Verb::Render) {
        const Result<std::int64_t> t =
            parse_duration(has_value ? value : std::string(), kDayMicros, "a day", true);
        if (!has_value || !t) {
            error = "--start " + (has_value ? t.error() : std::string("needs a time"));
            return -1;
        }
        o.length.start_micros = *t;
        ++i;
        return 1;
    }
    return 0;
}

std::string format_samples(std::int64_t samples) {
    const std::int64_t millis = (samples * 1000 + 22050) / 44100;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld:%02lld.%03lld", static_cast<long long>(millis / 60000),
                  static_cast<long long>(millis / 1000 % 60),
                  static_cast<long long>(millis % 1000));
    return buf;
}

ResolvedLength resolve_length(const Engine& loaded, const Options& options, bool need_scan) {
    LengthQuery query;
    query.tune_path = options.file;
    query.database_path = options.length.songlengths;
    query.scan_always = need_scan;
    const SubsongLength found = zirpel::resolve_length(loaded, query);
    tell(found.database_problem);
    ResolvedLength r;
    r.source = length_source_name(found.source);
    r.samples = found.samples.value_or(kFallbackSamples);
    r.computed = found.computed;
    r.scanned = found.scanned;
    r.database = found.database;
    return r;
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

int run_length(const Options& options) {
    int status = 0;
    if (options.length.format_md5) std::printf("[Database]\n");
    auto engine = std::make_unique<Engine>();
    for (const std::string& file : options.length.files) {
        Options o = options;
        o.file = file;
        if (Result<void> opened = open_tune(*engine, file, o); !opened) {
            report_failure(file, opened.error());
            status = 1;
            continue;
        }
        const int songs = engine->tune.last_song_index + 1;
        std::vector<int> list;
        if (options.length.all_songs) {
            for (int s = 0; s < songs; ++s) list.push_back(s);
        } else {
            list.push_back(engine->tune.current_song_index);
        }
        std::string entry;
        for (int s : list) {
            engine->tune.current_song_index = static_cast<std::uint8_t>(s);
            const ResolvedLength len = resolve_length(*engine, o, !options.length.format_md5);
            if (options.length.format_md5) {
                const std::int64_t ms = (len.samples * 1000 + 22050) / 44100;
                entry += (entry.empty() ? "" : " ") + format_song_length(ms);
                if (len.source == "none") {
                    std::fprintf(stderr,
                                 "zirpel-cli: %s: subsong %d: no length found; 3:00 written\n",
                                 file.c_str(), s + 1);
                }
            } else {
                std::printf("%s: subsong %d of %d: %s\n", file.c_str(), s + 1, songs,
                            describe_length(len).c_str());
            }
        }
        if (options.length.format_md5 && !entry.empty()) {
            std::printf("; %s\n%s=%s\n", file.c_str(), md5_file_hex(file).c_str(), entry.c_str());
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        return report_failure("standard output", "cannot be written");
    }
    return status;
}

RenderSpan render_span(const Engine& loaded, const Options& options) {
    RenderSpan span;
    const LengthOptions& l = options.length;
    span.start_sample = l.start_micros * 44100 / 1'000'000;
    if (!l.seconds_from_length && !l.loops) {
        span.samples = (options.micros + 19'999) / 20'000 * kBlockSamples;  // ceil(S x 50) blocks
        span.ok = true;
        return span;
    }
    const ResolvedLength len = resolve_length(loaded, options, l.loops.has_value());
    std::int64_t end = len.samples;
    if (l.loops) {
        const SongLength& c = len.computed;
        if (c.kind == LengthKind::Loop) {
            end = c.start_sample + *l.loops * c.period_samples;
        } else {
            std::fprintf(stderr, "zirpel-cli: %s: no loop found (%s); --loops renders %s\n",
                         options.file.c_str(), length_kind_name(c.kind),
                         format_samples(end).c_str());
        }
    } else if (len.source == "none") {
        std::fprintf(stderr, "zirpel-cli: %s: no length found; %s rendered\n", options.file.c_str(),
                     format_samples(end).c_str());
    }
    std::fprintf(stderr, "%s: length %s\n", options.file.c_str(), describe_length(len).c_str());
    if (end == 0) {
        report_failure(options.file, "is silent from its start on this 6510 (length " +
                                         format_samples(end) + "): nothing to render");
        return span;
    }
    if (end <= span.start_sample) {
        report_failure(options.file, "--start " + format_samples(span.start_sample) +
                                         " is at or past the end (" + format_samples(end) + ")");
        return span;
    }
    span.samples = end - span.start_sample;
    span.ok = true;
    return span;
}

std::int64_t start_span(Engine& engine, const RenderSpan& span) {
    start_software_playback(engine);
    pacer_start(engine);
    if (span.start_sample >= kBlockSamples) {
        Seekable seekable(engine);
        seekable_seek(seekable, span.start_sample / kBlockSamples);
        engine = *seekable.engine;
    }
    return span.start_sample % kBlockSamples;
}

void print_length(const std::string& file, const Options& options) {
    Options o = options;
    o.file = file;
    o.song.reset();
    auto engine = std::make_unique<Engine>();
    if (!open_tune_file(*engine, file)) return;
    apply_settings(*engine, options.settings);
    std::printf("Length:       %s\n", describe_length(resolve_length(*engine, o, true)).c_str());
}

PlayClock::PlayClock(const Engine& loaded, const Options& options)
    : options_(options),
      loaded_(std::make_unique<Engine>(loaded)),
      seeker_(std::make_unique<EngineSeeker>(loaded)) {}

PlayClock::~PlayClock() = default;

std::int64_t PlayClock::position() const {
    EngineLock lock(engine_mutex());
    return engine_position(player_engine());
}

std::int64_t PlayClock::length() {
    int song;
    {
        EngineLock lock(engine_mutex());
        song = player_engine().tune.current_song_index;
    }
    auto it = lengths_.find(song);
    if (it == lengths_.end()) {
        Engine& e = *loaded_;
        e.tune.current_song_index = static_cast<std::uint8_t>(song);
        it = lengths_.emplace(song, resolve_length(e, options_, false)).first;
    }
    return it->second.samples;
}

std::string PlayClock::status() {
    const std::int64_t len = length();
    auto mmss = [](std::int64_t samples) {
        const std::int64_t s = samples / 44100;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(s / 60),
                      static_cast<long long>(s % 60));
        return std::string(buf);
    };
    int song;
    {
        EngineLock lock(engine_mutex());
        song = player_engine().tune.current_song_index;
    }
    return mmss(position()) + " / " + mmss(len) + " (" + lengths_[song].source + ")";
}

void PlayClock::seek(double seconds) {
    EngineLock lock(engine_mutex());
    Engine& live = player_engine();
    seeker_->seek_to(live, engine_position(live) + static_cast<std::int64_t>(seconds * 44100));
}

}  // namespace zirpel::cli

// Song lengths in zirpel-cli: the `length` command, and the length that
// `info`, `render` and `play` take from the song-length database or from a
// scan of the tune.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "length/length_scan.h"

namespace zirpel {
struct Engine;
class EngineSeeker;
}  // namespace zirpel

namespace zirpel::cli {

struct Options;
struct ParseResult;

struct LengthOptions {
    std::vector<std::string> files;    // length: FILE...
    bool all_songs = false;            // length: --all-songs
    bool format_md5 = false;           // length: --format md5
    std::string songlengths;           // --songlengths FILE
    bool seconds_from_length = false;  // render, play: --seconds length
    std::optional<int> loops;          // render: --loops N
    std::int64_t start_micros = 0;     // render: --start T
};

// `zirpel-cli length ...`; args[0] is "length".
ParseResult parse_length_command(const std::vector<std::string>& args);

// The length options of the other commands at args[i]: 0 when args[i] is
// none of them, 1 when taken (i moved past its value), -1 for a usage error
// (error set).
int parse_length_option(Options& o, const std::vector<std::string>& args, std::size_t& i,
                        std::string& error);

// The length of a subsong and where it came from.
struct ResolvedLength {
    std::string source;        // "database", "loop", "end" or "none"
    std::int64_t samples = 0;  // 44100 Hz; for "none" the 3-minute fallback
    SongLength computed;
    bool scanned = false;
    std::string database;  // the database's path when it was used
};

// Fallback where nothing is known, as is usual among players.
inline constexpr std::int64_t kFallbackSamples = 180LL * kSampleRate;

// The length of the subsong selected in `loaded` (options.file, before its
// init call): the database's when it lists the tune (the file given with
// --songlengths, or DOCUMENTS/Songlengths.md5 above the tune), else a scan
// on a copy of the engine. A database that cannot be used is reported on
// standard error once and the scan is used. need_scan: scan even when
// the database lists it.
ResolvedLength resolve_length(const Engine& loaded, const Options& options, bool need_scan);

// "3:07.220" (minutes, seconds, milliseconds) from samples at 44100 Hz.
std::string format_samples(std::int64_t samples);

// One line describing a resolved length, e.g. "3:12.340 (loop: starts at
// 0:05.120, repeats every 3:07.220)".
std::string describe_length(const ResolvedLength& length);

int run_length(const Options& options);

// What `render` writes: from start_sample, `samples` samples. With
// --seconds length the subsong's length, with --loops N its loop's start
// and N passes, with neither --seconds as given; --start T moves the start
// (and, for a length or loops, shortens what is left). `loaded` is the
// engine after the tune's load and the subsong's selection, before init.
// ok false: the message is on standard error.
struct RenderSpan {
    bool ok = false;
    std::int64_t start_sample = 0;
    std::int64_t samples = 0;
};
RenderSpan render_span(const Engine& loaded, const Options& options);

// Starts playback on `engine` (loaded as for render_span) and brings it to
// the block that holds the span's start, as a render from the beginning
// reaches it. Returns how many samples of that block come before the start.
std::int64_t start_span(Engine& engine, const RenderSpan& span);

// zirpel-cli play's clock: the position of the player's engine, the
// subsong's length, and seeking by a kept-copy engine of its own that plays
// the same subsong from its start. Runs on the main thread; the player's
// engine is touched only under its lock.
class PlayClock {
  public:
    PlayClock(const Engine& loaded, const Options& options);
    ~PlayClock();
    // Moves the player's engine by `seconds` (back when negative, not
    // before the start).
    void seek(double seconds);
    std::int64_t position() const;  // samples the player's engine has rendered
    std::int64_t length();          // of the subsong now playing
    std::string status();           // "1:02 / 3:12 (loop)"

  private:
    const Options& options_;
    std::unique_ptr<Engine> loaded_;
    std::unique_ptr<EngineSeeker> seeker_;
    std::map<int, ResolvedLength> lengths_;
};

// "Length:       ..." of the file's start subsong, for info.
void print_length(const std::string& file, const Options& options);

}  // namespace zirpel::cli

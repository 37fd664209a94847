// Command-line parsing for zirpel-cli.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/audio_out.h"
#include "cpu/memory.h"
#include "engine/settings.h"

namespace zirpel::cli {

enum class Verb { Help, Version, Info, Render, Dump, Play, Length };

inline constexpr std::int64_t kDefaultMicros = 10'000'000;
// The longest FLAC render and the longest timed play: a day.
inline constexpr std::int64_t kDayMicros = 86'400'000'000;

// The song-length options.
struct LengthOptions {
    bool all_songs = false;            // length: --all-songs
    bool format_md5 = false;           // length: --format md5
    std::string songlengths;           // --songlengths FILE
    bool seconds_from_length = false;  // render, play: --seconds length
    std::optional<int> loops;          // render: --loops N
    std::int64_t start_micros = 0;     // render: --start T
};

struct Options {
    Verb verb = Verb::Help;
    std::optional<Verb> help_for;  // Help: the command whose help was asked for
    std::string file;
    std::vector<std::string> files;  // info, render, length: every file given
    // render: -o; empty: the default name. In a batch, the folder.
    std::string output;
    // render: several files, or -o an existing folder (cli/batch.h).
    bool batch = false;
    std::optional<int> song;               // 1-based; absent: the file's start song
    std::int64_t micros = kDefaultMicros;  // --seconds, in microseconds
    bool seconds_given = false;
    std::int64_t fade_micros = 0;  // render: --fade
    std::int64_t frames = 1500;    // dump: --frames
    bool stems = false;            // render: one file per voice besides the mix
    bool tags = false;             // render: a LIST/INFO chunk in WAV files
    bool force = false;            // render: replace files it names itself
    bool json = false;             // info: JSON lines
    int jobs = 0;                  // render: --jobs; 0: one thread per core
    // --cpu zirpel|nmos, --pacing zirpel|psid, the voices --mute and --solo
    // leave out of the mix (bit 0 voice 1 ...).
    EngineSettings settings;
    LengthOptions length;  // length, and the length options of the others
};

struct ParseResult {
    bool ok = false;
    Options options;
    std::string error;  // for a usage error: one line, without the program's name
};

ParseResult parse_options(const std::vector<std::string>& args);

// The text --help prints: the overview, or one command's.
const char* usage_text(std::optional<Verb> verb);

}  // namespace zirpel::cli

// Command-line parsing for zirpel-cli.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/audio_out.h"
#include "cli/length.h"
#include "cpu/memory.h"
#include "engine/settings.h"

namespace zirpel::cli {

enum class Verb { Help, Version, Info, Render, Dump, Play, Length };

inline constexpr std::int64_t kDefaultMicros = 10'000'000;
// The longest FLAC render and the longest timed play: a day.
inline constexpr std::int64_t kDayMicros = 86'400'000'000;

struct Options {
    Verb verb = Verb::Help;
    std::optional<Verb> help_for;  // Help: the command whose help was asked for
    std::string file;
    std::vector<std::string> files;        // info: every file given
    std::string output;                    // render: -o; empty: the default name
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

// The options that choose how the engine runs the tune, at args[i]: --cpu
// for every command, --pacing for all but dump. Returns as
// parse_length_option() does.
int parse_engine_option(Options& o, const std::vector<std::string>& args, std::size_t& i,
                        std::string& error);

// The text --help prints: the overview, or one command's.
const char* usage_text(std::optional<Verb> verb);

}  // namespace zirpel::cli

// zirpel-cli's command line: the commands, the options each takes and the
// one parser over them. Every option is one row of a table
// (option_table()): its name, the value it takes, the commands that take
// it, its help line and what it sets in Options. The commands' own
// descriptions stand beside it (command_table()). The parser, the help
// texts and the manual page (cli/help.h) all read these two tables.
//
//   Result<Options> parsed = parse_options({"render", "tune.sid", "--song", "2"});
//   if (!parsed) return report_usage(parsed.error());
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/audio_out.h"
#include "engine/result.h"
#include "engine/settings.h"

namespace zirpel::cli {

enum class Verb { Help, Version, Info, Render, Dump, Play, Length, Config };

inline constexpr std::int64_t kDefaultMicros = 10'000'000;
// The longest FLAC render and the longest timed play: a day.
inline constexpr std::int64_t kDayMicros = 86'400'000'000;

// The song-length options.
struct LengthOptions {
    bool all_songs = false;            // length, play: --all-songs
    bool format_md5 = false;           // length: --format md5
    std::string songlengths;           // --songlengths FILE
    bool seconds_from_length = false;  // render, play: --seconds length
    std::optional<int> loops;          // render, play: --loops N
    std::int64_t start_micros = 0;     // render: --start T
    // --scan-budget, in emulated cycles (0: no bound); absent: the command's
    // own (cli/song_length.h).
    std::optional<std::int64_t> scan_budget;
};

struct Options {
    Verb verb = Verb::Help;
    std::optional<Verb> help_for;    // Help: the command whose help was asked for
    std::string file;                // the first of the files
    std::vector<std::string> files;  // every file given
    // render: -o; empty: the default name. In a batch, the folder.
    std::string output;
    // render: several files, or -o an existing folder (cli/batch.h).
    bool batch = false;
    // render: the format of the files zirpel-cli names itself (--format), or
    // of the one -o names (its extension).
    AudioFormat format = AudioFormat::Wav;
    bool format_given = false;             // --format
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
    std::uint8_t solo = 0;         // --solo's voices (bit 0 voice 1); muted holds the others
    // --cpu zirpel|nmos, --pacing zirpel|psid, the voices --mute and --solo
    // leave out of the mix (bit 0 voice 1 ...).
    EngineSettings settings;
    // --mode, applied over the settings once every option is read; the
    // settings given with their own options (kCpuGiven ...) stay as given.
    std::optional<PlayMode> mode;
    std::uint8_t given_alone = 0;
    bool no_config = false;  // --no-config: the settings file is not read
    LengthOptions length;
    // play: the list of files in a random order (--shuffle, its seed from
    // --seed), started again at its end (--repeat).
    bool shuffle = false;
    std::optional<std::uint64_t> seed;
    bool repeat = false;
};

// Bits of Options::given_alone: the mode's settings given by their own options.
inline constexpr std::uint8_t kCpuGiven = 1;
inline constexpr std::uint8_t kPacingGiven = 2;
inline constexpr std::uint8_t kSidGiven = 4;
inline constexpr std::uint8_t kStartupGiven = 8;
inline constexpr std::uint8_t kClockGiven = 16;

// Reads a command line (without the program's name). A usage error is one
// line, without the program's name. The settings start from `defaults` (the
// settings file's, engine/settings_file.h), and the options change them.
Result<Options> parse_options(const std::vector<std::string>& args,
                              const EngineSettings& defaults = {});

// The bit of a command (Info ... Length) in OptionRow::commands.
constexpr unsigned command_bit(Verb verb) {
    return 1u << (static_cast<int>(verb) - static_cast<int>(Verb::Info));
}

enum class ValueKind : std::uint8_t {
    None,    // a switch
    Count,   // a whole number from min to max
    Time,    // S, M:SS or H:MM:SS (cli/duration.h), or the option's word
    Voices,  // 1, 2 and 3, such as 1,3
    Name,    // a file name; not empty
    Choice,  // one of the words of `value`, "zirpel|nmos"
};

// An option's value as read.
struct OptionValue {
    // Count: the number; Time: microseconds; Voices: a mask, bit 0 voice 1;
    // Choice: the word's place among the choices.
    std::int64_t number = 0;
    std::string text;   // Name
    bool word = false;  // Time: the option's word was given instead of a time
};

// How long a Time option may be, and why.
struct TimeLimit {
    std::int64_t micros;
    const char* why;
};

// One option. Texts may hold {rate}, {block}, {wav_limit}, {day}, {scan} and
// {quick_scan}, which help_text() and man_page() fill in (cli/help.h).
struct OptionRow {
    const char* name;  // "--song", "-o"
    ValueKind kind = ValueKind::None;
    // How help writes the value: "N", "T", "V,V", "FILE"; for a Choice the
    // words between bars, "zirpel|nmos".
    const char* value = "";
    unsigned commands = 0;          // command_bit()s of the commands that take it
    const char* help = "";          // what it does, for every help text
    const char* details = nullptr;  // more for the manual page
    void (*set)(Options&, const OptionValue&) = nullptr;
    // Count: what the number is ("a subsong number") and its range; Name:
    // what the option needs ("a file name").
    const char* what = "";
    std::int64_t min = 0, max = 0;
    // Time: whether 0 is a time, the word it takes besides ("length"), and
    // its limit, which may depend on the other options: times are read once
    // every other option is in, in the table's order.
    bool zero = false;
    const char* word = nullptr;
    TimeLimit (*limit)(const Options&) = nullptr;
};

// A key of the play command and what it does.
struct KeyRow {
    const char* keys;
    const char* action;
};

// One command. Texts as in OptionRow.
struct CommandRow {
    Verb verb = Verb::Info;
    const char* name = "";
    bool takes_files = true;
    bool several_files = false;
    const char* no_file = "";      // the usage error without a file: "needs a FILE"
    const char* summary = "";      // one line for the overview
    const char* description = "";  // a paragraph for its help and the manual page
    std::span<const KeyRow> keys = {};
    const char* closing = nullptr;  // a paragraph after the options
};

std::span<const OptionRow> option_table();
std::span<const CommandRow> command_table();

// The command of that name or verb; null for none.
const CommandRow* command_named(const std::string& name);
const CommandRow& command_of(Verb verb);

}  // namespace zirpel::cli

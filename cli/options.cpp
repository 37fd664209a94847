#include "cli/options.h"

#include <charconv>
#include <filesystem>

#include "cli/duration.h"
#include "engine/pacing.h"

namespace zirpel::cli {

namespace {

const char* const kUsage =
    "Usage:\n"
    "  zirpel-cli info FILE... [--json] [--cpu C] [--pacing P]\n"
    "  zirpel-cli render FILE [-o OUT.wav|OUT.flac|-] [--song N] [--seconds T] [--fade T]\n"
    "                         [--mute V,V|--solo V] [--stems] [--tags] [--force]\n"
    "                         [--cpu C] [--pacing P]\n"
    "  zirpel-cli render FILE... [-o FOLDER] [--jobs N] [--song N] [--seconds T] [--fade T]\n"
    "                         [--mute V,V|--solo V] [--cpu C] [--pacing P]\n"
    "  zirpel-cli dump FILE [--song N] [--frames F] [--cpu C]\n"
    "  zirpel-cli length FILE... [--song N | --all-songs] [--format md5]\n"
    "                         [--cpu C] [--pacing P]\n"
    "  zirpel-cli play FILE [--song N] [--seconds T] [--mute V,V|--solo V]\n"
    "                         [--cpu C] [--pacing P]\n"
    "  zirpel-cli COMMAND --help | --help | --version\n"
    "\n"
    "Zirpel plays Commodore 64 music (PSID files) on an emulated 6510 and a\n"
    "software model of the 6581 SID.\n"
    "\n"
    "  info    what the file holds and how the player will treat it\n"
    "  render  the tune as a WAV or FLAC file (44100 Hz, mono, 16-bit); T = 10 by default\n"
    "  dump    one line per routine call: K CYCLES REGS (init = 0, play calls 1..F,\n"
    "          F = 1500 by default; REGS = SID registers 0-24 in hex)\n"
    "  play    plays through the sound device: space pauses, n/p change the\n"
    "          subsong, 1/2/3 mute a voice, ,/. seek 10 s, q quits\n"
    "  length  per subsong the length, its loop or ending, and where it comes from;\n"
    "          --format md5 prints song-length database entries\n"
    "  --song N  the subsong, counted from 1 (default: the file's start song)\n"
    "  T         a time: S, M:SS or H:MM:SS, with an optional fraction (1:30.5)\n"
    "  --cpu C   the 6510 that runs the tune: zirpel (the player's own, default)\n"
    "            or nmos (an accurate NMOS 6510, undocumented opcodes included)\n"
    "  --pacing P  (info, render, play, length) how the speed field paces the play\n"
    "            routine: zirpel (the player's own, default: speed byte 1 means 100\n"
    "            calls a second) or psid (bit by bit, as the PSID format defines it:\n"
    "            a set bit means the CIA timer)\n"
    "  --seconds length  (render, play) the subsong's length\n"
    "  --loops N  (render) the loop's start and N passes of it\n"
    "  --start T  (render) begin T into the subsong\n"
    "  --songlengths FILE  (info, render, play, length) the song-length database\n"
    "          (default: DOCUMENTS/Songlengths.md5 in a folder above the tune)\n"
    "\n"
    "'zirpel-cli COMMAND --help' tells more about each command.\n";

const char* const kInfoUsage =
    "Usage: zirpel-cli info FILE... [--json] [--cpu C] [--pacing P]\n"
    "\n"
    "Shows each file's header (format, title, author, released, addresses,\n"
    "subsongs, speed field, data), how often the play routine is called, and\n"
    "notes where the player treats the file differently from what it asks.\n"
    "\n"
    "  --json  one JSON object per file and line: the header's fields, the\n"
    "          pacing and the notes; a file that cannot be read gives an object\n"
    "          with an \"error\" field\n"
    "\n"
    "  --cpu C  the 6510 that runs the tune: zirpel (the player's own, default)\n"
    "           or nmos (an accurate NMOS 6510); on zirpel a note tells when the\n"
    "           init or first play calls run undocumented opcodes\n"
    "  --pacing P  how the speed field paces the play routine: zirpel (the\n"
    "           player's own, default; a note tells when the PSID format reads\n"
    "           it otherwise) or psid (bit by bit, as the PSID format defines it)\n"
    "\n"
    "Every file is shown; the exit code is 1 when any of them could not be read.\n";

const char* const kRenderUsage =
    "Usage: zirpel-cli render FILE [-o OUT] [options]\n"
    "       zirpel-cli render FILE... [-o FOLDER] [--jobs N] [options]\n"
    "\n"
    "Writes the tune as 44100 Hz, 16-bit mono samples, the same on every run.\n"
    "\n"
    "  -o OUT        OUT.wav a WAV file, OUT.flac a FLAC file (lossless, with the\n"
    "                title, author, released and subsong as Vorbis comments),\n"
    "                '-' a WAV stream on standard output (not a terminal).\n"
    "                Without -o: NAME.wav in the current folder (NAME-N.wav with\n"
    "                --song N), NAME being the tune's file name without extension;\n"
    "                an existing file of that name is kept unless --force\n"
    "  --song N      the subsong, counted from 1 (default: the file's start song)\n"
    "  --seconds T   how long (default 10), in whole 20 ms blocks; T is S, M:SS or\n"
    "                H:MM:SS with an optional fraction; at most 13:31:35.76 for WAV\n"
    "                (its 4 GiB limit), 24:00:00 for FLAC\n"
    "  --fade T      the last T fade out smoothly to silence (at most the length)\n"
    "  --mute V,V    leaves voices (1, 2, 3) out of the mix; they still run, and\n"
    "                still sync and ring-modulate the others\n"
    "  --solo V,V    leaves every other voice out of the mix\n"
    "  --stems       also writes each voice alone beside the mix: OUT-voice1.wav,\n"
    "                OUT-voice2.wav, OUT-voice3.wav (kept unless --force)\n"
    "  --tags        puts the title, author, released and subsong into WAV files\n"
    "                too, as a LIST/INFO chunk\n"
    "  --force       replaces files whose names zirpel-cli chose\n"
    "  --seconds length  the subsong's length, as zirpel-cli length tells it\n"
    "  --loops N     the loop's start and N passes of it\n"
    "  --start T     begins T into the subsong, the same samples as a full render\n"
    "  --songlengths FILE  the song-length database\n"
    "  --cpu C       the 6510 that runs the tune: zirpel (the player's own,\n"
    "                default) or nmos (an accurate NMOS 6510)\n"
    "  --pacing P    how the speed field paces the play routine: zirpel (the\n"
    "                player's own, default: speed byte 1 means 100 calls a\n"
    "                second) or psid (bit by bit, as the PSID format defines it)\n"
    "\n"
    "Several files (render FILE... [-o FOLDER]) each go to FOLDER/NAME-SONG.wav,\n"
    "the current folder unless -o names one, on a pool of threads; --mute,\n"
    "--solo and --fade apply to each.\n"
    "  --jobs N      tunes rendered at once (default: one per core)\n";

const char* const kDumpUsage =
    "Usage: zirpel-cli dump FILE [--song N] [--frames F] [--cpu C]\n"
    "\n"
    "Prints one line per routine call, K CYCLES REGS: K = 0 for the init call\n"
    "and 1..F for the play calls, the cycles the call took, and SID registers\n"
    "0-24 as 50 hex digits.\n"
    "\n"
    "  --song N    the subsong, counted from 1 (default: the file's start song)\n"
    "  --frames F  play calls to run (default 1500)\n"
    "  --cpu C     the 6510 that runs the tune: zirpel (the player's own, default)\n"
    "              or nmos (an accurate NMOS 6510); the header line names it\n";

const char* const kPlayUsage =
    "Usage: zirpel-cli play FILE [--song N] [--seconds T] [--mute V,V|--solo V]\n"
    "                       [--cpu C] [--pacing P]\n"
    "\n"
    "Plays through the sound device. One status line shows the title, the\n"
    "author, the subsong, the time played, the CPU load and the muted voices.\n"
    "\n"
    "  space            pause and resume\n"
    "  n, right arrow   next subsong\n"
    "  p, left arrow    previous subsong\n"
    "  , and .          seek 10 s back and forward\n"
    "  1, 2, 3          mute or unmute a voice\n"
    "  q                quit\n"
    "\n"
    "  --song N     the subsong, counted from 1 (default: the file's start song)\n"
    "  --seconds T  stop after T (S, M:SS or H:MM:SS, at most 24:00:00); without a\n"
    "               terminal it plays 10 s unless told\n"
    "  --mute V,V   starts with these voices (1, 2, 3) muted\n"
    "  --solo V,V   starts with every other voice muted\n"
    "  --cpu C      the 6510 that runs the tune: zirpel (the player's own, default)\n"
    "               or nmos (an accurate NMOS 6510)\n"
    "  --pacing P   how the speed field paces the play routine: zirpel (the\n"
    "               player's own, default: speed byte 1 means 100 calls a second)\n"
    "               or psid (bit by bit, as the PSID format defines it)\n";

const char* const kLengthUsage =
    "Usage: zirpel-cli length FILE... [--song N | --all-songs] [--format md5]\n"
    "                         [--songlengths FILE] [--cpu C] [--pacing P]\n"
    "\n"
    "Tells per subsong how long it lasts: from the song-length database when it\n"
    "lists the tune, otherwise from a scan of the tune (its loop start and\n"
    "period, or where it ends), and says where the length came from.\n"
    "\n"
    "  --song N            one subsong, counted from 1 (default: the start song)\n"
    "  --all-songs         every subsong\n"
    "  --format md5        print entries in the song-length database's format\n"
    "  --songlengths FILE  the database (default: DOCUMENTS/Songlengths.md5 in a\n"
    "                      folder above the tune)\n"
    "  --cpu C             the 6510 that runs the scan: zirpel (default) or nmos\n"
    "  --pacing P          how the speed field paces the play routine: zirpel\n"
    "                      (default) or psid (as the PSID format defines it)\n"
    "\n"
    "render and play use these lengths: see their help.\n";

std::optional<std::int64_t> parse_count(const std::string& text, std::int64_t min,
                                        std::int64_t max) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || value < min || value > max) return std::nullopt;
    return value;
}

// "1,3" -> bits 0 and 2.
std::optional<std::uint8_t> parse_voices(const std::string& text) {
    std::uint8_t mask = 0;
    std::size_t at = 0;
    while (true) {
        const std::size_t comma = text.find(',', at);
        const std::string item = text.substr(at, comma == std::string::npos ? comma : comma - at);
        if (item != "1" && item != "2" && item != "3") return std::nullopt;
        mask = static_cast<std::uint8_t>(mask | 1 << (item[0] - '1'));
        if (comma == std::string::npos) return mask;
        at = comma + 1;
    }
}

std::optional<Verb> verb_named(const std::string& name) {
    if (name == "info") return Verb::Info;
    if (name == "render") return Verb::Render;
    if (name == "dump") return Verb::Dump;
    if (name == "play") return Verb::Play;
    if (name == "length") return Verb::Length;
    return std::nullopt;
}

bool is_help(const std::string& a) {
    return a == "--help" || a == "-h";
}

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

// The options that choose how the engine runs the tune, at args[i]: --cpu
// for every command, --pacing for all but dump. Returns as
// parse_length_option() does.
int parse_engine_option(Options& o, const std::vector<std::string>& args, std::size_t& i,
                        std::string& error) {
    const std::string& a = args[i];
    // A dump lists the routine calls one after the other, whenever they fall.
    if (a != "--cpu" && (a != "--pacing" || o.verb == Verb::Dump)) return 0;
    const bool cpu = a == "--cpu";
    const char* const choices = cpu ? "zirpel or nmos" : "zirpel or psid";
    if (i + 1 >= args.size()) {
        error = a + " needs " + choices;
        return -1;
    }
    const std::string& v = args[++i];
    if (cpu && (v == "zirpel" || v == "nmos")) {
        o.settings.cpu = v == "nmos" ? CpuKind::Nmos : CpuKind::Zirpel;
    } else if (const auto pacing = pacing_named(v); !cpu && pacing) {
        o.settings.pacing = *pacing;
    } else {
        error = a + " takes " + choices + ", not '" + v + "'";
        return -1;
    }
    return 1;
}

// `zirpel-cli length ...`; args[0] is "length".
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
            r.options.files.push_back(a);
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
    if (r.options.files.empty()) return fail("'length' needs at least one FILE");
    if (l.all_songs && r.options.song) return fail("--song and --all-songs exclude each other");
    r.options.file = r.options.files.front();
    r.ok = true;
    return r;
}

// The length options of the other commands at args[i]: 0 when args[i] is
// none of them, 1 when taken (i moved past its value), -1 for a usage error
// (error set).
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

}  // namespace

const char* usage_text(std::optional<Verb> verb) {
    if (!verb) return kUsage;
    switch (*verb) {
        case Verb::Info: return kInfoUsage;
        case Verb::Render: return kRenderUsage;
        case Verb::Dump: return kDumpUsage;
        case Verb::Play: return kPlayUsage;
        case Verb::Length: return kLengthUsage;
        default: return kUsage;
    }
}

ParseResult parse_options(const std::vector<std::string>& args) {
    ParseResult r;
    auto fail = [&r](std::string message) {
        r.error = std::move(message);
        return r;
    };
    if (args.empty()) return fail("no command given");
    const std::string& verb = args[0];
    Options& o = r.options;
    if (is_help(verb) || verb == "help") {
        o.verb = Verb::Help;
        if (verb == "help" && args.size() == 2) {
            o.help_for = verb_named(args[1]);
            if (!o.help_for) return fail("unknown command '" + args[1] + "'");
        } else if (args.size() != 1) {
            return fail("'" + verb + "' takes no arguments");
        }
        r.ok = true;
        return r;
    }
    if (verb == "--version") {
        o.verb = Verb::Version;
        if (args.size() != 1) return fail("'" + verb + "' takes no arguments");
        r.ok = true;
        return r;
    }
    const std::optional<Verb> named = verb_named(verb);
    if (!named) return fail("unknown command '" + verb + "'");
    o.verb = *named;
    // `zirpel-cli render --help` and `zirpel-cli render FILE --help` alike;
    // after "--" the word is a file name.
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        if (is_help(args[i])) {
            o.help_for = o.verb;
            o.verb = Verb::Help;
            r.ok = true;
            return r;
        }
    }
    if (o.verb == Verb::Length) return parse_length_command(args);

    const bool takes_song = o.verb != Verb::Info;
    const bool takes_seconds = o.verb == Verb::Render || o.verb == Verb::Play;
    const bool takes_voices = o.verb == Verb::Render || o.verb == Verb::Play;
    const bool render = o.verb == Verb::Render;
    std::optional<std::string> seconds_text, fade_text;
    bool mute_given = false, solo_given = false;
    std::uint8_t solo = 0;
    bool end_of_options = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string* {
            return i + 1 < args.size() ? &args[++i] : nullptr;
        };
        if (end_of_options || a == "-" || a.empty() || a[0] != '-') {
            if (o.verb == Verb::Info || render) {
                if (o.files.empty()) o.file = a;
                o.files.push_back(a);
            } else if (o.file.empty() && o.files.empty()) {
                o.file = a;
                o.files.push_back(a);
            } else {
                return fail("more than one file given");
            }
        } else if (a == "--") {
            end_of_options = true;
        } else if (const int taken = parse_length_option(o, args, i, r.error); taken != 0) {
            if (taken < 0) return r;
        } else if (a == "--song" && takes_song) {
            const std::string* v = value();
            if (v == nullptr) return fail("--song needs a number");
            const auto n = parse_count(*v, 1, 256);
            if (!n) return fail("--song takes a subsong number from 1 to 256, not '" + *v + "'");
            o.song = static_cast<int>(*n);
        } else if (a == "--seconds" && takes_seconds) {
            const std::string* v = value();
            if (v == nullptr) return fail("--seconds needs a time");
            seconds_text = *v;
            o.seconds_given = true;
        } else if (a == "--fade" && render) {
            const std::string* v = value();
            if (v == nullptr) return fail("--fade needs a time");
            fade_text = *v;
        } else if (a == "--frames" && o.verb == Verb::Dump) {
            const std::string* v = value();
            if (v == nullptr) return fail("--frames needs a number");
            const auto n = parse_count(*v, 0, 100'000'000);
            if (!n) {
                return fail("--frames takes a whole number from 0 to 100000000, not '" + *v + "'");
            }
            o.frames = *n;
        } else if (const int taken = parse_engine_option(o, args, i, r.error); taken != 0) {
            if (taken < 0) return r;
        } else if ((a == "--mute" || a == "--solo") && takes_voices) {
            const std::string* v = value();
            if (v == nullptr) return fail(a + " needs voices, such as 1 or 1,3");
            const auto mask = parse_voices(*v);
            if (!mask) return fail(a + " takes voices 1, 2 and 3, such as 1,3, not '" + *v + "'");
            if (a == "--mute") {
                o.settings.muted |= *mask;
                mute_given = true;
            } else {
                solo |= *mask;
                solo_given = true;
            }
        } else if (a == "-o" && render) {
            // "--" ends the options, as the search for --help above took it.
            const std::string* v = value();
            if (v == nullptr || v->empty() || *v == "--")
                return fail("-o needs a file name, or - for standard output");
            o.output = *v;
        } else if (a == "--jobs" && render) {
            const std::string* v = value();
            if (v == nullptr) return fail("--jobs needs a number");
            const auto n = parse_count(*v, 1, 1024);
            if (!n) {
                return fail("--jobs takes a number of threads from 1 to 1024, not '" + *v + "'");
            }
            o.jobs = static_cast<int>(*n);
        } else if (a == "--stems" && render) {
            o.stems = true;
        } else if (a == "--tags" && render) {
            o.tags = true;
        } else if (a == "--force" && render) {
            o.force = true;
        } else if (a == "--json" && o.verb == Verb::Info) {
            o.json = true;
        } else {
            return fail("unknown option '" + a + "' for '" + verb + "'");
        }
    }
    if (o.files.empty()) return fail("'" + verb + "' needs a FILE");
    if (mute_given && solo_given) return fail("--mute and --solo do not go together");
    if (solo_given) o.settings.muted = static_cast<std::uint8_t>(~solo & 7);

    const bool flac = render && format_of_name(o.output) == AudioFormat::Flac;
    if (seconds_text) {
        const bool wav = render && !flac;
        const Result<std::int64_t> d =
            wav ? parse_duration(*seconds_text, kWavLimitMicros, "a WAV file holds at most 4 GiB")
                : parse_duration(*seconds_text, kDayMicros, "a day");
        if (!d) return fail("--seconds " + d.error());
        o.micros = *d;
    }
    if (fade_text) {
        const Result<std::int64_t> d =
            parse_duration(*fade_text, o.micros, "the render's length", true);
        if (!d) return fail("--fade " + d.error());
        o.fade_micros = *d;
    }
    if (o.stems && o.output == "-") {
        return fail("--stems writes files: it does not go with -o -");
    }
    if (render && o.files.size() > 1) {
        // Several files render into a folder, the current one by default.
        if (o.stems || o.tags || o.output == "-" || flac) {
            return fail(
                "--stems, --tags, -o - and FLAC take one file: several files render to "
                "FOLDER/NAME-SONG.wav");
        }
        if (o.output.empty()) o.output = ".";
    }
    if (render) {
        std::error_code ec;
        o.batch = o.files.size() > 1 ||
                  (!o.output.empty() && std::filesystem::is_directory(o.output, ec));
    }
    r.ok = true;
    return r;
}

}  // namespace zirpel::cli

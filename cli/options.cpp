#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <iterator>

#include "cli/duration.h"

namespace zirpel::cli {

namespace {

constexpr unsigned kInfo = command_bit(Verb::Info);
constexpr unsigned kRender = command_bit(Verb::Render);
constexpr unsigned kDump = command_bit(Verb::Dump);
constexpr unsigned kPlay = command_bit(Verb::Play);
constexpr unsigned kLength = command_bit(Verb::Length);
constexpr unsigned kEvery = kInfo | kRender | kDump | kPlay | kLength;

TimeLimit seconds_limit(const Options& o) {
    if (o.verb == Verb::Render && o.format == AudioFormat::Wav) {
        return {kWavLimitMicros, "a WAV file holds at most 4 GiB"};
    }
    return {kDayMicros, "a day"};
}

// Every option, once. The times come in the order they are read: --fade's
// limit is the --seconds before it.
constexpr OptionRow kOptions[] = {
    {.name = "-o",
     .kind = ValueKind::Name,
     .value = "OUT",
     .commands = kRender,
     .help = "OUT.wav a WAV file, OUT.flac a FLAC file (lossless, with the title, author, "
             "released and subsong as Vorbis comments), - a WAV stream on standard output (not "
             "a terminal); with several files, the folder they go to. A file named here is "
             "replaced; a symbolic link is followed to the file it names; a device or a FIFO "
             "(/dev/null, /dev/stdout, a pipe's name) is written to as it is. The tune itself is "
             "refused, and so is a folder named like a file (x.flac).",
     .details = "Any other name is written as WAV. Files are written beside the target under a "
                "temporary name and renamed into place once complete, so a failed render leaves "
                "nothing behind. What is not a regular file is written to directly, as -o - "
                "writes standard output; a terminal is refused. A FLAC stream that cannot seek "
                "back to its start keeps the sample count in its header but goes without the "
                "samples' MD5.",
     .set = [](Options& o, const OptionValue& v) { o.output = v.text; },
     .what = "a file name, or - for standard output"},
    {.name = "--song",
     .kind = ValueKind::Count,
     .value = "N",
     .commands = kRender | kDump | kPlay | kLength,
     .help = "the subsong, counted from 1 (default: the file's start song)",
     .set = [](Options& o, const OptionValue& v) { o.song = static_cast<int>(v.number); },
     .what = "a subsong number",
     .min = 1,
     .max = 256},
    {.name = "--seconds",
     .kind = ValueKind::Time,
     .value = "T|length",
     .commands = kRender | kPlay,
     .help = "how long, 10 s by default; T is S, M:SS or H:MM:SS with an optional fraction "
             "(90, 1:30, 0:01:30.5); 'length' takes the subsong's length. A render is whole "
             "{block} blocks, at most {wav_limit} for WAV (a WAV file holds at most 4 GiB) and "
             "{day} for FLAC; a play is at most {day}.",
     .details = "The fraction has up to six digits. Without a terminal, play plays for 10 s "
                "unless told otherwise.",
     .set =
         [](Options& o, const OptionValue& v) {
             o.seconds_given = true;
             o.length.seconds_from_length = v.word;
             // With the length, what --fade may take; the render's own
             // length comes with the tune.
             o.micros = v.word ? kDayMicros : v.number;
         },
     .word = "length",
     .limit = seconds_limit},
    {.name = "--fade",
     .kind = ValueKind::Time,
     .value = "T",
     .commands = kRender,
     .help = "the last T fade out to silence along a smooth curve; the samples before are "
             "unchanged (at most the render's length)",
     .set = [](Options& o, const OptionValue& v) { o.fade_micros = v.number; },
     .zero = true,
     .limit =
         [](const Options& o) {
             return TimeLimit{o.micros, "the render's length"};
         }},
    {.name = "--mute",
     .kind = ValueKind::Voices,
     .value = "V,V",
     .commands = kRender | kPlay,
     .help = "leaves voices (1, 2, 3) out of the mix; they still run, and still drive the hard "
             "sync and ring modulation of the others",
     .set =
         [](Options& o, const OptionValue& v) {
             o.settings.muted = static_cast<std::uint8_t>(o.settings.muted | v.number);
         }},
    {.name = "--solo",
     .kind = ValueKind::Voices,
     .value = "V,V",
     .commands = kRender | kPlay,
     .help = "leaves every other voice out of the mix",
     .set = [](Options& o,
               const OptionValue& v) { o.solo = static_cast<std::uint8_t>(o.solo | v.number); }},
    {.name = "--stems",
     .commands = kRender,
     .help = "also writes each voice alone beside the mix, in the same pass: OUT-voice1.wav, "
             "OUT-voice2.wav and OUT-voice3.wav (or .flac); for several files "
             "FOLDER/NAME-SONG-voice1.wav and so on",
     .set = [](Options& o, const OptionValue&) { o.stems = true; }},
    {.name = "--tags",
     .commands = kRender,
     .help = "puts the title, author, released line and subsong into WAV files too, as a "
             "LIST/INFO chunk (INAM, IART, ICOP, ITRK); FLAC files always carry them",
     .details = "Without it a WAV file holds only the samples, byte for byte as earlier versions "
                "wrote them.",
     .set = [](Options& o, const OptionValue&) { o.tags = true; }},
    {.name = "--force",
     .commands = kRender,
     .help = "replaces files whose names zirpel-cli chose itself: NAME.wav, the stems, and "
             "with several files FOLDER/NAME-SONG.wav; without it each is kept and its render "
             "refused",
     .set = [](Options& o, const OptionValue&) { o.force = true; }},
    {.name = "--format",
     .kind = ValueKind::Choice,
     .value = "wav|flac",
     .commands = kRender,
     .help = "the format of the files whose names zirpel-cli makes up: NAME.wav or NAME.flac, "
             "FOLDER/NAME-SONG.wav or .flac for several files (default wav); a file -o names "
             "has the format of its extension, which must agree",
     .set =
         [](Options& o, const OptionValue& v) {
             o.format = v.number == 1 ? AudioFormat::Flac : AudioFormat::Wav;
             o.format_given = true;
         }},
    {.name = "--jobs",
     .kind = ValueKind::Count,
     .value = "N",
     .commands = kRender,
     .help = "with several files, how many are rendered at once (default: one per core)",
     .set = [](Options& o, const OptionValue& v) { o.jobs = static_cast<int>(v.number); },
     .what = "a number of threads",
     .min = 1,
     .max = 1024},
    {.name = "--loops",
     .kind = ValueKind::Count,
     .value = "N",
     .commands = kRender | kPlay,
     .help = "the loop's start and N passes of it (play: each subsong's, 1 by default, as its "
             "length is)",
     .set =
         [](Options& o, const OptionValue& v) {
             o.length.loops = static_cast<int>(v.number);
             o.micros = kDayMicros;  // what --fade may take
         },
     .what = "a number of passes",
     .min = 1,
     .max = 1000},
    {.name = "--start",
     .kind = ValueKind::Time,
     .value = "T",
     .commands = kRender,
     .help = "begins T into the subsong, with the samples a render from the start has there",
     .set = [](Options& o, const OptionValue& v) { o.length.start_micros = v.number; },
     .zero = true,
     .limit =
         [](const Options&) {
             return TimeLimit{kDayMicros, "a day"};
         }},
    {.name = "--json",
     .commands = kInfo,
     .help = "one JSON object per file and line: the header's fields, the values the player "
             "uses, the pacing and the notes; a file that cannot be read gives "
             "{\"file\": ..., \"error\": ...}",
     .set = [](Options& o, const OptionValue&) { o.json = true; }},
    {.name = "--frames",
     .kind = ValueKind::Count,
     .value = "F",
     .commands = kDump,
     .help = "play calls to run (default 1500)",
     .set = [](Options& o, const OptionValue& v) { o.frames = v.number; },
     .what = "a whole number",
     .min = 0,
     .max = 100'000'000},
    {.name = "--all-songs",
     .commands = kLength | kPlay,
     .help = "every subsong (play: of each file in turn, from the first; without it each "
             "file's start song, or --song's)",
     .set = [](Options& o, const OptionValue&) { o.length.all_songs = true; }},
    {.name = "--shuffle",
     .commands = kPlay,
     .help = "plays the list (the files, or with --all-songs their subsongs) in a random order",
     .set = [](Options& o, const OptionValue&) { o.shuffle = true; }},
    {.name = "--seed",
     .kind = ValueKind::Count,
     .value = "N",
     .commands = kPlay,
     .help = "the random order of --shuffle: the same N gives the same order",
     .set = [](Options& o, const OptionValue& v) { o.seed = static_cast<std::uint64_t>(v.number); },
     .what = "a whole number",
     .min = 0,
     .max = 1'000'000'000'000},
    {.name = "--repeat",
     .commands = kPlay,
     .help = "starts the list again once it has ended",
     .set = [](Options& o, const OptionValue&) { o.repeat = true; }},
    {.name = "--format",
     .kind = ValueKind::Choice,
     .value = "md5",
     .commands = kLength,
     .help = "prints the entries in the song-length database's own format instead, so that "
             "tunes the database lacks can be timed",
     .set = [](Options& o, const OptionValue&) { o.length.format_md5 = true; }},
    {.name = "--songlengths",
     .kind = ValueKind::Name,
     .value = "FILE",
     .commands = kInfo | kRender | kPlay | kLength,
     .help = "the song-length database (default: DOCUMENTS/Songlengths.md5, or "
             "Songlengths.txt, in a folder above the tune)",
     .set = [](Options& o, const OptionValue& v) { o.length.songlengths = v.text; },
     .what = "a file name"},
    {.name = "--scan-budget",
     .kind = ValueKind::Count,
     .value = "M",
     .commands = kInfo | kRender | kPlay | kLength,
     .help = "the most work a length scan may do, in millions of emulated 6510 cycles (info "
             "{quick_scan}, the others {scan}; 0: no bound); a scan that spends it finds no "
             "length: 'none: the scan ran out of time'",
     .details = "The work is counted in the tune's own cycles, not in seconds, so a scan gives "
                "the same answer on every machine; a machine of today runs about 1,500 million "
                "of them a second.",
     .set = [](Options& o, const OptionValue& v) { o.length.scan_budget = v.number * 1'000'000; },
     .what = "millions of cycles",
     .min = 0,
     .max = 1'000'000'000},
    {.name = "--mode",
     .kind = ValueKind::Choice,
     .value = "zirpel|c64",
     .commands = kEvery,
     .help = "how the tune is played as a whole: zirpel (the player's own way in every setting, "
             "default) or c64 (as a C64 plays it: the NMOS 6510, the PSID format's pacing, the "
             "SID chip the tune names, every SID it names, the C64's start-up state, the tune's "
             "clock)",
     .details = "--cpu, --pacing, --sid and --clock set their one setting over the mode, "
                "wherever they stand on the command line. With c64 a tune whose header names a "
                "second or third SID plays each as a chip of its own, in stereo: two SIDs the "
                "first left and the second right, three the first left, the second in both and "
                "the third right.",
     .set =
         [](Options& o, const OptionValue& v) {
             o.mode = v.number == 1 ? PlayMode::C64 : PlayMode::Zirpel;
         }},
    {.name = "--cpu",
     .kind = ValueKind::Choice,
     .value = "zirpel|nmos",
     .commands = kEvery,
     .help = "the 6510 that runs the tune: zirpel (the player's own, default) or nmos (an "
             "accurate NMOS 6510, undocumented opcodes included)",
     .details = "The player's own 6510 has no decimal mode and skips undocumented opcodes as "
                "free one-byte operations; the NMOS 6510 runs all 256 opcodes with their cycle "
                "counts, decimal mode, the chip's stack and return addresses, and a JAM opcode "
                "ends the routine call. On the player's own, info notes a tune whose init or "
                "first play calls run undocumented opcodes; dump names the processor in its "
                "header line. A tune on the C64 machine always runs on the NMOS 6510.",
     .set =
         [](Options& o, const OptionValue& v) {
             o.settings.cpu = v.number == 1 ? CpuKind::Nmos : CpuKind::Zirpel;
             o.given_alone |= kCpuGiven;
         }},
    {.name = "--c64-startup",
     .commands = kEvery,
     .help = "starts a tune played by routine calls from the state a C64 is in when a program "
             "starts: zero page and pages 2 and 3 as the KERNAL and BASIC leave them, the SID's "
             "volume at 15",
     .details = "Among it $00/$01 hold $2F/$37, $02A6 says the clock (1 PAL, 0 NTSC), and the "
                "RAM vectors at $0314-$0319 point at the system ROM's interrupt handlers. With "
                "--cpu nmos the tune's reads of the CIAs, the VIC-II and the SID also ask the "
                "chips: CIA 1's timer A runs from the init call on, at 60 Hz, and the raster "
                "counts at the clock. Without it the tune finds only its own bytes in RAM, the "
                "rest 0, as the player always gave it. A tune on the C64 machine always starts "
                "so.",
     .set =
         [](Options& o, const OptionValue&) {
             o.settings.c64_startup = true;
             o.given_alone |= kStartupGiven;
         }},
    {.name = "--sid",
     .kind = ValueKind::Choice,
     .value = "zirpel|6581|8580|tune",
     .commands = kInfo | kRender | kPlay | kLength,
     .help = "what turns the register writes into sound: zirpel (the player's own synthesiser, "
             "default), 6581 or 8580 (the SID chip model as that chip), or tune (the chip "
             "model the tune's header names; a 6581 where it names none or both)",
     .details = "The chip model is clocked at the machine's clock and hears each register write "
                "at its cycle: its envelopes with their rate and exponential counters, combined "
                "waveforms, the noise register's write-back, each model's filter, the 6581's DC "
                "level through which volume-register samples sound, and the C64 board's "
                "filters, resampled to 44,100 Hz. info says which plays. With card output the "
                "card plays, whatever this says.",
     .set =
         [](Options& o, const OptionValue& v) {
             constexpr SidChoice kChoices[] = {SidChoice::Zirpel, SidChoice::Mos6581,
                                               SidChoice::Mos8580, SidChoice::Tune};
             o.settings.sid = kChoices[v.number];
             o.given_alone |= kSidGiven;
         }},
    {.name = "--clock",
     .kind = ValueKind::Choice,
     .value = "pal|ntsc|tune",
     .commands = kEvery,
     .help = "the machine's clock: pal (985,248 Hz, 312 raster lines of 63 cycles; default), "
             "ntsc (1,022,727 Hz, 263 lines of 65 cycles) or tune (the clock the tune's header "
             "names: NTSC where it names NTSC alone, PAL where it names PAL, both or none)",
     .details = "The clock sets the C64 machine's raster and frame, the rate its CIA timers "
                "count at, the start-up state ($02A6 is 1 on PAL and 0 on NTSC, and CIA 1's 60 Hz "
                "latch), the SID chip model's clock, and with --pacing psid the play calls of a "
                "subsong the vertical blank paces (once a frame: 50.12 a second on PAL, 59.83 on "
                "NTSC) and the CIA timer's cycles. dump gives one line per frame of the clock on "
                "the C64 machine "
                "(19,656 cycles on PAL, 17,095 on NTSC). The player's own pacing and synthesiser "
                "keep their own rates. info says which clock plays and why.",
     .set =
         [](Options& o, const OptionValue& v) {
             constexpr ClockChoice kChoices[] = {ClockChoice::Pal, ClockChoice::Ntsc,
                                                 ClockChoice::Tune};
             o.settings.clock = kChoices[v.number];
             o.given_alone |= kClockGiven;
         }},
    // A dump lists the routine calls one after the other, whenever they fall.
    {.name = "--pacing",
     .kind = ValueKind::Choice,
     .value = "zirpel|psid",
     .commands = kInfo | kRender | kPlay | kLength,
     .help = "how the speed field paces the play routine: zirpel (the player's own, default: "
             "speed byte 1 means 100 calls a second) or psid (bit by bit, as the PSID format "
             "defines it: a set bit means the CIA timer)",
     .details = "With zirpel, speed byte 0 is 50 calls a second, speed byte 1 is 100 and any "
                "other speed byte is read bit by bit; with psid, bit min(subsong, 31) of the "
                "whole field times the subsong by the CIA 1 timer when set (60 calls a second "
                "unless the init call sets the timer) and once a frame of the VIC-II when "
                "clear (50.12 calls a second on PAL, 59.83 on NTSC). With zirpel, info notes "
                "a tune that the PSID format paces otherwise.",
     .set =
         [](Options& o, const OptionValue& v) {
             o.settings.pacing = v.number == 1 ? Pacing::Psid : Pacing::Zirpel;
             o.given_alone |= kPacingGiven;
         }},
    {.name = "--no-config",
     .commands = kEvery,
     .help = "the settings file is not read: every setting the options leave is the default",
     .details = "Without it the settings file (see FILES) gives the defaults of --cpu and "
                "--pacing, and the options given still win.",
     .set = [](Options& o, const OptionValue&) { o.no_config = true; }},
};

constexpr KeyRow kPlayKeys[] = {
    {"space", "pause and resume"},         {"n, right arrow", "next subsong"},
    {"p, left arrow", "previous subsong"}, {", and .", "seek 10 s back and forward"},
    {"1, 2, 3", "mute or unmute a voice"}, {"q", "quit"},
};

constexpr CommandRow kCommands[] = {
    {.verb = Verb::Info,
     .name = "info",
     .several_files = true,
     .no_file = "needs a FILE",
     .summary = "what the file holds and how the player will treat it",
     .description = "Shows each file's header (format, title, author, released, addresses, "
                    "subsongs, speed field, data), how often the play routine is called, the "
                    "start song's length, and notes where the player treats the file "
                    "differently from what it asks. Every file is shown; the exit code is 1 "
                    "when any of them could not be read."},
    {.verb = Verb::Render,
     .name = "render",
     .several_files = true,
     .no_file = "needs a FILE",
     .summary = "the tune as a WAV or FLAC file ({rate} Hz, mono, 16-bit)",
     .description = "Writes the tune as {rate} Hz, 16-bit mono samples, the same on every "
                    "run: to a WAV or FLAC file, or as a WAV stream on standard output. Without "
                    "-o it writes NAME.wav in the current folder (NAME-N.wav with --song N), "
                    "NAME being the tune's file name without its extension; an existing file of "
                    "that name is kept unless --force.",
     .closing = "Several files, or one and -o naming a folder, each go to "
                "FOLDER/NAME-SONG.wav (.flac with --format flac), the current folder unless -o "
                "names one, on a pool of threads. Every option applies to each file, with the "
                "file's own length, and its outputs have the bytes a render of that file alone "
                "writes; a file that is refused is told on a line of its own and the others go "
                "on. -o - takes one file."},
    {.verb = Verb::Dump,
     .name = "dump",
     .several_files = false,
     .no_file = "needs a FILE",
     .summary = "one line per routine call: K CYCLES REGS",
     .description = "Prints one line per routine call, K CYCLES REGS: K = 0 for the init call "
                    "and 1..F for the play calls, the cycles the call took, and SID registers "
                    "0 to 24 as 50 hex digits. A tune on the C64 machine gives one line per frame "
                    "of the clock (19,656 cycles on PAL, 17,095 on NTSC), taken at raster line 0, "
                    "with the cycles the tune ran outside its idle loop."},
    {.verb = Verb::Play,
     .name = "play",
     .several_files = true,
     .no_file = "needs a FILE",
     .summary = "plays through the sound device",
     .description = "Plays the files in turn through the sound device: each file's start song "
                    "(or --song's, or with --all-songs every subsong) to its length (the "
                    "database's, or the computed loop or end, --loops N passes of a loop), or "
                    "for --seconds T, then the next; it ends after the last. A subsong with no "
                    "known length plays until a key moves on. On a terminal one status line "
                    "shows the title, the author, the subsong, the position and the length, the "
                    "CPU load, the muted voices and a tip where another setting plays the tune "
                    "as it asks, cut to the terminal's width, and these keys work (n and p go "
                    "on to the next or previous file past the last or first subsong); without "
                    "a terminal each subsong gets 10 s unless --seconds says otherwise, and one "
                    "line on standard output as it starts.",
     .keys = kPlayKeys},
    {.verb = Verb::Length,
     .name = "length",
     .several_files = true,
     .no_file = "needs at least one FILE",
     .summary = "per subsong the length, its loop or ending, and where it comes from",
     .description = "Tells per subsong how long it lasts: from the song-length database when it "
                    "lists the tune, otherwise from a scan of the tune (its loop's start and "
                    "period, or where it ends), and says where the length came from (database, "
                    "loop, end, none).",
     .closing = "render and play take these lengths: see their help."},
    {.verb = Verb::Config,
     .name = "config",
     .takes_files = false,
     .summary = "where the settings file is and what it holds",
     .description = "Shows where the settings file is (and whether it is there yet) and each "
                    "setting it keeps, as key=value, marked (default) where the file does not "
                    "set it. The dialog writes the file when a setting is switched in its window "
                    "menu; the other commands take their defaults from it, and their options "
                    "still win. Keys the file holds that zirpel-cli does not know, and values it "
                    "cannot read, are named in one line on standard error and ignored."},
};

bool is_help(const std::string& a) {
    return a == "--help" || a == "-h";
}

const OptionRow* option_named(const std::string& name, Verb verb) {
    for (const OptionRow& row : kOptions) {
        if (name == row.name && (row.commands & command_bit(verb)) != 0) return &row;
    }
    return nullptr;
}

// The words of a Choice: "zirpel|nmos" -> {"zirpel", "nmos"}.
std::vector<std::string> choices_of(const OptionRow& row) {
    std::vector<std::string> words(1);
    for (const char* c = row.value; *c != '\0'; ++c) {
        if (*c == '|') {
            words.emplace_back();
        } else {
            words.back() += *c;
        }
    }
    return words;
}

// "zirpel or nmos".
std::string choice_list(const OptionRow& row) {
    const std::vector<std::string> words = choices_of(row);
    std::string list;
    for (std::size_t i = 0; i < words.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    }
    return list;
}

// What an option needs when its value is missing.
std::string needs(const OptionRow& row) {
    switch (row.kind) {
        case ValueKind::Count: return "a number";
        case ValueKind::Time: return "a time";
        case ValueKind::Voices: return "voices, such as 1 or 1,3";
        case ValueKind::Name: return row.what;
        case ValueKind::Choice: return choice_list(row);
        case ValueKind::None: break;
    }
    return "nothing";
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

// The value of any kind but a time; the reason reads after the option's
// name.
Result<OptionValue> read_value(const OptionRow& row, const std::string& text) {
    OptionValue v;
    switch (row.kind) {
        case ValueKind::Count: {
            const char* end = text.data() + text.size();
            const auto [ptr, ec] = std::from_chars(text.data(), end, v.number);
            if (ec != std::errc{} || ptr != end || v.number < row.min || v.number > row.max) {
                return Failure{"takes " + std::string(row.what) + " from " +
                               std::to_string(row.min) + " to " + std::to_string(row.max) +
                               ", not '" + text + "'"};
            }
            return v;
        }
        case ValueKind::Voices: {
            const std::optional<std::uint8_t> mask = parse_voices(text);
            if (!mask) return Failure{"takes voices 1, 2 and 3, such as 1,3, not '" + text + "'"};
            v.number = *mask;
            return v;
        }
        case ValueKind::Name:
            if (text.empty()) return Failure{"needs " + needs(row)};
            v.text = text;
            return v;
        case ValueKind::Choice: {
            const std::vector<std::string> words = choices_of(row);
            for (std::size_t i = 0; i < words.size(); ++i) {
                if (text == words[i]) {
                    v.number = static_cast<std::int64_t>(i);
                    return v;
                }
            }
            if (words.size() == 1)
                return Failure{"knows only '" + words[0] + "', not '" + text + "'"};
            return Failure{"takes " + choice_list(row) + ", not '" + text + "'"};
        }
        case ValueKind::Time:
        case ValueKind::None: break;
    }
    return v;
}

Result<OptionValue> read_time(const OptionRow& row, const std::string& text,
                              const Options& options) {
    OptionValue v;
    if (row.word != nullptr && text == row.word) {
        v.word = true;
        return v;
    }
    const TimeLimit limit = row.limit(options);
    Result<std::int64_t> micros = parse_duration(text, limit.micros, limit.why, row.zero);
    if (!micros) return Failure{micros.error()};
    v.number = *micros;
    return v;
}

// Help, "help COMMAND" and --version; none for a command.
std::optional<Result<Options>> parse_without_command(const std::vector<std::string>& args) {
    const std::string& first = args[0];
    Options o;
    if (is_help(first) || first == "help") {
        o.verb = Verb::Help;
        if (first == "help" && args.size() == 2 && is_help(args[1])) {
            // `help --help`: the overview, which tells how help is asked for.
        } else if (first == "help" && args.size() == 2) {
            const CommandRow* command = command_named(args[1]);
            if (command == nullptr) return Failure{"unknown command '" + args[1] + "'"};
            o.help_for = command->verb;
        } else if (args.size() != 1) {
            return Failure{"'" + first + "' takes no arguments"};
        }
        return o;
    }
    if (first == "--version") {
        o.verb = Verb::Version;
        if (args.size() != 1) return Failure{"'" + first + "' takes no arguments"};
        return o;
    }
    return std::nullopt;
}

// The settings of --mode, with those the command line gives with their own
// options over it, whatever their order.
EngineSettings mode_over_given(const Options& o) {
    EngineSettings s = settings_in_mode(o.settings, *o.mode);
    if (o.given_alone & kCpuGiven) s.cpu = o.settings.cpu;
    if (o.given_alone & kPacingGiven) s.pacing = o.settings.pacing;
    if (o.given_alone & kSidGiven) s.sid = o.settings.sid;
    if (o.given_alone & kStartupGiven) s.c64_startup = o.settings.c64_startup;
    if (o.given_alone & kClockGiven) s.clock = o.settings.clock;
    return s;
}

// What -o names and the format of the files render names itself.
void settle_output(Options& o) {
    std::error_code ec;
    o.batch =
        o.files.size() > 1 || (!o.output.empty() && std::filesystem::is_directory(o.output, ec));
    if (o.batch) {
        // Several files render into a folder, the current one by default.
        if (o.output.empty()) o.output = ".";
    } else if (!o.output.empty() && !o.format_given) {
        // "-" is a WAV stream.
        o.format = o.output == "-" ? AudioFormat::Wav : format_of_name(o.output);
    }
}

// Whether a name ends in .wav or .flac (any case): a file's name, not a
// folder's.
bool audio_file_name(const std::string& name) {
    std::string end = name.substr(name.size() < 5 ? 0 : name.size() - 5);
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".flac" || end.ends_with(".wav");
}

// What the options say together about a render.
Result<void> check_render(const Options& o) {
    std::error_code ec;
    if (!o.output.empty() && audio_file_name(o.output) &&
        std::filesystem::is_directory(o.output, ec)) {
        return Failure{"-o " + o.output + " is a folder, not a " +
                       (format_of_name(o.output) == AudioFormat::Flac ? "FLAC" : "WAV") +
                       " file (-o " + o.output + "/ renders into it)"};
    }
    if (!o.batch && !o.output.empty() && o.output != "-") {
        // x.mp3 would get WAV bytes under a name that says otherwise. A
        // device or a FIFO is written as a stream whatever its name.
        std::string ext = std::filesystem::path(o.output).extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto type = std::filesystem::status(o.output, ec).type();
        const bool stream = type != std::filesystem::file_type::not_found &&
                            type != std::filesystem::file_type::regular;
        // The tune itself is refused as such when the render starts.
        const bool tune = std::any_of(o.files.begin(), o.files.end(), [&](const std::string& f) {
            std::error_code same;
            return std::filesystem::equivalent(o.output, f, same);
        });
        if (!ext.empty() && ext != ".wav" && ext != ".flac" && !stream && !tune) {
            return Failure{"-o " + o.output +
                           ": the formats are WAV (.wav) and FLAC (.flac), not " +
                           std::filesystem::path(o.output).extension().string()};
        }
    }
    if (o.stems && o.output == "-") {
        return Failure{"--stems writes files: it does not go with -o -"};
    }
    if (o.batch) {
        if (o.output == "-") {
            return Failure{"-o - takes one file: several files render to FOLDER/NAME-SONG.wav"};
        }
        if (format_of_name(o.output) == AudioFormat::Flac &&
            !std::filesystem::is_directory(o.output, ec)) {
            return Failure{"-o " + o.output +
                           " names one FLAC file: several files render to "
                           "FOLDER/NAME-SONG.flac with --format flac"};
        }
        return {};
    }
    if (o.format_given && !o.output.empty()) {
        const AudioFormat named = o.output == "-" ? AudioFormat::Wav : format_of_name(o.output);
        if (named != o.format) {
            return Failure{std::string("--format ") + format_word(o.format) +
                           " does not go with -o " + o.output + ", which " +
                           (o.output == "-"
                                ? "is a WAV stream"
                                : "names a " + std::string(format_word(named)) + " file")};
        }
    }
    return {};
}

}  // namespace

std::span<const OptionRow> option_table() {
    return kOptions;
}

std::span<const CommandRow> command_table() {
    return kCommands;
}

const CommandRow* command_named(const std::string& name) {
    for (const CommandRow& c : kCommands) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

const CommandRow& command_of(Verb verb) {
    for (const CommandRow& c : kCommands) {
        if (c.verb == verb) return c;
    }
    return kCommands[0];
}

Result<Options> parse_options(const std::vector<std::string>& args,
                              const EngineSettings& defaults) {
    if (args.empty()) return Failure{"no command given"};
    if (std::optional<Result<Options>> other = parse_without_command(args)) return *other;
    const std::string& name = args[0];
    const CommandRow* command = command_named(name);
    if (command == nullptr) return Failure{"unknown command '" + name + "'"};
    Options o;
    o.verb = command->verb;
    o.settings = defaults;
    // `zirpel-cli render --help` and `zirpel-cli render FILE --help` alike;
    // after "--" the word is a file name.
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        if (is_help(args[i])) {
            o.help_for = o.verb;
            o.verb = Verb::Help;
            return o;
        }
    }

    // The last value of each time, read once the rest is in.
    std::vector<std::optional<std::string>> times(std::size(kOptions));
    bool end_of_options = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (end_of_options || a == "-" || a.empty() || a[0] != '-') {
            if (!command->takes_files) return Failure{"'" + name + "' takes no FILE"};
            if (!command->several_files && !o.files.empty()) {
                return Failure{"more than one file given"};
            }
            o.files.push_back(a);
            continue;
        }
        if (a == "--") {
            end_of_options = true;
            continue;
        }
        const OptionRow* row = option_named(a, o.verb);
        if (row == nullptr) return Failure{"unknown option '" + a + "' for '" + name + "'"};
        if (row->kind == ValueKind::None) {
            row->set(o, {});
            continue;
        }
        // "--" ends the options wherever it stands, as the search for
        // --help above took it: it is no option's value.
        if (i + 1 >= args.size() || args[i + 1] == "--")
            return Failure{a + " needs " + needs(*row)};
        const std::string& text = args[++i];
        if (row->kind == ValueKind::Time) {
            times[static_cast<std::size_t>(row - kOptions)] = text;
            continue;
        }
        const Result<OptionValue> value = read_value(*row, text);
        if (!value) return Failure{a + " " + value.error()};
        row->set(o, *value);
    }
    if (o.mode) o.settings = mode_over_given(o);
    if (!command->takes_files) return o;
    if (o.files.empty()) return Failure{"'" + name + "' " + command->no_file};
    o.file = o.files.front();
    if (o.settings.muted != 0 && o.solo != 0)
        return Failure{"--mute and --solo do not go together"};
    if (o.solo != 0) o.settings.muted = static_cast<std::uint8_t>(~o.solo & 7);
    if (o.length.all_songs && o.song) return Failure{"--song and --all-songs exclude each other"};
    if (o.verb == Verb::Render) settle_output(o);
    for (std::size_t k = 0; k < times.size(); ++k) {
        if (!times[k]) continue;
        const OptionRow& row = kOptions[k];
        const Result<OptionValue> value = read_time(row, *times[k], o);
        if (!value) return Failure{std::string(row.name) + " " + value.error()};
        row.set(o, *value);
    }
    if (o.verb == Verb::Render) {
        if (Result<void> checked = check_render(o); !checked) return Failure{checked.error()};
    }
    return o;
}

}  // namespace zirpel::cli

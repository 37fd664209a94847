// zirpel-cli's argument parsing. The input is the argument list, NUL bytes
// between the arguments. A list the parser takes must give options within
// their ranges, and the same options again when written back as a plain
// command line; one it refuses must say why. Every argument that reads as a
// time must read back the same from the time as written for the user, and
// every help text must be there.
#include <string>
#include <vector>

#include "cli/duration.h"
#include "cli/help.h"
#include "cli/options.h"
#include "cpu/cpu.h"
#include "engine/pacing.h"
#include "fuzz/targets.h"

namespace zirpel::fuzz {

namespace {

using cli::Options;
using cli::Verb;

std::string voices(std::uint8_t mask) {
    std::string list;
    for (int v = 0; v < 3; ++v) {
        if ((mask >> v) & 1) list += (list.empty() ? "" : ",") + std::to_string(v + 1);
    }
    return list;
}

// The options as a plain command line: verb, options, -- FILES.
std::vector<std::string> command_line(const Options& o) {
    if (o.verb == Verb::Version) return {"--version"};
    if (o.verb == Verb::Help) {
        if (o.help_for) return {"help", cli::command_of(*o.help_for).name};
        return {"--help"};
    }
    std::vector<std::string> args{cli::command_of(o.verb).name};
    if (o.verb == Verb::Config) return args;
    auto add = [&args](std::initializer_list<std::string> more) { args.insert(args.end(), more); };
    const cli::LengthOptions& l = o.length;
    if (o.song) add({"--song", std::to_string(*o.song)});
    if (l.seconds_from_length) {
        add({"--seconds", "length"});
    } else if (o.seconds_given) {
        add({"--seconds", cli::format_duration(o.micros)});
    }
    if (o.fade_micros > 0) add({"--fade", cli::format_duration(o.fade_micros)});
    if (l.loops) add({"--loops", std::to_string(*l.loops)});
    if (l.start_micros > 0) add({"--start", cli::format_duration(l.start_micros)});
    if (!l.songlengths.empty()) add({"--songlengths", l.songlengths});
    if (l.all_songs) add({"--all-songs"});
    if (l.format_md5) add({"--format", "md5"});
    if (o.verb == Verb::Render) add({"--format", cli::format_word(o.format)});
    if (o.verb == Verb::Dump) add({"--frames", std::to_string(o.frames)});
    if (o.settings.muted != 0) add({"--mute", voices(o.settings.muted)});
    if (!o.output.empty()) add({"-o", o.output});
    if (o.jobs != 0) add({"--jobs", std::to_string(o.jobs)});
    if (o.stems) add({"--stems"});
    if (o.tags) add({"--tags"});
    if (o.force) add({"--force"});
    if (o.json) add({"--json"});
    if (o.no_config) add({"--no-config"});
    // Under --mode each setting the command takes is given with its own
    // option too, as those given over a mode stand whatever it says.
    if (o.mode) add({"--mode", *o.mode == PlayMode::C64 ? "c64" : "zirpel"});
    if (o.mode || o.settings.cpu != CpuKind::Zirpel) {
        add({"--cpu", cpu_kind_name(o.settings.cpu)});
    }
    if (o.verb != Verb::Dump && (o.mode || o.settings.pacing != Pacing::Zirpel)) {
        add({"--pacing", pacing_name(o.settings.pacing)});
    }
    add({"--"});
    args.insert(args.end(), o.files.begin(), o.files.end());
    return args;
}

std::string compare(const Options& a, const Options& b) {
    if (a.verb != b.verb || a.help_for != b.help_for) return "verb";
    if (a.file != b.file || a.files != b.files) return "files";
    if (a.output != b.output) return "output '" + a.output + "' read back as '" + b.output + "'";
    if (a.batch != b.batch || a.format != b.format) return "what render writes";
    const cli::LengthOptions &la = a.length, &lb = b.length;
    if (la.seconds_from_length != lb.seconds_from_length || la.loops != lb.loops ||
        la.start_micros != lb.start_micros) {
        return "the length of a render";
    }
    if (la.songlengths != lb.songlengths || la.all_songs != lb.all_songs ||
        la.format_md5 != lb.format_md5) {
        return "song-length options";
    }
    if (a.song != b.song) return "song";
    if (a.micros != b.micros || a.seconds_given != b.seconds_given) return "seconds";
    if (a.fade_micros != b.fade_micros) return "fade";
    if (a.frames != b.frames) return "frames";
    if (a.settings.muted != b.settings.muted) return "muted voices";
    if (a.jobs != b.jobs) return "jobs";
    if (a.settings.cpu != b.settings.cpu) return "processor";
    if (a.settings.pacing != b.settings.pacing) return "pacing";
    if (a.settings.every_sid != b.settings.every_sid) return "every SID";
    if (a.stems != b.stems || a.tags != b.tags || a.force != b.force || a.json != b.json ||
        a.no_config != b.no_config) {
        return "switches";
    }
    return {};
}

std::string check_ranges(const Options& o) {
    if (o.song && (*o.song < 1 || *o.song > 256)) return "song " + std::to_string(*o.song);
    const std::int64_t limit = o.verb == Verb::Render && o.format == cli::AudioFormat::Wav
                                   ? cli::kWavLimitMicros
                                   : cli::kDayMicros;
    // Rendered to the tune's length or loops, the render's own length comes
    // with the tune; until then --fade may take a day.
    const bool by_length = o.length.seconds_from_length || (o.length.loops && !o.seconds_given);
    if (by_length ? o.micros != cli::kDayMicros : o.micros <= 0 || o.micros > limit) {
        return "time " + std::to_string(o.micros);
    }
    if (o.fade_micros < 0 || o.fade_micros > o.micros)
        return "fade " + std::to_string(o.fade_micros);
    if (o.frames < 0 || o.frames > 100'000'000) return "frames " + std::to_string(o.frames);
    if (o.settings.muted > 7) return "muted " + std::to_string(o.settings.muted);
    if (o.jobs < 0 || o.jobs > 1024) return "jobs " + std::to_string(o.jobs);
    if ((o.stems || o.tags || o.force || o.jobs != 0 || o.format_given) && o.verb != Verb::Render) {
        return "render's switches for another command";
    }
    if (o.length.start_micros < 0 || o.length.start_micros > cli::kDayMicros) {
        return "start " + std::to_string(o.length.start_micros);
    }
    if (o.length.loops && (*o.length.loops < 1 || *o.length.loops > 1000)) return "loops";
    if (o.length.all_songs && o.song) return "--song with --all-songs";
    if (o.verb == Verb::Render && o.batch && o.output.empty()) return "a batch without a folder";
    if (o.verb == Verb::Render && !o.batch && o.format_given && !o.output.empty() &&
        (o.output == "-" ? cli::AudioFormat::Wav : cli::format_of_name(o.output)) != o.format) {
        return "--format against -o's extension";
    }
    if (o.json && o.verb != Verb::Info) return "--json for another command";
    // dump takes no --pacing; --mode c64 sets it all the same, for the chips'
    // time between the calls.
    if (o.settings.pacing != Pacing::Zirpel && o.verb == Verb::Dump && !o.mode) {
        return "--pacing for dump";
    }
    if (o.verb == Verb::Help || o.verb == Verb::Version) return {};
    if (o.verb == Verb::Config) return o.files.empty() ? "" : "files for config";
    if (o.files.empty() || o.file != o.files.front())
        return "the file is not the first of the files";
    if (o.files.size() > 1 && o.verb == Verb::Dump) {
        return "several files for one that takes one";
    }
    return {};
}

}  // namespace

std::string cli_target(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size && args.size() <= 32; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back() += static_cast<char>(data[i]);
        }
    }
    if (size == 0) args.clear();

    for (const std::string& a : args) {
        const Result<std::int64_t> d = cli::parse_duration(a, cli::kDayMicros, "a day", true);
        if (!d) {
            if (d.error().empty()) return "'" + a + "' refused as a time without a reason";
            continue;
        }
        if (*d < 0 || *d > cli::kDayMicros) {
            return "'" + a + "' as " + std::to_string(*d) + " microseconds";
        }
        const std::string written = cli::format_duration(*d);
        const Result<std::int64_t> again =
            cli::parse_duration(written, cli::kDayMicros, "a day", true);
        if (!again || *again != *d) {
            return "'" + a + "' is " + std::to_string(*d) + " microseconds, written '" + written +
                   "', which reads back as " +
                   (again ? std::to_string(*again) : "an error: " + again.error());
        }
    }

    const Result<Options> r = cli::parse_options(args);
    if (!r) return r.error().empty() ? "refused without a reason" : "";
    if (std::string e = check_ranges(*r); !e.empty()) return e;
    if (r->verb == Verb::Help) {
        const std::string help = cli::help_text(r->help_for);
        if (help.empty() || help.back() != '\n') return "a help text that is no text";
    }

    const Result<Options> again = cli::parse_options(command_line(*r));
    if (!again) return "the options written back are refused: " + again.error();
    if (std::string e = compare(*r, *again); !e.empty()) return "written back: " + e;
    return {};
}

}  // namespace zirpel::fuzz

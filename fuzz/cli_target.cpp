// zirpel-cli's argument parsing. The input is the argument list, NUL bytes
// between the arguments. A list the parser takes must give options within
// their ranges, and the same options again when written back as a plain
// command line; one it refuses must say why.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.h"
#include "fuzz/targets.h"

namespace zirpel::fuzz {

namespace {

using cli::Options;
using cli::Verb;

constexpr std::int64_t kMaxMicros = 86'400'000'000LL;

std::string seconds_text(std::int64_t micros) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(micros / 1'000'000),
                  static_cast<long long>(micros % 1'000'000));
    return text;
}

// The options as the shortest plain command line: verb, options, -- FILE.
std::vector<std::string> command_line(const Options& o) {
    switch (o.verb) {
        case Verb::Help: return {"--help"};
        case Verb::Version: return {"--version"};
        default: break;
    }
    static const char* const kVerbs[] = {"", "", "info", "render", "dump", "play"};
    std::vector<std::string> args{kVerbs[static_cast<int>(o.verb)]};
    if (o.song) args.insert(args.end(), {"--song", std::to_string(*o.song)});
    if (o.seconds_given) args.insert(args.end(), {"--seconds", seconds_text(o.micros)});
    if (o.verb == Verb::Dump) args.insert(args.end(), {"--frames", std::to_string(o.frames)});
    if (o.verb == Verb::Render) args.insert(args.end(), {"-o", o.output});
    args.insert(args.end(), {"--", o.file});
    return args;
}

std::string compare(const Options& a, const Options& b) {
    if (a.verb != b.verb) return "verb";
    if (a.file != b.file) return "file '" + a.file + "' read back as '" + b.file + "'";
    if (a.output != b.output) return "output '" + a.output + "' read back as '" + b.output + "'";
    if (a.song != b.song) return "song";
    if (a.micros != b.micros || a.seconds_given != b.seconds_given) return "seconds";
    if (a.frames != b.frames) return "frames";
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
        const auto micros = cli::parse_seconds(a);
        if (!micros) continue;
        if (*micros <= 0 || *micros > kMaxMicros)
            return "'" + a + "' as " + std::to_string(*micros);
        const auto again = cli::parse_seconds(seconds_text(*micros));
        if (again != micros) return "'" + a + "' does not read back as the same time";
    }

    const cli::ParseResult r = cli::parse_options(args);
    if (!r.ok) return r.error.empty() ? "refused without a reason" : "";
    if (!r.error.empty()) return "taken, with the error '" + r.error + "'";
    const Options& o = r.options;
    if (o.song && (*o.song < 1 || *o.song > 256)) return "song " + std::to_string(*o.song);
    if (o.micros <= 0 || o.micros > kMaxMicros) return "micros " + std::to_string(o.micros);
    if (o.frames < 0 || o.frames > 100'000'000) return "frames " + std::to_string(o.frames);
    if (o.verb == Verb::Render && o.output.empty()) return "render without an output";
    if (o.verb == Verb::Help || o.verb == Verb::Version) {
        if (args.size() != 1) return "help or version with arguments";
        return {};
    }

    const cli::ParseResult again = cli::parse_options(command_line(o));
    if (!again.ok) return "the options written back are refused: " + again.error;
    if (std::string e = compare(o, again.options); !e.empty()) return "written back: " + e;
    return {};
}

}  // namespace zirpel::fuzz

#include "cli/options.h"

#include <cctype>
#include <charconv>

namespace zirpel::cli {

const char* const kUsage =
    "Usage:\n"
    "  zirpel-cli info FILE [--cpu C]\n"
    "  zirpel-cli render FILE -o OUT.wav [--song N] [--seconds S] [--cpu C]\n"
    "  zirpel-cli render FILE... -o FOLDER [--jobs N] [--song N] [--seconds S] [--cpu C]\n"
    "  zirpel-cli dump FILE [--song N] [--frames F] [--cpu C]\n"
    "  zirpel-cli play FILE [--song N] [--seconds S] [--cpu C]\n"
    "  zirpel-cli --help | --version\n"
    "\n"
    "Zirpel plays Commodore 64 music (PSID files) on an emulated 6510 and a\n"
    "software model of the 6581 SID.\n"
    "\n"
    "  info    what the file holds and how the player will treat it\n"
    "  render  the tune as a WAV file (44100 Hz, mono, 16-bit); S = 10 by default\n"
    "  dump    one line per routine call: K CYCLES REGS (init = 0, play calls 1..F,\n"
    "          F = 1500 by default; REGS = SID registers 0-24 in hex)\n"
    "  play    plays through the sound device: space pauses, n/p change the\n"
    "          subsong, q quits\n"
    "  --song N  the subsong, counted from 1 (default: the file's start song)\n"
    "  --jobs N  render: tunes rendered at once (default: one per core); with\n"
    "            several files, FOLDER/NAME-SONG.wav for each NAME.sid\n"
    "  --cpu C   the 6510 that runs the tune: zirpel (the player's own, default)\n"
    "            or nmos (an accurate NMOS 6510, undocumented opcodes included)\n";

namespace {

std::optional<std::int64_t> parse_count(const std::string& text, std::int64_t min,
                                        std::int64_t max) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || value < min || value > max) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::int64_t> parse_seconds(const std::string& text) {
    std::int64_t whole = 0, fraction = 0;
    int fraction_digits = 0, whole_digits = 0;
    bool point = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            if (point) {
                if (++fraction_digits > 6) return std::nullopt;
                fraction = fraction * 10 + (c - '0');
            } else {
                if (++whole_digits > 6) return std::nullopt;
                whole = whole * 10 + (c - '0');
            }
        } else {
            return std::nullopt;
        }
    }
    if (whole_digits + fraction_digits == 0) return std::nullopt;
    for (int i = fraction_digits; i < 6; ++i) fraction *= 10;
    const std::int64_t micros = whole * 1'000'000 + fraction;
    if (micros <= 0 || micros > 86'400'000'000LL) return std::nullopt;
    return micros;
}

ParseResult parse_options(const std::vector<std::string>& args) {
    ParseResult r;
    auto fail = [&r](std::string message) {
        r.error = std::move(message);
        return r;
    };
    if (args.empty()) return fail("no command given");
    const std::string& verb = args[0];
    if (verb == "--help" || verb == "-h" || verb == "help") {
        r.options.verb = Verb::Help;
    } else if (verb == "--version") {
        r.options.verb = Verb::Version;
    } else if (verb == "info") {
        r.options.verb = Verb::Info;
    } else if (verb == "render") {
        r.options.verb = Verb::Render;
    } else if (verb == "dump") {
        r.options.verb = Verb::Dump;
    } else if (verb == "play") {
        r.options.verb = Verb::Play;
    } else {
        return fail("unknown command '" + verb + "'");
    }
    Options& o = r.options;
    if (o.verb == Verb::Help || o.verb == Verb::Version) {
        if (args.size() != 1) return fail("'" + verb + "' takes no arguments");
        r.ok = true;
        return r;
    }

    bool have_file = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string* {
            return i + 1 < args.size() ? &args[++i] : nullptr;
        };
        const bool takes_song = o.verb != Verb::Info;
        const bool takes_seconds = o.verb == Verb::Render || o.verb == Verb::Play;
        if (a == "--song" && takes_song) {
            const std::string* v = value();
            if (v == nullptr) return fail("--song needs a number");
            const auto n = parse_count(*v, 1, 256);
            if (!n) return fail("--song takes a subsong number from 1 to 256, not '" + *v + "'");
            o.song = static_cast<int>(*n);
        } else if (a == "--seconds" && takes_seconds) {
            const std::string* v = value();
            if (v == nullptr) return fail("--seconds needs a number");
            const auto s = parse_seconds(*v);
            if (!s) return fail("--seconds takes a positive number of seconds, not '" + *v + "'");
            o.micros = *s;
            o.seconds_given = true;
        } else if (a == "--frames" && o.verb == Verb::Dump) {
            const std::string* v = value();
            if (v == nullptr) return fail("--frames needs a number");
            const auto n = parse_count(*v, 0, 100'000'000);
            if (!n) return fail("--frames takes a whole number from 0 on, not '" + *v + "'");
            o.frames = *n;
        } else if (a == "--cpu") {
            const std::string* v = value();
            if (v == nullptr) return fail("--cpu needs zirpel or nmos");
            if (*v == "zirpel") {
                o.cpu = CpuKind::Zirpel;
            } else if (*v == "nmos") {
                o.cpu = CpuKind::Nmos;
            } else {
                return fail("--cpu takes zirpel or nmos, not '" + *v + "'");
            }
        } else if (a == "-o" && o.verb == Verb::Render) {
            const std::string* v = value();
            if (v == nullptr || v->empty()) return fail("-o needs a file name");
            o.output = *v;
        } else if (a == "--jobs" && o.verb == Verb::Render) {
            const std::string* v = value();
            if (v == nullptr) return fail("--jobs needs a number");
            const auto n = parse_count(*v, 1, 1024);
            if (!n)
                return fail("--jobs takes a number of threads from 1 to 1024, not '" + *v + "'");
            o.jobs = static_cast<int>(*n);
        } else if (a == "--" && o.verb == Verb::Render && i + 1 < args.size()) {
            o.files.insert(o.files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                           args.end());
            if (!have_file) o.file = o.files.front();
            have_file = true;
            break;
        } else if (a == "--") {
            if (i + 1 < args.size() && !have_file && i + 2 == args.size()) {
                o.file = args[++i];
                have_file = true;
            } else {
                return fail("'--' must be followed by exactly the file");
            }
        } else if (a.size() > 1 && a[0] == '-') {
            return fail("unknown option '" + a + "' for '" + verb + "'");
        } else if (o.verb == Verb::Render) {
            if (!have_file) o.file = a;
            o.files.push_back(a);
            have_file = true;
        } else if (!have_file) {
            o.file = a;
            have_file = true;
        } else {
            return fail("more than one file given");
        }
    }
    if (!have_file) return fail("'" + verb + "' needs a FILE");
    if (o.verb == Verb::Render && o.output.empty()) return fail("render needs -o OUT.wav");
    r.ok = true;
    return r;
}

}  // namespace zirpel::cli

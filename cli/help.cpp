#include "cli/help.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "cli/audio_out.h"
#include "cli/duration.h"
#include "engine/clock.h"
#include "length/length_scan.h"

namespace zirpel::cli {

namespace {

// The prose beside the tables: for the overview and the page's
// description, the page's files, exit status and examples. Texts as in the
// tables ({rate} ... filled in).
constexpr const char* kAbout =
    "zirpel-cli plays Commodore 64 music kept in PSID files: an emulated 6510 runs the tune's "
    "init routine once and its play routine 50 or 100 times a second (or as the tune's CIA "
    "timer asks), and a software model of the 6581 SID turns its register writes into {rate} "
    "Hz, 16-bit mono samples. The same file gives the same samples on every run. A time T is "
    "S, M:SS or H:MM:SS, each with an optional fraction (90, 1:30, 0:01:30.5).";

constexpr const char* kExitStatus =
    "0 when the work is done; 1 when it failed (one line on standard error names the file and "
    "the reason; for info, length and a render of several files, when any of them failed); 2 "
    "for a usage error, told in one line ending in \"try 'zirpel-cli --help'\".";

struct Entry {
    const char* name;
    const char* text;
};

// The forms that take no command, for the page's options.
constexpr Entry kGlobal[] = {
    {"--help", "the overview; after a command, or as help COMMAND, that command's options"},
    {"--version", "the program's version"},
};

constexpr Entry kFiles[] = {
    {"DOCUMENTS/Songlengths.md5",
     "the song-length database of a collection (or the older Songlengths.txt), looked for in "
     "the folders above the tune; --songlengths names another"},
    {"~/.config/zirpel/zirpel.conf",
     "the settings file, which the dialog writes and the commands take their defaults from "
     "($XDG_CONFIG_HOME/zirpel/zirpel.conf when XDG_CONFIG_HOME is set): an INI file whose keys "
     "under [General] are named after the options, cpu=zirpel|nmos and pacing=zirpel|psid; "
     "zirpel-cli config shows it, and --no-config leaves it unread"},
    {"OUT.partXXXXXX",
     "a render's file while it is written, beside OUT: renamed to OUT once complete, removed "
     "when the render fails"},
};

constexpr Entry kExamples[] = {
    {"Convert a folder of tunes to FLAC, three minutes each with a five-second fade, on every "
     "core:",
     "zirpel-cli render tunes/*.sid -o flac --format flac --seconds 3:00 --fade 5"},
    {"Listen to the second subsong without voice 1:",
     "zirpel-cli render tune.sid --song 2 --mute 1 -o - | aplay"},
    {"Time the tunes the song-length database lacks, in its own format:",
     "zirpel-cli length --all-songs --format md5 new/*.sid > new.md5"},
    {"Titles of a collection, for scripts:",
     "zirpel-cli info --json tunes/*.sid | jq -r .header.title"},
};

constexpr std::size_t kWidth = 79;

// The text with {rate}, {block}, {wav_limit}, {day}, {scan} and
// {quick_scan} filled in.
std::string fill(const char* text) {
    const std::pair<std::string_view, std::string> fields[] = {
        {"{rate}", std::to_string(kSampleRate)},
        {"{block}", std::to_string(millis_from_samples(kBlockSamples)) + " ms"},
        {"{wav_limit}", format_duration(kWavLimitMicros)},
        {"{day}", format_duration(kDayMicros)},
        {"{scan}", std::to_string(kScanCycleBudget / 1'000'000)},
        {"{quick_scan}", std::to_string(kQuickScanCycleBudget / 1'000'000)},
    };
    std::string out;
    for (std::string_view rest = text; !rest.empty();) {
        bool filled = false;
        for (const auto& [name, value] : fields) {
            if (rest.starts_with(name)) {
                out += value;
                rest.remove_prefix(name.size());
                filled = true;
                break;
            }
        }
        if (!filled) {
            out += rest.front();
            rest.remove_prefix(1);
        }
    }
    return out;
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// The items laid out after `head` (already in `out`, `column` wide), each
// further line indented to `indent`, within kWidth.
void lay_out(std::string& out, std::size_t column, std::size_t indent,
             const std::vector<std::string>& items) {
    bool first = true;
    for (const std::string& item : items) {
        if (!first && column + 1 + item.size() > kWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (!first) {
            out += ' ';
            ++column;
        }
        out += item;
        column += item.size();
        first = false;
    }
    out += '\n';
}

void paragraph(std::string& out, const char* text) {
    lay_out(out, 0, 0, words_of(fill(text)));
}

// "[--song N]" and the like, one per option of the command.
std::vector<std::string> synopsis_items(const CommandRow& c) {
    std::vector<std::string> items;
    if (c.takes_files) items.emplace_back(c.several_files ? "FILE..." : "FILE");
    for (const OptionRow& o : option_table()) {
        if ((o.commands & command_bit(c.verb)) == 0) continue;
        items.push_back(std::string("[") + o.name + (*o.value ? " " : "") + o.value + "]");
    }
    return items;
}

void synopsis(std::string& out, const std::string& head, const CommandRow& c) {
    const std::vector<std::string> items = synopsis_items(c);
    if (items.empty()) {
        out += head.substr(0, head.find_last_not_of(' ') + 1) + "\n";
        return;
    }
    out += head;
    lay_out(out, head.size(), head.size(), items);
}

// Two columns, the second wrapped: "  --song N      the subsong ...".
void two_columns(std::string& out, const std::vector<std::pair<std::string, std::string>>& rows) {
    std::size_t left = 0;
    for (const auto& row : rows) left = std::max(left, row.first.size());
    const std::size_t column = std::min<std::size_t>(2 + left + 2, 26);
    for (const auto& [name, text] : rows) {
        out += "  " + name;
        std::size_t at = 2 + name.size();
        if (at + 2 > column) {
            out += "\n";
            at = 0;
        }
        out += std::string(column - at, ' ');
        lay_out(out, column, column, words_of(fill(text.c_str())));
    }
}

std::string command_help(const CommandRow& c) {
    std::string out;
    synopsis(out, std::string("Usage: zirpel-cli ") + c.name + " ", c);
    out += '\n';
    paragraph(out, c.description);
    if (!c.keys.empty()) {
        out += '\n';
        std::vector<std::pair<std::string, std::string>> keys;
        for (const KeyRow& k : c.keys) keys.emplace_back(k.keys, k.action);
        two_columns(out, keys);
    }
    std::vector<std::pair<std::string, std::string>> options;
    for (const OptionRow& o : option_table()) {
        if ((o.commands & command_bit(c.verb)) == 0) continue;
        options.emplace_back(std::string(o.name) + (*o.value ? " " : "") + o.value, o.help);
    }
    if (!options.empty()) {
        out += '\n';
        two_columns(out, options);
    }
    if (c.closing != nullptr) {
        out += '\n';
        paragraph(out, c.closing);
    }
    return out;
}

std::string overview() {
    std::string out = "Usage:\n";
    for (const CommandRow& c : command_table()) {
        synopsis(out, std::string("  zirpel-cli ") + c.name + " ", c);
    }
    out += "  zirpel-cli COMMAND --help | help COMMAND | --help | --version\n\n";
    paragraph(out, kAbout);
    out += '\n';
    std::vector<std::pair<std::string, std::string>> commands;
    for (const CommandRow& c : command_table()) commands.emplace_back(c.name, c.summary);
    two_columns(out, commands);
    out += "\n'zirpel-cli COMMAND --help' tells more about each command.\n";
    return out;
}

// --- roff

// Text for a roff line: backslashes kept, the dashes an option or standard
// output starts with as minus signs (a hyphen within a word stays one), a
// leading dot or quote not read as a request.
std::string roff(const std::string& text) {
    std::string out;
    bool leading = true;  // at a word's start or within its leading dashes
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-' && leading) {
            out += "\\-";
            continue;
        } else {
            out += c;
        }
        leading = c == ' ' || c == '(' || c == '[' || c == '|' || c == '"';
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

std::string roff_fill(const char* text) {
    return roff(fill(text));
}

// The text as a sentence of the page: its first letter upper case.
std::string sentence(std::string text) {
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

void man_synopsis(std::string& out, const CommandRow& c) {
    out += std::string(".B zirpel-cli ") + c.name + "\n";
    if (c.takes_files) out += c.several_files ? ".IR FILE ...\n" : ".I FILE\n";
    for (const OptionRow& o : option_table()) {
        if ((o.commands & command_bit(c.verb)) == 0) continue;
        if (*o.value == '\0') {
            out += ".RB [ " + roff(o.name) + " ]\n";
        } else {
            // Kept on one line: the name, an unbreakable space, the value.
            out += ".RB [ " + roff(o.name) + "\\ \\fI\\%" + roff(o.value) + "\\fP ]\n";
        }
    }
    out += ".br\n";
}

std::string commands_of(unsigned bits) {
    std::string list;
    for (const CommandRow& c : command_table()) {
        if ((bits & command_bit(c.verb)) == 0) continue;
        list += (list.empty() ? "" : ", ") + std::string(c.name);
    }
    return list;
}

}  // namespace

std::string help_text(std::optional<Verb> command) {
    if (!command || *command == Verb::Help || *command == Verb::Version) return overview();
    return command_help(command_of(*command));
}

std::string man_page(const std::string& version) {
    std::string out = ".TH ZIRPEL-CLI 1 \"2026\" \"Zirpel " + version + "\" \"User Commands\"\n";
    out +=
        ".SH NAME\nzirpel-cli \\- show, time, render, dump and play Commodore 64 music (PSID "
        "files)\n";
    out += ".SH SYNOPSIS\n";
    for (const CommandRow& c : command_table()) man_synopsis(out, c);
    out +=
        ".B zirpel-cli\n.I COMMAND\n.B \\-\\-help\n|\n.B help\n.I COMMAND\n|\n.B \\-\\-help\n"
        "|\n.B \\-\\-version\n";
    out += ".SH DESCRIPTION\n" + roff_fill(kAbout) + "\n";
    out += ".SH COMMANDS\n";
    for (const CommandRow& c : command_table()) {
        out += std::string(".TP\n.B ") + c.name + "\n" + roff_fill(c.description) + "\n";
        if (!c.keys.empty()) {
            out += ".RS\n";
            for (const KeyRow& k : c.keys) {
                out += ".TP 16\n.B " + roff(k.keys) + "\n" + roff(sentence(k.action)) + "\n";
            }
            out += ".RE\n";
        }
        if (c.closing != nullptr) out += ".IP\n" + roff_fill(c.closing) + "\n";
    }
    out += ".SH OPTIONS\n";
    for (const OptionRow& o : option_table()) {
        out += ".TP\n";
        out += *o.value == '\0' ? ".B " + roff(o.name) + "\n"
                                : ".BI " + roff(o.name) + " \" " + roff(o.value) + "\"\n";
        std::string text = "(" + commands_of(o.commands) + ") " + sentence(fill(o.help));
        if (o.details != nullptr) text += " " + fill(o.details);
        out += roff(text) + "\n";
    }
    for (const Entry& g : kGlobal) {
        out += ".TP\n.B " + roff(g.name) + "\n" + roff(sentence(g.text)) + "\n";
    }
    out += ".SH FILES\n";
    for (const Entry& f : kFiles) {
        out += ".TP\n.I " + roff(f.name) + "\n" + roff(sentence(f.text)) + "\n";
    }
    out += ".SH EXIT STATUS\n" + roff_fill(kExitStatus) + "\n";
    out += ".SH EXAMPLES\n";
    for (const Entry& e : kExamples) {
        out += roff(e.name) + "\n.PP\n.nf\n.RS\n" + roff(e.text) + "\n.RE\n.fi\n.PP\n";
    }
    out += ".SH SEE ALSO\n.BR flac (1),\n.BR aplay (1),\n.BR jq (1)\n";
    return out;
}

}  // namespace zirpel::cli

#include "engine/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>

namespace zirpel {

namespace {

// Every remembered setting. The words are those of zirpel-cli's option of
// the same name (cli/options.cpp), in the order of the enum they stand for.
// The rows apply in this order, wherever their keys stand in the file: the
// mode first, as on the command line, so that "mode=c64" sets all its settings
// and a setting's own key ("cpu=zirpel") still sets that one over it. The
// mode reads as c64 while those that have no key of their own (every SID,
// the start-up state) are on; the dialog writes it with the others'
// keys, so the file says what plays.
constexpr SettingRow kRows[] = {
    {.key = "mode",
     .choices = "zirpel|c64",
     .get = [](const EngineSettings& s) { return s.every_sid && s.c64_startup ? 1 : 0; },
     .set = [](EngineSettings& s,
               int v) { s = settings_in_mode(s, v == 1 ? PlayMode::C64 : PlayMode::Zirpel); }},
    {.key = "cpu",
     .choices = "zirpel|nmos",
     .get = [](const EngineSettings& s) { return static_cast<int>(s.cpu); },
     .set = [](EngineSettings& s, int v) { s.cpu = static_cast<CpuKind>(v); }},
    {.key = "pacing",
     .choices = "zirpel|psid",
     .get = [](const EngineSettings& s) { return static_cast<int>(s.pacing); },
     .set = [](EngineSettings& s, int v) { s.pacing = static_cast<Pacing>(v); }},
    {.key = "sid",
     .choices = "zirpel|6581|8580|tune",
     .get = [](const EngineSettings& s) { return static_cast<int>(s.sid); },
     .set = [](EngineSettings& s, int v) { s.sid = static_cast<SidChoice>(v); }},
    {.key = "clock",
     .choices = "pal|ntsc|tune",
     .get = [](const EngineSettings& s) { return static_cast<int>(s.clock); },
     .set = [](EngineSettings& s, int v) { s.clock = static_cast<ClockChoice>(v); }},
    // The dialog's "Alle Subsongs spielen"; zirpel-cli play's --all-songs.
    {.key = "all-songs",
     .choices = "no|yes",
     .get = [](const EngineSettings& s) { return s.all_songs ? 1 : 0; },
     .set = [](EngineSettings& s, int v) { s.all_songs = v != 0; }},
};

std::vector<std::string> words_of(const SettingRow& row) {
    std::vector<std::string> words(1);
    for (const char* c = row.choices; *c != '\0'; ++c) {
        if (*c == '|') {
            words.emplace_back();
        } else {
            words.back() += *c;
        }
    }
    return words;
}

// "zirpel or nmos", "a number from 0 to 3".
std::string what_it_takes(const SettingRow& row) {
    if (row.choices == nullptr) {
        return "a number from " + std::to_string(row.min) + " to " + std::to_string(row.max);
    }
    const std::vector<std::string> words = words_of(row);
    std::string list;
    for (std::size_t i = 0; i < words.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    }
    return list;
}

std::optional<int> value_of(const SettingRow& row, const std::string& text) {
    if (row.choices == nullptr) {
        int v = 0;
        const char* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data(), end, v);
        if (ec != std::errc{} || ptr != end || v < row.min || v > row.max) return std::nullopt;
        return v;
    }
    const std::vector<std::string> words = words_of(row);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == text) return static_cast<int>(i);
    }
    return std::nullopt;
}

std::string trimmed(std::string_view s) {
    const std::size_t from = s.find_first_not_of(" \t");
    if (from == std::string_view::npos) return {};
    const std::size_t to = s.find_last_not_of(" \t");
    return std::string(s.substr(from, to - from + 1));
}

// One line of the file as the reader sees it.
struct Line {
    enum class Kind { Blank, Section, Key, Other } kind = Kind::Blank;
    std::string section;  // Section: its name; Key: the section it is in ("General" before any)
    std::string key, value;
};

Line parse_line(const std::string& raw, const std::string& section) {
    Line line;
    line.section = section;
    const std::string text = trimmed(raw);
    if (text.empty() || text[0] == ';' || text[0] == '#') return line;
    if (text.front() == '[' && text.back() == ']') {
        line.kind = Line::Kind::Section;
        line.section = trimmed(std::string_view(text).substr(1, text.size() - 2));
        return line;
    }
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) {
        line.kind = Line::Kind::Other;
        return line;
    }
    line.kind = Line::Kind::Key;
    line.key = trimmed(std::string_view(text).substr(0, eq));
    line.value = trimmed(std::string_view(text).substr(eq + 1));
    // QSettings quotes a value that needs it; none of ours does, but a
    // quoted word is still the word.
    if (line.value.size() >= 2 && line.value.front() == '"' && line.value.back() == '"')
        line.value = line.value.substr(1, line.value.size() - 2);
    return line;
}

// The file's lines, "\r\n" or "\n" alike; none when it is not there.
struct FileText {
    bool found = false;
    std::string error;  // it is there but cannot be read
    std::vector<std::string> lines;
};

FileText read_lines(const std::string& path) {
    FileText file;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            file.found = true;
            file.error = std::string("cannot be read: ") + std::strerror(errno);
        }
        return file;
    }
    file.found = true;
    if (!S_ISREG(st.st_mode)) {
        file.error = "is not a regular file";
        return file;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        file.error = std::string("cannot be read: ") + std::strerror(errno);
        return file;
    }
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        file.lines.push_back(line);
    }
    return file;
}

const SettingRow* row_named(const std::string& key) {
    for (const SettingRow& row : kRows) {
        if (key == row.key) return &row;
    }
    return nullptr;
}

bool general(const std::string& section) {
    return section == "General";
}

Result<void> make_folders(const std::string& folder) {
    if (folder.empty()) return {};
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return Failure{folder + ": " + std::strerror(ENOTDIR)};
    }
    const std::size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (Result<void> up = make_folders(folder.substr(0, slash)); !up) return up;
    }
    // Folders under the XDG configuration home are the user's alone (0700).
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return Failure{folder + ": " + std::strerror(errno)};
    }
    return {};
}

}  // namespace

std::span<const SettingRow> setting_rows() {
    return kRows;
}

std::string setting_text(const SettingRow& row, const EngineSettings& settings) {
    const int v = row.get(settings);
    if (row.choices == nullptr) return std::to_string(v);
    const std::vector<std::string> words = words_of(row);
    return v >= 0 && static_cast<std::size_t>(v) < words.size() ? words[static_cast<std::size_t>(v)]
                                                                : std::to_string(v);
}

SettingsRead read_settings_file(const std::string& path, const EngineSettings& base) {
    SettingsRead read;
    read.settings = base;
    read.from_file.assign(std::size(kRows), false);
    const FileText file = read_lines(path);
    read.found = file.found;
    if (!file.error.empty()) {
        read.error = file.error;
        return read;
    }
    // The last value of each row, applied in the rows' order.
    std::vector<std::optional<int>> values(std::size(kRows));
    std::string section = "General";
    for (std::size_t n = 0; n < file.lines.size(); ++n) {
        const Line line = parse_line(file.lines[n], section);
        const std::string at = " (line " + std::to_string(n + 1) + ")";
        switch (line.kind) {
            case Line::Kind::Blank: break;
            case Line::Kind::Section: section = line.section; break;
            case Line::Kind::Other:
                read.problems.push_back("'" + trimmed(file.lines[n]) + "' is no key=value" + at);
                break;
            case Line::Kind::Key: {
                const SettingRow* row = general(section) ? row_named(line.key) : nullptr;
                if (row == nullptr) {
                    const std::string name = general(section) ? line.key : section + "/" + line.key;
                    read.problems.push_back("unknown key '" + name + "'" + at);
                    break;
                }
                const std::optional<int> v = value_of(*row, line.value);
                if (!v) {
                    read.problems.push_back("'" + line.key + "=" + line.value + "' takes " +
                                            what_it_takes(*row) + at);
                    break;
                }
                values[static_cast<std::size_t>(row - kRows)] = *v;
                read.from_file[static_cast<std::size_t>(row - kRows)] = true;
                break;
            }
        }
    }
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (values[k]) kRows[k].set(read.settings, *values[k]);
    }
    return read;
}

std::string settings_warning(const SettingsRead& read) {
    if (!read.error.empty()) return read.error + "; the defaults apply";
    std::string line;
    for (const std::string& p : read.problems) line += (line.empty() ? "" : "; ") + p;
    if (!line.empty()) line += ": ignored";
    return line;
}

Result<void> write_settings_file(const std::string& path, const EngineSettings& settings) {
    FileText file = read_lines(path);
    // A file that is there and cannot be read is not replaced: what it holds
    // would be lost.
    if (!file.error.empty()) return Failure{path + " " + file.error};
    const SettingsRead before = read_settings_file(path);

    std::vector<std::string> lines = file.lines;
    std::optional<std::size_t> general_end;  // after the last line of [General]
    bool general_header = false;
    {
        std::string section = "General";
        for (std::size_t n = 0; n < lines.size(); ++n) {
            const Line line = parse_line(lines[n], section);
            if (line.kind == Line::Kind::Section) {
                section = line.section;
                if (general(section)) {
                    general_header = true;
                    general_end = n + 1;
                }
            } else if (general(section) && line.kind != Line::Kind::Blank) {
                general_end = n + 1;
            }
        }
    }
    std::vector<std::string> added;
    for (const SettingRow& row : kRows) {
        if (row.get(settings) == row.get(before.settings)) continue;
        const std::string entry = std::string(row.key) + "=" + setting_text(row, settings);
        bool replaced = false;
        std::string section = "General";
        for (std::string& raw : lines) {
            const Line line = parse_line(raw, section);
            if (line.kind == Line::Kind::Section) section = line.section;
            if (line.kind == Line::Kind::Key && general(section) && line.key == row.key) {
                raw = entry;
                replaced = true;
            }
        }
        if (!replaced) added.push_back(entry);
    }
    if (!added.empty()) {
        if (!general_header && !general_end) {
            // No [General] yet: one at the top. (Keys before any header are
            // QSettings' [General] too, and new ones go after them.)
            added.insert(added.begin(), "[General]");
            general_end = 0;
            if (!lines.empty()) added.emplace_back();
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(general_end.value_or(0)),
                     added.begin(), added.end());
    }
    if (lines == file.lines && file.found) return {};

    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) {
        if (Result<void> made = make_folders(path.substr(0, slash)); !made) return made;
    }
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return Failure{path + ": " + std::strerror(errno)};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    const char* p = text.data();
    std::size_t left = text.size();
    int error = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return Failure{path + ": " + std::strerror(error)};
    }
    return {};
}

Result<std::string> settings_file_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only as an absolute path; anything else falls
    // back to ~/.config.
    if (config != nullptr && config[0] == '/') return std::string(config) + "/zirpel/zirpel.conf";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return std::string(home) + "/.config/zirpel/zirpel.conf";
    return Failure{"neither XDG_CONFIG_HOME nor HOME is set"};
}

}  // namespace zirpel

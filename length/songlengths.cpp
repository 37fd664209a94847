#include "length/songlengths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/text.h"

namespace zirpel {

namespace {

// The most characters of a malformed field a warning shows; what a
// warning shows of the file is made printable (engine/text.h).
constexpr std::size_t kShownField = 40;

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool is_hex_key(std::string_view s) {
    if (s.size() != 32) return false;
    for (char c : s) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

std::optional<std::int64_t> parse_song_length(std::string_view text) {
    // A note in parentheses at the end: "(G)", "(M)", "(S)" ...
    const std::size_t paren = text.find('(');
    if (paren != std::string_view::npos) {
        if (text.back() != ')' || text.find('(', paren + 1) != std::string_view::npos) {
            return std::nullopt;
        }
        text = text.substr(0, paren);
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 4) return std::nullopt;
    std::int64_t minutes = 0;
    for (char c : text.substr(0, colon)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        minutes = minutes * 10 + (c - '0');
    }
    std::string_view rest = text.substr(colon + 1);
    const std::size_t dot = rest.find('.');
    const std::string_view secs = rest.substr(0, dot);
    if (secs.empty() || secs.size() > 2) return std::nullopt;
    std::int64_t seconds = 0;
    for (char c : secs) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        seconds = seconds * 10 + (c - '0');
    }
    if (seconds >= 60) return std::nullopt;
    std::int64_t millis = 0;
    if (dot != std::string_view::npos) {
        const std::string_view frac = rest.substr(dot + 1);
        if (frac.empty() || frac.size() > 3) return std::nullopt;
        std::int64_t scale = 100;
        for (char c : frac) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            millis += (c - '0') * scale;
            scale /= 10;
        }
    }
    return (minutes * 60 + seconds) * 1000 + millis;
}

std::string format_song_length(std::int64_t millis) {
    char buf[48];
    const std::int64_t seconds = millis / 1000;
    if (millis % 1000 == 0) {
        std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(buf, sizeof buf, "%lld:%02lld.%03lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60), static_cast<long long>(millis % 1000));
    }
    return buf;
}

Result<SongLengthsRead> songlengths_parse(std::string_view text) {
    SongLengthsRead load;
    bool header = false;
    int line_number = 0;
    // A text editor's UTF-8 byte-order mark in front of the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++line_number;
        if (raw.size() > kSongLengthsLongestLine) {
            // No entry is this long (a tune of 256 subsongs takes about 2.6
            // KiB); it is neither parsed nor shown.
            if (!header) {
                return Failure{"is not a song-length database (line " +
                               std::to_string(line_number) + ", before its [Database] line, is " +
                               std::to_string(raw.size()) + " bytes long)"};
            }
            load.warnings.push_back("line " + std::to_string(line_number) + ": longer than " +
                                    std::to_string(kSongLengthsLongestLine) + " bytes");
            continue;
        }
        const std::string_view line = trim(raw);
        if (line.empty() || line.front() == ';') continue;
        if (!header) {
            if (line != "[Database]") {
                return Failure{"is not a song-length database (line " +
                               std::to_string(line_number) + " comes before its [Database] line)"};
            }
            header = true;
            continue;
        }
        auto skip = [&](const std::string& why) {
            load.warnings.push_back("line " + std::to_string(line_number) + ": " + why);
        };
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            skip("no '=' between the MD5 and the lengths");
            continue;
        }
        const std::string_view key = trim(line.substr(0, eq));
        if (!is_hex_key(key)) {
            skip("'" + printable_text(key, kShownField) + "' is not an MD5 of 32 hex digits");
            continue;
        }
        std::vector<std::int64_t> lengths;
        std::istringstream fields{std::string(line.substr(eq + 1))};
        std::string field;
        bool bad = false;
        while (fields >> field) {
            const auto ms = parse_song_length(field);
            if (!ms) {
                skip("'" + printable_text(field, kShownField) +
                     "' is not a length (M:SS, M:SS.mmm)");
                bad = true;
                break;
            }
            lengths.push_back(*ms);
        }
        if (bad) continue;
        if (lengths.empty()) {
            skip("no lengths after the MD5");
            continue;
        }
        std::string lower(key);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        load.db.entries[lower] = std::move(lengths);
    }
    if (!header) return Failure{"is not a song-length database (it has no [Database] line)"};
    return load;
}

Result<SongLengthsRead> songlengths_read(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return Failure{std::string("cannot be opened: ") + std::strerror(errno)};
    }
    if (S_ISDIR(st.st_mode)) return Failure{"is a directory, not a song-length database"};
    if (!S_ISREG(st.st_mode)) return Failure{"is not a regular file, not a song-length database"};
    // Non-blocking, in case the path was swapped for a FIFO since the stat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Failure{std::string("cannot be opened: ") + std::strerror(errno)};
    std::string text;
    const auto refused = [fd](std::string why) {
        ::close(fd);
        return Failure{std::move(why)};
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return refused("is not a regular file, not a song-length database");
    }
    const auto too_large = [](long long size) {
        return "is " + std::to_string(size) +
               " bytes, larger than a song-length database (at most " +
               std::to_string(kSongLengthsLargestFile >> 20) + " MiB)";
    };
    if (st.st_size > kSongLengthsLargestFile) return refused(too_large(st.st_size));
    // Read to the limit and a byte beyond it, in case the file grows meanwhile.
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (text.size() > static_cast<std::size_t>(kSongLengthsLargestFile)) {
                return refused(too_large(static_cast<long long>(text.size())));
            }
            text.resize(std::min<std::size_t>(
                text.size() * 2, static_cast<std::size_t>(kSongLengthsLargestFile) + 1));
        }
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return refused(std::string("cannot be read: ") + std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    Result<SongLengthsRead> load = songlengths_parse(text);
    if (load) load->db.path = path;
    return load;
}

std::optional<std::int64_t> songlengths_lookup(const SongLengths& db, const std::string& md5_hex,
                                               int song_index) {
    const auto it = db.entries.find(md5_hex);
    if (it == db.entries.end() || song_index < 0 ||
        static_cast<std::size_t>(song_index) >= it->second.size()) {
        return std::nullopt;
    }
    return it->second[static_cast<std::size_t>(song_index)];
}

std::string find_songlengths_for(const std::string& tune_path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir = fs::absolute(tune_path, ec).parent_path();
    if (ec) return {};
    for (;;) {
        for (const char* name : {"Songlengths.md5", "Songlengths.txt"}) {
            const fs::path candidate = dir / "DOCUMENTS" / name;
            if (fs::is_regular_file(candidate, ec)) return candidate.string();
        }
        if (!dir.has_parent_path() || dir.parent_path() == dir) return {};
        dir = dir.parent_path();
    }
}

}  // namespace zirpel

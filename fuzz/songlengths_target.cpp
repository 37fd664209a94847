// Any bytes as a song-length database, parsed from memory and read as a
// file, as zirpel-cli reads a Songlengths.md5 from anywhere. What it keeps
// and what it says must hold: both readings agree; every entry is an MD5 of
// 32 lower-case hex digits with at least one length, and its lengths read
// back the same once written in the database's own format; every warning
// and refusal is printable (no control character reaches a terminal) and
// short, whatever the line it is about.
#include <string>
#include <string_view>
#include <vector>

#include "engine/text.h"
#include "fuzz/input_file.h"
#include "fuzz/targets.h"
#include "length/songlengths.h"

namespace zirpel::fuzz {

namespace {

// A warning names the line and quotes at most 40 characters of it.
constexpr std::size_t kLongestMessage = 300;

std::string check_message(const std::string& what, const std::string& text) {
    if (text.size() > kLongestMessage) {
        return what + " of " + std::to_string(text.size()) + " bytes: " + text.substr(0, 80);
    }
    if (printable_text(text) != text) return what + " not printable: " + printable_text(text);
    return {};
}

std::string compare(const Result<SongLengthsRead>& a, const Result<SongLengthsRead>& b) {
    if (a.ok() != b.ok()) return "the file and the text read differently: " + a.error() + b.error();
    if (!a.ok()) return a.error() == b.error() ? "" : "the refusals differ: " + a.error();
    if (a->warnings != b->warnings) return "the warnings differ";
    if (a->db.entries != b->db.entries) return "the entries differ";
    return {};
}

}  // namespace

std::string songlengths_target(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Result<SongLengthsRead> parsed = songlengths_parse(text);
    if (std::string e = compare(parsed, songlengths_read(input_as_file(data, size))); !e.empty()) {
        return e;
    }
    if (!parsed) {
        if (parsed.error().empty()) return "refused without a reason";
        return check_message("the refusal", parsed.error());
    }
    for (const std::string& w : parsed->warnings) {
        if (std::string e = check_message("a warning", w); !e.empty()) return e;
    }

    // Written back in the database's own format, each length reads the
    // same, and so do the entries whose line stays within the longest a
    // line may be (a length may take more characters written: 0:1 is 0:01).
    std::string written = "[Database]\n";
    SongLengths kept;
    for (const auto& [key, lengths] : parsed->db.entries) {
        if (key.size() != 32 || key.find_first_not_of("0123456789abcdef") != std::string::npos) {
            return "an entry's key is no lower-case MD5: " + printable_text(key, 40);
        }
        if (lengths.empty()) return "an entry without lengths: " + key;
        std::string line = key + "=";
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            if (lengths[i] < 0) return "a negative length for " + key;
            if (songlengths_lookup(parsed->db, key, static_cast<int>(i)) != lengths[i]) {
                return "the lookup of " + key + " differs from its entry";
            }
            const std::string shown = format_song_length(lengths[i]);
            if (parse_song_length(shown) != lengths[i]) {
                return std::to_string(lengths[i]) + " ms written as " + shown + " reads otherwise";
            }
            line += (i == 0 ? "" : " ") + shown;
        }
        if (songlengths_lookup(parsed->db, key, static_cast<int>(lengths.size()))) {
            return "a lookup past the lengths of " + key;
        }
        if (line.size() <= kSongLengthsLongestLine) {
            written += line + "\n";
            kept.entries.emplace(key, lengths);
        }
    }
    const Result<SongLengthsRead> back = songlengths_parse(written);
    if (!back) return "the entries written back are refused: " + back.error();
    if (!back->warnings.empty()) return "the entries written back warn: " + back->warnings.front();
    if (back->db.entries != kept.entries) return "the entries written back read otherwise";
    return {};
}

}  // namespace zirpel::fuzz

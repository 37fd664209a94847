// The song-length database of the big C64 music collections: a text file
// (`DOCUMENTS/Songlengths.md5` in the collection) that lists, by the MD5 of
// the whole tune file, one length per subsong as people timed them.
//
//   [Database]
//   ; /MUSICIANS/X/Someone/Tune.sid
//   0123456789abcdef0123456789abcdef=3:12 0:45.500 1:02(G)
//
// Lengths are M:SS, M:SS followed by a fraction (.m to .mmm), or either with
// a note in parentheses after it, which is skipped. Comment lines start with
// ';'. Usage:
//   Result<SongLengthsRead> read = songlengths_read(path);
//   if (!read) { report read.error(); go on without it }
//   std::optional<std::int64_t> ms = songlengths_lookup(read->db, md5_hex(...), song_index);
// (length/resolve.h reads each database once and looks a subsong up.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/result.h"

namespace zirpel {

struct SongLengths {
    std::string path;
    // Lower-case hex MD5 to the lengths of the subsongs, in milliseconds.
    std::unordered_map<std::string, std::vector<std::int64_t>> entries;
};

struct SongLengthsRead {
    SongLengths db;
    std::vector<std::string> warnings;  // "line N: ..." for entries that were skipped
};

// The largest database read: the whole collection's is about 5 MB.
inline constexpr long long kSongLengthsLargestFile = 64LL << 20;
// The longest line taken as an entry; a longer one is skipped unread.
inline constexpr std::size_t kSongLengthsLongestLine = 4096;

// Reads and parses the file. Only a regular file is opened (a FIFO or a
// device is refused before anything waits on it), of at most
// kSongLengthsLargestFile bytes. A file that cannot be read or has no
// [Database] line is refused with the reason; a malformed entry, or a line
// longer than kSongLengthsLongestLine, is skipped with a warning and the
// rest is used. A UTF-8 byte-order mark in front is skipped.
Result<SongLengthsRead> songlengths_read(const std::string& path);
Result<SongLengthsRead> songlengths_parse(std::string_view text);

// "3:12" -> 192000, "0:45.5" -> 45500, "1:02(G)" -> 62000; nullopt otherwise.
std::optional<std::int64_t> parse_song_length(std::string_view text);

// M:SS, or M:SS.mmm when the length is not whole seconds.
std::string format_song_length(std::int64_t millis);

// The length of subsong song_index (0-based) of the tune with that MD5.
std::optional<std::int64_t> songlengths_lookup(const SongLengths& db, const std::string& md5_hex,
                                               int song_index);

// The collection's own layout: DOCUMENTS/Songlengths.md5 (or the older
// Songlengths.txt) in the tune's folder or any folder above it. Empty when
// there is none.
std::string find_songlengths_for(const std::string& tune_path);

}  // namespace zirpel

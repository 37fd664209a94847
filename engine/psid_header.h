// The PSID/RSID header: where its fields lie, and the header as the file
// states it, field by field. The loader reads the fields it needs at these
// offsets; `info` shows them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zirpel {

// Offsets of the header's fields; the multi-byte ones are big-endian.
namespace psid_layout {
inline constexpr std::size_t kMagic = 0;
inline constexpr std::size_t kVersion = 4;
inline constexpr std::size_t kDataOffset = 6;
inline constexpr std::size_t kLoadAddress = 8;
inline constexpr std::size_t kInitAddress = 10;
inline constexpr std::size_t kPlayAddress = 12;
inline constexpr std::size_t kSongs = 14;
inline constexpr std::size_t kStartSong = 16;
inline constexpr std::size_t kSpeed = 18;
inline constexpr std::size_t kTitle = 0x16;
inline constexpr std::size_t kAuthor = 0x36;
inline constexpr std::size_t kReleased = 0x56;
inline constexpr std::size_t kTextSize = 32;
inline constexpr std::size_t kFlags = 0x76;      // version 2 and up
inline constexpr std::size_t kSecondSid = 0x7A;  // version 3 and up
inline constexpr std::size_t kThirdSid = 0x7B;   // version 4 and up
inline constexpr std::size_t kVersion1Size = 0x76;
inline constexpr std::size_t kVersion2Size = 0x7C;
}  // namespace psid_layout

// The bytes the player's loader reads (the low byte of a 16-bit field is its
// second byte).
inline constexpr long kPsidDataOffsetLow = psid_layout::kDataOffset + 1;
inline constexpr long kPsidInitAddress = psid_layout::kInitAddress;
inline constexpr long kPsidPlayAddress = psid_layout::kPlayAddress;
inline constexpr long kPsidSongCountLow = psid_layout::kSongs + 1;
inline constexpr long kPsidStartSongLow = psid_layout::kStartSong + 1;
inline constexpr long kPsidSpeedLowest = psid_layout::kSpeed + 3;
inline constexpr long kPsidMinimumSize = psid_layout::kSpeed + 4;
inline constexpr long kPsidVersionLow = psid_layout::kVersion + 1;
inline constexpr long kPsidFlagsLow = psid_layout::kFlags + 1;  // bits 0-7 of the flags
inline constexpr long kPsidFlagsEnd = psid_layout::kVersion2Size;

// A second or third SID, as the header's byte $7A or $7B names it: an even
// value from $42 to $7F or from $E0 to $FE stands for the address $Dxx0
// (value x 16 + $D000: $D420-$D7E0 in the SID's own window, $DE00-$DFE0 in
// the I/O expansion pages); anything else, 0 among it, for no such SID. The
// first SID's $D400 ($40) is never a second one. Gives 0 for none.
//
//   byte  7 6 5 4 3 2 1 0        address  $D000 + byte << 4
//         [ $42-$7F, $E0-$FE ]0  (bit 0 clear: a 32-byte boundary)
constexpr std::uint16_t psid_sid_address(std::uint8_t byte) {
    const bool in_range = (byte >= 0x42 && byte <= 0x7F) || (byte >= 0xE0 && byte <= 0xFE);
    if (!in_range || (byte & 1) != 0) return 0;
    return static_cast<std::uint16_t>(0xD000 + (byte << 4));
}

// The model of the n-th SID (0 the first) from the flags: bits 4-5 the
// first's, 6-7 the second's, 8-9 the third's (0 unknown, 1 6581, 2 8580, 3
// both); 0 for a second or third means as the first.
constexpr std::uint8_t psid_sid_model(std::uint16_t flags, int n) {
    const auto own = static_cast<std::uint8_t>((flags >> (4 + 2 * n)) & 3);
    return n > 0 && own == 0 ? static_cast<std::uint8_t>((flags >> 4) & 3) : own;
}

struct PsidHeader {
    std::string magic;  // the four bytes, printable characters only
    std::uint16_t version = 0;
    std::uint16_t data_offset = 0;
    std::uint16_t load_address_field = 0;
    std::uint16_t init_address = 0;
    std::uint16_t play_address = 0;
    std::uint16_t songs = 0;
    std::uint16_t start_song = 0;
    std::uint32_t speed = 0;
    std::string title, author, released;  // UTF-8
    bool has_texts = false;
    bool has_flags = false;  // version 2 and up
    std::uint16_t flags = 0;
    // The second and third SIDs' bytes ($7A from version 3, $7B from 4,
    // where the data offset's low byte leaves room for them, as the loader
    // reads them); sid_bytes counts those the header has.
    std::uint8_t second_sid = 0, third_sid = 0;
    int sid_bytes = 0;
    std::uint16_t data_load_address = 0;  // the first two data bytes
    long long file_size = 0;
    long long data_size = 0;  // bytes after the two load-address bytes
};

// Parses the header from the file's bytes; the file check has run already,
// so at least 22 bytes and the load address are there.
PsidHeader parse_psid_header(const std::vector<unsigned char>& bytes);

// The header's fields (magic, version, offsets, addresses, counts, speed,
// texts as Latin-1, flags from version 2) written into a header of size
// bytes, the rest zero: for tools and tests that make tune files.
std::vector<std::uint8_t> psid_header_bytes(const PsidHeader& header, std::size_t size);

// A 32-byte Latin-1 text field (NUL-terminated or full) as UTF-8, its
// control characters shown as '?' (printable_text(), engine/text.h).
std::string latin1_to_utf8(const unsigned char* field, std::size_t size);

// UTF-8 text as Latin-1: a character beyond U+00FF, or a byte that is not
// part of a whole UTF-8 sequence, becomes '?'.
std::string utf8_to_latin1(const std::string& text);

}  // namespace zirpel

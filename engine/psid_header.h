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
inline constexpr std::size_t kFlags = 0x76;  // version 2 and up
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

// The PSID header as the file states it, field by field, for `info`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zirpel::cli {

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

// A 32-byte Latin-1 text field (NUL-terminated or full) as UTF-8.
std::string latin1_to_utf8(const unsigned char* field, std::size_t size);

}  // namespace zirpel::cli

// MD5 (RFC 1321) of a byte string: the song-length database keys its
// entries by the hex MD5 of the whole tune file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zirpel {

using Md5Digest = std::array<std::uint8_t, 16>;

Md5Digest md5(const std::uint8_t* data, std::size_t size);

// 32 lower-case hex digits.
std::string md5_hex(const Md5Digest& digest);

// md5_hex of the whole file at path (of nothing when it cannot be read).
std::string md5_file_hex(const std::string& path);

}  // namespace zirpel

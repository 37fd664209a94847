// Text read from a file, made safe to show: a tune's title, author and
// released line, the entries of a song-length database. Such text reaches
// a terminal, a box or a desktop's media controls, and a file from
// anywhere may hold control characters (a terminal's escape sequences, a
// bell, a line feed that forges a message of its own) or bytes that are no
// UTF-8 at all.
//
//   std::string shown = printable_text(bytes_from_the_file, 40);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zirpel {

// Whether a character may be shown as it is: not a C0 or C1 control
// character, nor DEL.
constexpr bool printable_char(char32_t c) {
    return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0);
}

// The text as UTF-8 with every character that is not printable_char(), and
// every byte that is not part of a whole UTF-8 sequence, shown as '?'. With
// `most`, a longer text is cut to its first `most` characters and "...".
std::string printable_text(std::string_view utf8, std::size_t most = std::string_view::npos);

}  // namespace zirpel

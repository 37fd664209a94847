// zirpel-cli play's status line, laid out for the terminal's width: the
// title and author first, then the fields (subsong, position and length,
// CPU load, state, muted voices, a tip), three spaces apart. Where the line
// would not fit, the title is cut first (ending in an ellipsis) and goes,
// then the author; the fields are cut only when they alone do not fit. A
// column is a code point of the UTF-8 text (the tunes' texts are made
// printable before: engine/text.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zirpel::cli {

struct StatusLine {
    std::string title, author;
    std::vector<std::string> fields;
};

// The line for a terminal `width` columns wide, drawn after two spaces and
// leaving the last column free (a character there would wrap the line on
// many terminals); width 0: the whole line, as for a log.
std::string status_text(const StatusLine& line, int width);

// The columns of a UTF-8 text: its code points.
std::size_t text_columns(const std::string& text);

}  // namespace zirpel::cli

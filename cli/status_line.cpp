#include "cli/status_line.h"

namespace zirpel::cli {

namespace {

constexpr const char* kGap = "   ";
constexpr std::size_t kGapColumns = 3;
constexpr const char* kEllipsis = "\u2026";

// The first `columns` code points of the text.
std::string first_columns(const std::string& text, std::size_t columns) {
    std::size_t at = 0, seen = 0;
    while (at < text.size()) {
        const bool lead = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
        if (lead && seen++ == columns) break;
        ++at;
    }
    return text.substr(0, at);
}

// The text in at most `columns`, cut with an ellipsis; empty when not even
// one character and the ellipsis fit.
std::string cut(const std::string& text, std::size_t columns) {
    if (text_columns(text) <= columns) return text;
    if (columns < 2) return "";
    return first_columns(text, columns - 1) + kEllipsis;
}

}  // namespace

std::size_t text_columns(const std::string& text) {
    std::size_t n = 0;
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

std::string status_text(const StatusLine& line, int width) {
    std::string rest;
    for (const std::string& f : line.fields) rest += (rest.empty() ? "" : kGap) + f;
    auto head_of = [](const std::string& title, const std::string& author) {
        if (title.empty()) return author;
        return author.empty() ? title : title + " - " + author;
    };
    auto with = [&rest](const std::string& head) {
        return head.empty() ? rest : head + kGap + rest;
    };
    const std::string full = with(head_of(line.title, line.author));
    if (width <= 0) return full;
    // Two spaces before, the last column free.
    const std::size_t room = width > 3 ? static_cast<std::size_t>(width) - 3 : 0;
    if (text_columns(full) <= room) return full;
    const std::size_t fields = text_columns(rest);
    // The title cut, the author whole.
    const std::size_t author =
        line.author.empty() ? 0 : text_columns(line.author) + (line.title.empty() ? 0 : 3);
    if (!line.title.empty() && room >= fields + kGapColumns + author) {
        const std::string title = cut(line.title, room - fields - kGapColumns - author);
        if (!title.empty()) return with(head_of(title, line.author));
    }
    // Only the author, perhaps cut.
    if (!line.author.empty() && room >= fields + kGapColumns) {
        const std::string a = cut(line.author, room - fields - kGapColumns);
        if (!a.empty()) return with(a);
    }
    return first_columns(rest, room);
}

}  // namespace zirpel::cli

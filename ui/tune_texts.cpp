#include "ui/tune_texts.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "engine/psid_header.h"

namespace zirpel::ui {

TuneTexts read_tune_texts(const std::string& path) {
    TuneTexts texts;
    texts.path = path;
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes(std::istreambuf_iterator<char>(in), {});
    if (bytes.size() < static_cast<std::size_t>(kPsidMinimumSize)) return texts;
    const PsidHeader h = parse_psid_header(bytes);
    texts.has_texts = h.has_texts;
    texts.title = h.title;
    texts.author = h.author;
    texts.released = h.released;
    return texts;
}

std::string tune_tooltip(const TuneTexts& texts) {
    if (!texts.has_texts) return {};
    return "Title: " + texts.title + "\nAuthor: " + texts.author + "\nReleased: " + texts.released;
}

std::string file_name_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace zirpel::ui

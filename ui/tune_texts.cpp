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

std::string hint_caption(const TuneHints& hints) {
    std::string list;
    if (hints.real_6510) list += "echte 6510";
    if (hints.psid_pacing) list += std::string(list.empty() ? "" : ", ") + "PSID-Tempo";
    return list.empty() ? list : " - Tipp: " + list;
}

std::string hint_tooltip(const TuneHints& hints) {
    std::string lines;
    if (hints.real_6510) {
        lines +=
            "Tipp: Das Stück nutzt undokumentierte Befehle, die die eigene 6510 überspringt; "
            "\"Echte 6510-Emulation\" im Fenstermenü spielt es wie ein echter 6510.\n";
    }
    if (hints.psid_pacing) {
        lines +=
            "Tipp: Das PSID-Format liest das Tempo dieses Stücks anders; \"Tempo nach "
            "PSID-Format\" im Fenstermenü spielt es so.\n";
    }
    return lines;
}

std::string file_name_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace zirpel::ui

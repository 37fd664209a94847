// What a tune file says of itself beyond what the player needs: its title,
// author and released line, shown in the dialog's tooltip and announced
// over the media-player interface.
#pragma once

#include <string>

namespace zirpel::ui {

struct TuneTexts {
    std::string path;  // as opened
    bool has_texts = false;
    std::string title, author, released;  // UTF-8
};

// The texts of the file at path (none when it is too short to hold them).
TuneTexts read_tune_texts(const std::string& path);
// "Title: ...\nAuthor: ...\nReleased: ...", empty without texts.
std::string tune_tooltip(const TuneTexts& texts);
// The window menu's settings that would play the open tune closer to what it
// asks (engine/advice.h): the dialog hints at them without a box.
struct TuneHints {
    bool real_6510 = false;    // "Echte 6510-Emulation"
    bool psid_pacing = false;  // "Tempo nach PSID-Format"
    bool operator==(const TuneHints&) const = default;
};
// What the caption says after the tune's name: " - Tipp: echte 6510", empty
// without hints.
std::string hint_caption(const TuneHints& hints);
// The tooltip's lines for them, each ending in a newline; empty without.
std::string hint_tooltip(const TuneHints& hints);
// The file name of a path: what follows the last separator.
std::string file_name_of(const std::string& path);

}  // namespace zirpel::ui

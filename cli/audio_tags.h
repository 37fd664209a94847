// What the audio files say about the tune: the header's texts and the
// subsong, as Vorbis comments in FLAC files and a LIST/INFO chunk in WAV.
#pragma once

#include <string>

namespace zirpel::cli {

struct AudioTags {
    std::string title, author, released;  // UTF-8; empty when the file has none
    int subsong = 0;                      // 1-based
    int songs = 0;
};

}  // namespace zirpel::cli

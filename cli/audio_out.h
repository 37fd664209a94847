// Where a render's samples go: a WAV or FLAC file chosen by the name's
// extension, or a WAV stream on standard output for the name "-".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/audio_tags.h"

namespace zirpel::cli {

class AudioOut {
  public:
    virtual ~AudioOut() = default;
    virtual bool write(const std::int16_t* samples, std::uint32_t count) = 0;
    // Completes the output; a file is renamed into place only now.
    virtual bool commit() = 0;
    virtual const std::string& error() const = 0;
};

struct AudioOutRequest {
    std::string path;                // "-": standard output
    std::uint32_t sample_count = 0;  // exactly this many samples follow
    AudioTags tags;
    bool wav_tags = false;  // tags in WAV files too (FLAC files always have them)
    bool replace = true;    // false: an existing file is kept and commit() fails
};

// Opens the output; null with the reason in `error` when it cannot be.
std::unique_ptr<AudioOut> open_audio_out(const AudioOutRequest& request, std::string& error);

}  // namespace zirpel::cli

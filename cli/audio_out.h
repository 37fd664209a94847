// The sinks of a render: a WAV or FLAC file chosen by the name's extension,
// or a WAV stream on standard output for the name "-". Each is opened for an
// exact number of samples, takes them in any pieces, and is committed once:
// a file appears under its name only then.
//
//   Result<std::unique_ptr<AudioOut>> out = open_audio_out(request);
//   if (!out) return Failure{name + ": " + out.error()};
//   Result<void> w = (*out)->write(samples, n);  ...  (*out)->commit();
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/audio_tags.h"
#include "engine/clock.h"
#include "engine/result.h"

namespace zirpel::cli {

enum class AudioFormat { Wav, Flac };

// FLAC for a name that ends in ".flac" (any case), WAV for any other.
AudioFormat format_of_name(const std::string& name);
// ".wav", ".flac".
const char* format_extension(AudioFormat format);
// "wav", "flac", as --format takes them.
const char* format_word(AudioFormat format);

// A WAV file's sizes are 32-bit: the most 16-bit samples that fit beside
// its 36 bytes of header.
inline constexpr std::int64_t kWavMaxSamples = (0xFFFFFFFFLL - 36) / 2;
// The longest render a WAV file holds: whole blocks, at most kWavMaxSamples.
inline constexpr std::int64_t kWavLimitMicros =
    micros_from_samples(kWavMaxSamples / kBlockSamples * kBlockSamples);

class AudioOut {
  public:
    virtual ~AudioOut() = default;
    // count frames of the request's channels each.
    virtual Result<void> write(const std::int16_t* samples, std::uint32_t count) = 0;
    // Completes the output; a file is renamed into place only now.
    virtual Result<void> commit() = 0;
};

struct AudioOutRequest {
    std::string path;               // "-": standard output
    std::int64_t sample_count = 0;  // exactly this many samples follow (frames in stereo)
    int channels = 1;               // 2: left and right interleaved
    AudioTags tags;
    bool wav_tags = false;  // tags in WAV files too (FLAC files always have them)
    bool replace = true;    // false: an existing file is kept and commit() fails
};

// Opens the output. Refuses a WAV output longer than a WAV file holds, and
// standard output or a named stream when it is a terminal.
Result<std::unique_ptr<AudioOut>> open_audio_out(const AudioOutRequest& request);

// Where an output named `path` is written. A regular file, or a name not
// taken yet, is written beside its place under a temporary name and
// renamed there once complete: `file` is that place, after every symbolic
// link (a link is followed, not replaced). Anything else that exists (a
// device, a FIFO, /dev/stdout on a pipe) is written to as it is, as a
// stream: `stream`, and `file` is the path to open. A folder is refused.
struct OutputPlace {
    bool stream = false;
    std::string file;
};
Result<OutputPlace> output_place(const std::string& path);

// Opens an existing path that is no regular file for writing, as a stream;
// refuses a terminal.
Result<std::FILE*> open_output_stream(const std::string& path);

}  // namespace zirpel::cli

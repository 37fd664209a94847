// A RIFF WAVE file of 16-bit PCM, mono or stereo, written to a temporary file beside the
// target and renamed into place only once complete, so a failed render never
// leaves a half-written file or clobbers an existing one. Given tags, a
// LIST/INFO chunk in front of the samples names the tune.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/audio_tags.h"

namespace zirpel::cli {

class WavFile {
  public:
    WavFile() = default;
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;
    ~WavFile();

    // Creates the temporary file with a header for sample_count samples.
    bool open(const std::string& path, std::uint32_t rate, std::uint32_t sample_count,
              const AudioTags* tags = nullptr);
    // Writes to an open stream instead (standard output, a device, a FIFO):
    // no temporary file, and commit() only flushes it. The stream stays
    // open unless `owned`, when commit() and the destructor close it.
    bool open_stream(std::FILE* stream, std::uint32_t rate, std::uint32_t sample_count,
                     const AudioTags* tags = nullptr, bool owned = false);
    bool write(const std::int16_t* samples, std::uint32_t count);
    // Flushes, closes and renames into place; unless replace, an existing
    // file of the name is kept and commit fails.
    bool commit(bool replace = true);

    const std::string& error() const { return error_; }

    // Interleaved channels per sample frame (1 mono, 2 stereo), set before
    // open; sample_count and write()'s count are frames.
    int channels = 1;

  private:
    bool fail(const std::string& what);
    bool write_header(std::uint32_t rate, std::uint32_t sample_count, const AudioTags* tags);

    std::string path_, temp_path_, error_;
    // The stream's buffer, 256 KiB: a minute of sound takes about twenty
    // write() calls. The destructor closes the stream before it is freed.
    std::unique_ptr<char[]> buffer_;
    std::FILE* file_ = nullptr;
    bool stream_ = false;
    bool owned_ = false;  // a stream this object closes
};

// The most samples a WAV file holds with these tags (none: nullptr): its
// RIFF size, 32-bit, counts the header, the tags' chunk and the samples.
std::int64_t wav_max_samples(const AudioTags* tags);

// The reason a file the render would not replace is given.
inline constexpr const char* kExistsError = "exists already (--force replaces it)";

// Flushes, syncs and closes a finished temporary file (cli/temp_files.h),
// then places it under path as temp_file_place does. Returns nullptr when done; otherwise what
// failed, with errno telling why ("cannot be written", "cannot be created"), or kExistsError. On
// failure the temporary file is gone.
const char* finish_temp_file(std::FILE* file, const std::string& temp_path, const std::string& path,
                             bool replace);

}  // namespace zirpel::cli

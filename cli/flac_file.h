// A FLAC file of 16-bit mono samples through libFLAC, with the tune's texts
// as Vorbis comments. Like WavFile it is written to a temporary file beside
// the target and renamed into place once complete.
#pragma once

#include <FLAC/format.h>
#include <FLAC/stream_encoder.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/audio_tags.h"

namespace zirpel::cli {

class FlacFile {
  public:
    FlacFile() = default;
    FlacFile(const FlacFile&) = delete;
    FlacFile& operator=(const FlacFile&) = delete;
    ~FlacFile();

    // sample_count is written into the stream's header; exactly that many
    // samples must follow.
    bool open(const std::string& path, std::uint32_t rate, std::uint64_t sample_count,
              const AudioTags& tags);
    // Encodes into an open stream instead (a device, a FIFO), which this
    // object closes: no temporary file. Where the stream cannot seek, the
    // header keeps what was known at the start (the sample count) and
    // goes without the samples' MD5.
    bool open_stream(std::FILE* stream, std::uint32_t rate, std::uint64_t sample_count,
                     const AudioTags& tags);
    bool write(const std::int16_t* samples, std::uint32_t count);
    // Interleaved channels per sample frame (1 mono, 2 stereo), set before
    // open; sample_count and write()'s count are frames.
    int channels = 1;
    // Finishes the stream, flushes it to the disk and renames it into place;
    // unless replace, an existing file of the name is kept and commit fails.
    bool commit(bool replace = true);

    const std::string& error() const { return error_; }

    // What the encoder's callbacks see: the stream and the errno of the
    // first write that failed.
    struct Sink {
        std::FILE* file = nullptr;
        int write_errno = 0;
        bool seekable = true;
    };

  private:
    bool fail(const std::string& what);
    bool encoder_fail();
    bool start(std::uint32_t rate, std::uint64_t sample_count, const AudioTags& tags);
    void discard();

    std::string path_, temp_path_, error_;
    std::FILE* file_ = nullptr;
    FLAC__StreamEncoder* encoder_ = nullptr;
    FLAC__StreamMetadata* comments_ = nullptr;
    Sink sink_;
    bool stream_ = false;
};

}  // namespace zirpel::cli

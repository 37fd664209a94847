// A RIFF WAVE file of 16-bit mono PCM, written to a temporary file beside the
// target and renamed into place only once complete, so a failed render never
// leaves a half-written file or clobbers an existing one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace zirpel::cli {

class WavFile {
  public:
    WavFile() = default;
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;
    ~WavFile();

    // Creates the temporary file with a header for sample_count samples.
    bool open(const std::string& path, std::uint32_t rate, std::uint32_t sample_count);
    bool write(const std::int16_t* samples, std::uint32_t count);
    // Flushes, closes and renames into place.
    bool commit();

    const std::string& error() const { return error_; }

  private:
    bool fail(const std::string& what);

    std::string path_, temp_path_, error_;
    // The stream's buffer, 256 KiB: a minute of sound takes about twenty
    // write() calls. The destructor closes the stream before it is freed.
    std::unique_ptr<char[]> buffer_;
    std::FILE* file_ = nullptr;
};

}  // namespace zirpel::cli

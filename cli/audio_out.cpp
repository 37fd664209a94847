#include "cli/audio_out.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "cli/duration.h"
#include "cli/flac_file.h"
#include "cli/wav_file.h"

namespace zirpel::cli {

AudioFormat format_of_name(const std::string& name) {
    if (name.size() < 5) return AudioFormat::Wav;
    std::string end = name.substr(name.size() - 5);
    std::transform(end.begin(), end.end(), end.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return end == ".flac" ? AudioFormat::Flac : AudioFormat::Wav;
}

const char* format_extension(AudioFormat format) {
    return format == AudioFormat::Flac ? ".flac" : ".wav";
}

const char* format_word(AudioFormat format) {
    return format == AudioFormat::Flac ? "flac" : "wav";
}

namespace {

// WavFile and FlacFile tell a failure by false and error().
template <typename File>
class FileOut : public AudioOut {
  public:
    explicit FileOut(bool replace) : replace_(replace) {}
    Result<void> write(const std::int16_t* samples, std::uint32_t count) override {
        return outcome(file.write(samples, count));
    }
    Result<void> commit() override { return outcome(file.commit(replace_)); }
    Result<void> outcome(bool done) const {
        if (!done) return Failure{file.error()};
        return {};
    }
    File file;

  private:
    bool replace_;
};

template <typename File>
Result<std::unique_ptr<AudioOut>> opened(std::unique_ptr<FileOut<File>> out, bool done) {
    if (!done) return Failure{out->file.error()};
    return std::unique_ptr<AudioOut>(std::move(out));
}

}  // namespace

Result<std::unique_ptr<AudioOut>> open_audio_out(const AudioOutRequest& r) {
    const bool flac = r.path != "-" && format_of_name(r.path) == AudioFormat::Flac;
    if (!flac && r.sample_count > kWavMaxSamples) {
        return Failure{"too long for a WAV file (at most " + format_duration(kWavLimitMicros) +
                       ")"};
    }
    const auto count = static_cast<std::uint32_t>(r.sample_count);
    const AudioTags* wav_tags = r.wav_tags ? &r.tags : nullptr;
    if (r.path == "-") {
        if (::isatty(::fileno(stdout)) != 0) {
            return Failure{"is a terminal; give -o a file name or send it to a pipe"};
        }
        auto out = std::make_unique<FileOut<WavFile>>(true);
        const bool done = out->file.open_stream(stdout, kSampleRate, count, wav_tags);
        return opened(std::move(out), done);
    }
    if (flac) {
        auto out = std::make_unique<FileOut<FlacFile>>(r.replace);
        const bool done =
            out->file.open(r.path, kSampleRate, static_cast<std::uint64_t>(r.sample_count), r.tags);
        return opened(std::move(out), done);
    }
    auto out = std::make_unique<FileOut<WavFile>>(r.replace);
    const bool done = out->file.open(r.path, kSampleRate, count, wav_tags);
    return opened(std::move(out), done);
}

}  // namespace zirpel::cli

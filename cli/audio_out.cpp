#include "cli/audio_out.h"

#include <cstdio>

#include "cli/flac_file.h"
#include "cli/options.h"
#include "cli/wav_file.h"

namespace zirpel::cli {

namespace {

constexpr std::uint32_t kRate = 44100;

template <typename File>
class FileOut : public AudioOut {
  public:
    explicit FileOut(bool replace) : replace_(replace) {}
    bool write(const std::int16_t* samples, std::uint32_t count) override {
        return file.write(samples, count);
    }
    bool commit() override { return file.commit(replace_); }
    const std::string& error() const override { return file.error(); }
    File file;

  private:
    bool replace_;
};

}  // namespace

std::unique_ptr<AudioOut> open_audio_out(const AudioOutRequest& r, std::string& error) {
    const AudioTags* wav_tags = r.wav_tags ? &r.tags : nullptr;
    if (r.path == "-") {
        auto out = std::make_unique<FileOut<WavFile>>(true);
        if (!out->file.open_stream(stdout, kRate, r.sample_count, wav_tags)) {
            error = out->error();
            return nullptr;
        }
        return out;
    }
    if (is_flac_name(r.path)) {
        auto out = std::make_unique<FileOut<FlacFile>>(r.replace);
        if (!out->file.open(r.path, kRate, r.sample_count, r.tags)) {
            error = out->error();
            return nullptr;
        }
        return out;
    }
    auto out = std::make_unique<FileOut<WavFile>>(r.replace);
    if (!out->file.open(r.path, kRate, r.sample_count, wav_tags)) {
        error = out->error();
        return nullptr;
    }
    return out;
}

}  // namespace zirpel::cli

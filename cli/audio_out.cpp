#include "cli/audio_out.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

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

std::string error_text(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The path a chain of symbolic links ends at, whether or not anything is
// there; a link's relative target is read from the link's folder.
std::string link_target(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path at = path;
    std::error_code ec;
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(at, ec)); ++hops) {
        const fs::path to = fs::read_symlink(at, ec);
        if (ec) break;
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    return at.string();
}

}  // namespace

Result<OutputPlace> output_place(const std::string& path) {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) {
        // Nothing there yet: the file is made where the name, or the link
        // of that name, points.
        if (errno == ENOENT) return OutputPlace{false, link_target(path)};
        return OutputPlace{false, path};  // creating it says why it cannot be
    }
    if (S_ISDIR(named.st_mode)) return Failure{"is a folder, not a file"};
    if (!S_ISREG(named.st_mode)) return OutputPlace{true, path};
    // A regular file, through any links: replaced in its own folder. Where
    // the name reaches it by some other way than a path (a descriptor's
    // link in /proc, a file that was deleted), it is written where it is.
    char* real = ::realpath(path.c_str(), nullptr);
    OutputPlace place{true, path};
    struct stat there {};
    if (real != nullptr && ::stat(real, &there) == 0 && there.st_dev == named.st_dev &&
        there.st_ino == named.st_ino) {
        place = OutputPlace{false, real};
    }
    std::free(real);
    return place;
}

Result<std::FILE*> open_output_stream(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Failure{error_text("cannot be opened")};
    if (::isatty(fd) != 0) {
        ::close(fd);
        return Failure{"is a terminal; give -o a file name or send it to a pipe"};
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) {
        const int why = errno;
        ::close(fd);
        errno = why;
        return Failure{error_text("cannot be opened")};
    }
    return f;
}

Result<std::unique_ptr<AudioOut>> open_audio_out(const AudioOutRequest& r) {
    const bool flac = r.path != "-" && format_of_name(r.path) == AudioFormat::Flac;
    const AudioTags* wav_tags = r.wav_tags ? &r.tags : nullptr;
    // The tags take room from the samples: the file's sizes are 32-bit.
    const std::int64_t wav_frames = wav_max_samples(wav_tags) / r.channels;
    if (!flac && r.sample_count > wav_frames) {
        return Failure{"too long for a WAV file (at most " +
                       format_duration(micros_from_samples(wav_frames)) +
                       (wav_tags != nullptr ? " with its tags" : "") + ")"};
    }
    if (r.path == "-") {
        if (::isatty(::fileno(stdout)) != 0) {
            return Failure{"is a terminal; give -o a file name or send it to a pipe"};
        }
        auto out = std::make_unique<FileOut<WavFile>>(true);
        out->file.channels = r.channels;
        const bool done = out->file.open_stream(
            stdout, kSampleRate, static_cast<std::uint32_t>(r.sample_count), wav_tags);
        return opened(std::move(out), done);
    }
    const Result<OutputPlace> place = output_place(r.path);
    if (!place) return Failure{place.error()};
    std::FILE* stream = nullptr;
    if (place->stream) {
        Result<std::FILE*> s = open_output_stream(place->file);
        if (!s) return Failure{s.error()};
        stream = *s;
    }
    if (flac) {
        const auto count = static_cast<std::uint64_t>(r.sample_count);
        auto out = std::make_unique<FileOut<FlacFile>>(r.replace);
        out->file.channels = r.channels;
        const bool done = stream != nullptr
                              ? out->file.open_stream(stream, kSampleRate, count, r.tags)
                              : out->file.open(place->file, kSampleRate, count, r.tags);
        return opened(std::move(out), done);
    }
    const auto count = static_cast<std::uint32_t>(r.sample_count);  // checked above
    auto out = std::make_unique<FileOut<WavFile>>(r.replace);
    out->file.channels = r.channels;
    const bool done = stream != nullptr
                          ? out->file.open_stream(stream, kSampleRate, count, wav_tags, true)
                          : out->file.open(place->file, kSampleRate, count, wav_tags);
    return opened(std::move(out), done);
}

}  // namespace zirpel::cli

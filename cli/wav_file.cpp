#include "cli/wav_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/temp_files.h"

namespace zirpel::cli {

namespace {

void put_u32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put_u16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

constexpr std::size_t kBufferBytes = 256 * 1024;

// A LIST chunk of type INFO: one NUL-terminated text per field, each padded
// to an even size. INAM title, IART artist, ICOP copyright (the release
// line), ITRK the subsong.
std::vector<unsigned char> info_chunk(const AudioTags& tags) {
    std::vector<unsigned char> c = {'L', 'I', 'S', 'T', 0, 0, 0, 0, 'I', 'N', 'F', 'O'};
    auto field = [&c](const char* id, const std::string& text) {
        if (text.empty()) return;
        const std::size_t at = c.size();
        c.insert(c.end(), id, id + 4);
        c.resize(c.size() + 4);
        put_u32(&c[at + 4], static_cast<std::uint32_t>(text.size() + 1));
        c.insert(c.end(), text.begin(), text.end());
        c.push_back(0);
        if (c.size() % 2 != 0) c.push_back(0);
    };
    field("INAM", tags.title);
    field("IART", tags.author);
    field("ICOP", tags.released);
    field("ITRK", tags.subsong > 0 ? std::to_string(tags.subsong) : "");
    put_u32(&c[4], static_cast<std::uint32_t>(c.size() - 8));
    return c;
}

mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

std::int64_t wav_max_samples(const AudioTags* tags) {
    const auto info = static_cast<std::int64_t>(tags != nullptr ? info_chunk(*tags).size() : 0);
    return (std::int64_t{0xFFFFFFFF} - 36 - info) / 2;
}

WavFile::~WavFile() {
    if (file_ == nullptr) return;
    if (!stream_) {
        std::fclose(file_);
        temp_file_remove(temp_path_);
    } else if (owned_) {
        std::fclose(file_);
    }
}

bool WavFile::fail(const std::string& what) {
    error_ = what + ": " + std::strerror(errno);
    return false;
}

bool WavFile::open(const std::string& path, std::uint32_t rate, std::uint32_t sample_count,
                   const AudioTags* tags) {
    path_ = path;
    temp_path_ = path + ".partXXXXXX";
    const Result<int> created = temp_file_create(temp_path_);
    if (!created) {
        error_ = created.error();
        return false;
    }
    const int fd = *created;
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        ::close(fd);
        temp_file_remove(temp_path_);
        return fail("cannot be created");
    }
    ::fchmod(fd, 0666 & ~current_umask());  // mkstemp makes it private
    buffer_ = std::make_unique<char[]>(kBufferBytes);
    std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferBytes);
    return write_header(rate, sample_count, tags);
}

bool WavFile::open_stream(std::FILE* stream, std::uint32_t rate, std::uint32_t sample_count,
                          const AudioTags* tags, bool owned) {
    file_ = stream;
    stream_ = true;
    owned_ = owned;
    return write_header(rate, sample_count, tags);
}

bool WavFile::write_header(std::uint32_t rate, std::uint32_t sample_count, const AudioTags* tags) {
    const auto frame_bytes = static_cast<std::uint32_t>(2 * channels);
    const std::uint32_t data_bytes = sample_count * frame_bytes;
    const std::vector<unsigned char> info =
        tags != nullptr ? info_chunk(*tags) : std::vector<unsigned char>{};
    const auto info_bytes = static_cast<std::uint32_t>(info.size());
    unsigned char h[36];
    std::memcpy(h, "RIFF", 4);
    put_u32(h + 4, 36 + info_bytes + data_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_u32(h + 16, 16);                                       // fmt chunk size
    put_u16(h + 20, 1);                                        // PCM
    put_u16(h + 22, static_cast<std::uint16_t>(channels));     // 1 mono, 2 stereo
    put_u32(h + 24, rate);                                     // frames per second
    put_u32(h + 28, rate * frame_bytes);                       // bytes per second
    put_u16(h + 32, static_cast<std::uint16_t>(frame_bytes));  // block align
    put_u16(h + 34, 16);                                       // bits per sample
    unsigned char d[8];
    std::memcpy(d, "data", 4);
    put_u32(d + 4, data_bytes);
    if (std::fwrite(h, 1, sizeof h, file_) != sizeof h ||
        (!info.empty() && std::fwrite(info.data(), 1, info.size(), file_) != info.size()) ||
        std::fwrite(d, 1, sizeof d, file_) != sizeof d) {
        return fail("cannot be written");
    }
    return true;
}

bool WavFile::write(const std::int16_t* samples, std::uint32_t frames) {
    std::uint32_t count = frames * static_cast<std::uint32_t>(channels);
    if constexpr (std::endian::native == std::endian::little) {
        // The samples' bytes in memory are already the file's.
        if (std::fwrite(samples, 2, count, file_) != count) return fail("cannot be written");
        return true;
    }
    unsigned char buf[2 * 4096];
    while (count > 0) {
        const std::uint32_t n = count < 4096 ? count : 4096;
        for (std::uint32_t i = 0; i < n; ++i)
            put_u16(buf + 2 * i, static_cast<std::uint16_t>(samples[i]));
        if (std::fwrite(buf, 2, n, file_) != n) return fail("cannot be written");
        samples += n;
        count -= n;
    }
    return true;
}

const char* finish_temp_file(std::FILE* f, const std::string& temp_path, const std::string& path,
                             bool replace) {
    const bool flushed = std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    const int saved = errno;
    const bool closed = std::fclose(f) == 0;
    const char* failed = nullptr;
    if (!flushed || !closed) {
        if (!flushed) errno = saved;
        failed = "cannot be written";
        temp_file_remove(temp_path);
    } else if (!temp_file_place(temp_path, path, replace)) {
        failed = errno == EEXIST ? kExistsError : "cannot be created";
    }
    return failed;
}

bool WavFile::commit(bool replace) {
    std::FILE* f = file_;
    file_ = nullptr;
    if (stream_) {
        const bool flushed = std::fflush(f) == 0 && std::ferror(f) == 0;
        const int saved = errno;
        const bool closed = !owned_ || std::fclose(f) == 0;
        if (!flushed) errno = saved;
        return (flushed && closed) || fail("cannot be written");
    }
    const char* failed = finish_temp_file(f, temp_path_, path_, replace);
    if (failed == kExistsError) {
        error_ = kExistsError;
        return false;
    }
    if (failed != nullptr) return fail(failed);
    return true;
}

}  // namespace zirpel::cli

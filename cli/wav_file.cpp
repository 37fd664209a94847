#include "cli/wav_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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

mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

WavFile::~WavFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
        ::unlink(temp_path_.c_str());
    }
}

bool WavFile::fail(const std::string& what) {
    error_ = what + ": " + std::strerror(errno);
    return false;
}

bool WavFile::open(const std::string& path, std::uint32_t rate, std::uint32_t sample_count) {
    path_ = path;
    temp_path_ = path + ".partXXXXXX";
    int fd = ::mkstemp(temp_path_.data());
    if (fd < 0) return fail("cannot be created");
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        ::close(fd);
        ::unlink(temp_path_.c_str());
        return fail("cannot be created");
    }
    ::fchmod(fd, 0666 & ~current_umask());  // mkstemp makes it private
    buffer_ = std::make_unique<char[]>(kBufferBytes);
    std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferBytes);
    const std::uint32_t data_bytes = sample_count * 2;
    unsigned char h[44];
    std::memcpy(h, "RIFF", 4);
    put_u32(h + 4, 36 + data_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_u32(h + 16, 16);        // fmt chunk size
    put_u16(h + 20, 1);         // PCM
    put_u16(h + 22, 1);         // mono
    put_u32(h + 24, rate);      // samples per second
    put_u32(h + 28, rate * 2);  // bytes per second
    put_u16(h + 32, 2);         // block align
    put_u16(h + 34, 16);        // bits per sample
    std::memcpy(h + 36, "data", 4);
    put_u32(h + 40, data_bytes);
    if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) return fail("cannot be written");
    return true;
}

bool WavFile::write(const std::int16_t* samples, std::uint32_t count) {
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

bool WavFile::commit() {
    std::FILE* f = file_;
    file_ = nullptr;
    const bool flushed = std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    const int saved = errno;
    const bool closed = std::fclose(f) == 0;
    if (!flushed || !closed) {
        errno = flushed ? errno : saved;
        ::unlink(temp_path_.c_str());
        return fail("cannot be written");
    }
    if (::rename(temp_path_.c_str(), path_.c_str()) != 0) {
        const bool failed = fail("cannot be created");
        ::unlink(temp_path_.c_str());
        return failed;
    }
    return true;
}

}  // namespace zirpel::cli

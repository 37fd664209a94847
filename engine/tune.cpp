#include "engine/tune.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zirpel {

bool tune_needs_machine(bool rsid, std::uint16_t play_address) {
    return rsid || play_address == 0;
}

Result<void> tune_file_check(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Failure{std::strerror(errno)};
    if (S_ISDIR(st.st_mode)) return Failure{"is a directory, not a tune file"};
    if (!S_ISREG(st.st_mode)) return Failure{"is not a regular file"};
    // Non-blocking, in case the path was swapped for a FIFO since the stat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Failure{std::string("cannot be opened: ") + std::strerror(errno)};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Failure{"is not a regular file"};
    }
    const long long size = st.st_size;
    if (size < kPsidMinimumSize) {
        ::close(fd);
        return Failure{"is too short for a PSID header (" + std::to_string(size) +
                       " bytes; at least 22 are needed)"};
    }
    std::uint8_t data_offset = 0;
    const ssize_t got = ::pread(fd, &data_offset, 1, kPsidDataOffsetLow);
    ::close(fd);
    if (got != 1) return Failure{"cannot be read"};
    if (size < data_offset + 2LL) {
        return Failure{"ends before its data (data offset " + std::to_string(data_offset) +
                       ", file size " + std::to_string(size) + " bytes)"};
    }
    return {};
}

}  // namespace zirpel

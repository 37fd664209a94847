#include "engine/tune.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "engine/text.h"

namespace zirpel {

int tune_sid_count(const TuneInfo& tune) {
    int n = 0;
    for (const std::uint16_t a : tune.sid_addresses) n += a != 0;
    return n;
}

bool tune_needs_machine(bool rsid, std::uint16_t play_address) {
    return rsid || play_address == 0;
}

Result<void> tune_file_check(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Failure{std::strerror(errno)};
    if (S_ISDIR(st.st_mode)) return Failure{"is a directory, not a tune file"};
    if (!S_ISREG(st.st_mode)) return Failure{"is not a regular file"};
    const auto too_large = [](long long size) {
        return Failure{"is " + std::to_string(size) +
                       " bytes, larger than a tune file may be (at most 1 MiB)"};
    };
    if (st.st_size > kTuneFileLargest) return too_large(st.st_size);
    // Non-blocking, in case the path was swapped for a FIFO since the stat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Failure{std::string("cannot be opened: ") + std::strerror(errno)};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Failure{"is not a regular file"};
    }
    const long long size = st.st_size;
    if (size > kTuneFileLargest) {
        ::close(fd);
        return too_large(size);
    }
    if (size < kPsidMinimumSize) {
        ::close(fd);
        return Failure{"is too short for a PSID header (" + std::to_string(size) +
                       " bytes; at least 22 are needed)"};
    }
    char magic[4];
    std::uint8_t data_offset = 0;
    const bool read = ::pread(fd, magic, sizeof magic, 0) == sizeof magic &&
                      ::pread(fd, &data_offset, 1, kPsidDataOffsetLow) == 1;
    ::close(fd);
    if (!read) return Failure{"cannot be read"};
    const std::string_view begins(magic, sizeof magic);
    if (begins != "PSID" && begins != "RSID") {
        return Failure{"is not a PSID or RSID tune (it begins \"" + printable_text(begins) +
                       "\", not \"PSID\" or \"RSID\")"};
    }
    if (size < data_offset + 2LL) {
        return Failure{"ends before its data (data offset " + std::to_string(data_offset) +
                       ", file size " + std::to_string(size) + " bytes)"};
    }
    return {};
}

}  // namespace zirpel

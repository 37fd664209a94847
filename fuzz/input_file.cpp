#include "fuzz/input_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zirpel::fuzz {

namespace {

struct MemoryFile {
    int fd = -1;
    std::string path;
    MemoryFile() {
        fd = ::memfd_create("zirpel-fuzz-input", MFD_CLOEXEC);
        if (fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        path = "/proc/self/fd/" + std::to_string(fd);
    }
};

}  // namespace

const std::string& input_as_file(const std::uint8_t* data, std::size_t size) {
    static const MemoryFile file;
    if (::ftruncate(file.fd, 0) != 0 ||
        (size > 0 && ::pwrite(file.fd, data, size, 0) != static_cast<ssize_t>(size))) {
        std::perror("zirpel fuzz input file");
        std::abort();
    }
    return file.path;
}

}  // namespace zirpel::fuzz

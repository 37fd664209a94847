#include "platform/port_output.h"

#include <cerrno>
#include <cstring>

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
#include <sys/io.h>
#define ZIRPEL_HAVE_X86_PORTS 1
#else
#define ZIRPEL_HAVE_X86_PORTS 0
#endif

namespace zirpel::platform {

namespace {

class HardwarePortOutput final : public PortOutput {
  public:
    void out_byte(std::uint16_t port, std::uint8_t value) override {
#if ZIRPEL_HAVE_X86_PORTS
        outb(value, port);
#else
        (void)port;
        (void)value;
#endif
    }
};

}  // namespace

PortOutput& hardware_port_output() {
    static HardwarePortOutput output;
    return output;
}

PortAccess request_port_access(std::uint16_t first, unsigned count) {
    PortAccess access;
#if ZIRPEL_HAVE_X86_PORTS
    if (ioperm(first, count, 1) == 0) {
        access.granted = true;
        return access;
    }
    access.error_number = errno;
    access.reason = std::strerror(access.error_number);
#else
    (void)first;
    (void)count;
    access.error_number = ENOSYS;
    access.reason = "I/O port output is only available on x86 Linux";
#endif
    return access;
}

void release_port_access(std::uint16_t first, unsigned count) {
#if ZIRPEL_HAVE_X86_PORTS
    ioperm(first, count, 0);
#else
    (void)first;
    (void)count;
#endif
}

}  // namespace zirpel::platform

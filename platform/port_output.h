// Byte output to x86 I/O ports, the way the card on the ISA bus is reached.
//
// The engine writes through a PortOutput chosen at run time: the real one
// (ioperm/outb on x86 Linux) for a card in the machine, a recording one in
// tests. Access to the ports must be asked for explicitly before the first
// write; a refusal comes back to the caller with the system's reason.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zirpel::platform {

class PortOutput {
  public:
    virtual ~PortOutput() = default;
    // Writes one byte to an I/O port. Has no error path: a port without a
    // device behind it swallows the byte, as the bus does.
    virtual void out_byte(std::uint16_t port, std::uint8_t value) = 0;
};

struct PortAccess {
    bool granted = false;
    int error_number = 0;  // errno of the refusal, 0 when granted
    std::string reason;    // the system's words for the refusal, empty when granted
};

// The process's real port output: outb on x86, nothing elsewhere (access is
// then always refused, so nothing reaches it).
PortOutput& hardware_port_output();

// Asks the kernel for access to count ports from first on (ioperm). Needs
// CAP_SYS_RAWIO; refused elsewhere with the system's reason.
PortAccess request_port_access(std::uint16_t first, unsigned count);

// Gives up the access asked for above. Harmless when none was granted.
void release_port_access(std::uint16_t first, unsigned count);

// Entries kept in order from any thread, read back whole: what the
// stand-ins for the card in tests record.
template <class Entry>
class WriteLog {
  public:
    void add(Entry entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<Entry> writes() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

struct PortWrite {
    std::uint16_t port;
    std::uint8_t value;
    bool operator==(const PortWrite&) const = default;
};

// Keeps every byte written, in order: the stand-in for the card in tests.
// Safe to write from the playback threads while a test reads.
class RecordingPortOutput final : public PortOutput, public WriteLog<PortWrite> {
  public:
    using Write = PortWrite;
    void out_byte(std::uint16_t port, std::uint8_t value) override { add({port, value}); }
};

}  // namespace zirpel::platform

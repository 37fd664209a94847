// The card's side of the SID door: a HardSID card on the ISA bus, reached
// through two I/O ports. Each register write puts the value on the data
// port (0x300) and the register number on the register port (0x301), then
// waits a fixed count: the card has no handshake, so that wait is the only
// spacing between two writes that the chip gets.
#pragma once

#include <cstdint>

#include "sid/sid_registers.h"

namespace zirpel::platform {
class PortOutput;
}

namespace zirpel {

inline constexpr std::uint16_t kCardDataPort = 0x300;
inline constexpr std::uint16_t kCardRegisterPort = 0x301;
inline constexpr int kCardWaitIterations = 4095;

class CardDoor final : public SidCardPort {
  public:
    // ports: where the bytes go; the hardware's ports when null (tests give
    // a recording output).
    explicit CardDoor(platform::PortOutput* ports = nullptr) : ports_(ports) {}
    // The register number goes out as its low eight bits.
    void write(std::int32_t reg, std::uint8_t value) override;
    void set_ports(platform::PortOutput* ports) { ports_ = ports; }

  private:
    platform::PortOutput* ports_;
};

}  // namespace zirpel

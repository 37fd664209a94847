// A card that keeps every register write it is given, in order: the SID
// door's card side in tests, without ports.
#pragma once

#include <cstdint>

#include "platform/port_output.h"
#include "sid/sid_registers.h"

namespace zirpel::test {

struct CardWrite {
    std::int32_t reg;
    std::uint8_t value;
    bool operator==(const CardWrite&) const = default;
};

class RecordingCard final : public SidCardPort, public platform::WriteLog<CardWrite> {
  public:
    using Write = CardWrite;
    void write(std::int32_t reg, std::uint8_t value) override { add({reg, value}); }
};

}  // namespace zirpel::test

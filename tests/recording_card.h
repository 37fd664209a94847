// A card that keeps every register write it is given, in order: the SID
// door's card side in tests, without ports.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "sid/sid_registers.h"

namespace zirpel::test {

class RecordingCard final : public SidCardPort {
  public:
    struct Write {
        std::int32_t reg;
        std::uint8_t value;
        bool operator==(const Write&) const = default;
    };

    void write(std::int32_t reg, std::uint8_t value) override {
        std::lock_guard lock(mutex_);
        writes_.push_back({reg, value});
    }
    std::vector<Write> writes() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        writes_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Write> writes_;
};

}  // namespace zirpel::test

// Auto-reset events and a wait for any of them, the stand-in for the
// kernel's event objects: an event stays set until one wait takes it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace zirpel::platform {

// A small set of auto-reset events (index 0-31) sharing one wait.
class EventGroup {
  public:
    void signal(int index);
    // Blocks until an event of the mask is set; clears the lowest such and
    // returns its index.
    int wait_any(unsigned mask);
    // As wait_any, giving up after the timeout (nullopt).
    std::optional<int> wait_any_for(unsigned mask, std::chrono::milliseconds timeout);
    // Clears every event.
    void reset();

  private:
    int take(unsigned mask);

    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned set_ = 0;
};

}  // namespace zirpel::platform

// The card path: every register write goes to the card's ports (through the
// card door, output/card_door.h); a periodic timer at the subsong's pacing
// calls the play routine and reports the CPU load. It owns its timer and
// works on one engine under one lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "output/front_end.h"
#include "platform/periodic_timer.h"

namespace zirpel {

struct Engine;

// The card path: a periodic timer at the subsong's pacing calls the play
// routine, whose register writes go to the card.
class CardOutput {
  public:
    explicit CardOutput(const OutputShare& share) : io_(share) {}

    // The timer's period for the current subsong (timer_period_micros()).
    std::chrono::microseconds period() const;
    void start();
    void close();
    // The init call has moved the subsong: the timer takes its pacing.
    void pacing_changed();
    // One timer tick.
    void tick();
    bool running() const { return timer_.load() != 0; }
    // The running timer's identifier (0 when none runs).
    std::atomic<platform::TimerId>& timer() { return timer_; }
    // The ticks that ran at speed byte 1 (never reset).
    std::atomic<std::int32_t>& ticks() { return ticks_; }

  private:
    OutputShare io_;
    std::atomic<platform::TimerId> timer_{0};
    std::atomic<std::int32_t> ticks_{0};
    std::chrono::steady_clock::time_point last_report_;
};

}  // namespace zirpel

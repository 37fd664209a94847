// A periodic timer, the stand-in for the multimedia timer: a callback on a
// thread of its own at absolute deadlines start + k x period, so it does not
// drift; killing it waits until a running callback has returned.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace zirpel::platform {

using TimerId = std::uint32_t;

// The clock a timer keeps its deadlines on: the steady clock unless the
// caller gives another (a test's clock that it moves itself).
struct TimerClock {
    using time_point = std::chrono::steady_clock::time_point;
    // The time now.
    std::function<time_point()> now;
    // Waits on `wake` with `lock` held until `deadline` has come or until
    // stopped() holds, and returns stopped(). `wake` is notified, under the
    // lock, when the timer is killed.
    std::function<bool(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                       time_point deadline, const std::function<bool()>& stopped)>
        wait_until;
};

// The steady clock, and condition_variable::wait_until on it.
TimerClock steady_timer_clock();

// Starts the timer; returns its identifier, or 0 if it cannot be started
// (a period of 0, no callback, a clock without its functions, or no
// thread). The first call comes one period from now.
TimerId timer_start(std::chrono::microseconds period, std::function<void()> callback,
                    TimerClock clock = steady_timer_clock());

// Stops the timer and waits for a running callback to return; no call comes
// after it. Must not be called from the timer's own callback. Unknown
// identifiers are ignored.
void timer_kill(TimerId id);

// Changes the period of a running timer: the deadline after the next one
// comes at the new period. Unknown identifiers are ignored.
void timer_set_period(TimerId id, std::chrono::microseconds period);

// The period of a running timer; 0 for unknown identifiers.
std::chrono::microseconds timer_period(TimerId id);

// Timers that are running now.
int timer_count();

}  // namespace zirpel::platform

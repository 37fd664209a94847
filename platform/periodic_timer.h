// A periodic timer, the stand-in for the multimedia timer: a callback on a
// thread of its own at absolute deadlines start + k x period, so it does not
// drift; killing it waits until a running callback has returned.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace zirpel::platform {

using TimerId = std::uint32_t;

// Starts the timer; returns its identifier, or 0 if it cannot be started
// (a period of 0, or no thread). The first call comes one period from now.
TimerId timer_start(std::chrono::microseconds period, std::function<void()> callback);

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

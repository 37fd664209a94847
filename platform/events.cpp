#include "platform/events.h"

#include <bit>

namespace zirpel::platform {

void EventGroup::signal(int index) {
    {
        std::lock_guard lock(mutex_);
        set_ |= 1u << index;
    }
    changed_.notify_all();
}

int EventGroup::take(unsigned mask) {
    const unsigned ready = set_ & mask;
    const int index = std::countr_zero(ready);
    set_ &= ~(1u << index);
    return index;
}

int EventGroup::wait_any(unsigned mask) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return (set_ & mask) != 0; });
    return take(mask);
}

std::optional<int> EventGroup::wait_any_for(unsigned mask, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return (set_ & mask) != 0; })) return std::nullopt;
    return take(mask);
}

void EventGroup::reset() {
    std::lock_guard lock(mutex_);
    set_ = 0;
}

}  // namespace zirpel::platform

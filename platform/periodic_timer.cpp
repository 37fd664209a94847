#include "platform/periodic_timer.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/threads.h"

namespace zirpel::platform {

namespace {

struct Timer {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::chrono::microseconds period{0};
    TimerClock clock;
    std::thread thread;
};

std::mutex registry_mutex;
std::map<TimerId, std::unique_ptr<Timer>> registry;
TimerId next_id = 1;

void run(Timer& timer, const std::function<void()>& callback) {
    std::unique_lock lock(timer.mutex);
    const std::function<bool()> stopped = [&timer] { return timer.stop; };
    auto deadline = timer.clock.now() + timer.period;
    for (;;) {
        if (timer.clock.wait_until(lock, timer.wake, deadline, stopped)) return;
        lock.unlock();
        callback();
        lock.lock();
        deadline += timer.period;
    }
}

}  // namespace

TimerClock steady_timer_clock() {
    return {[] { return std::chrono::steady_clock::now(); },
            [](std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
               TimerClock::time_point deadline, const std::function<bool()>& stopped) {
                return wake.wait_until(lock, deadline, stopped);
            }};
}

TimerId timer_start(std::chrono::microseconds period, std::function<void()> callback,
                    TimerClock clock) {
    if (period.count() <= 0 || !callback || !clock.now || !clock.wait_until) return 0;
    auto timer = std::make_unique<Timer>();
    Timer& t = *timer;
    t.period = period;
    t.clock = std::move(clock);
    try {
        start_realtime_thread(t.thread, [&t, cb = std::move(callback)] { run(t, cb); });
    } catch (const std::system_error&) {
        return 0;
    }
    std::lock_guard lock(registry_mutex);
    TimerId id = next_id++;
    if (next_id == 0) next_id = 1;
    registry.emplace(id, std::move(timer));
    return id;
}

void timer_kill(TimerId id) {
    std::unique_ptr<Timer> timer;
    {
        std::lock_guard lock(registry_mutex);
        auto it = registry.find(id);
        if (it == registry.end()) return;
        timer = std::move(it->second);
        registry.erase(it);
    }
    {
        std::lock_guard lock(timer->mutex);
        timer->stop = true;
    }
    timer->wake.notify_all();
    timer->thread.join();
}

void timer_set_period(TimerId id, std::chrono::microseconds period) {
    if (period.count() <= 0) return;
    std::lock_guard lock(registry_mutex);
    auto it = registry.find(id);
    if (it == registry.end()) return;
    std::lock_guard timer_lock(it->second->mutex);
    it->second->period = period;
}

std::chrono::microseconds timer_period(TimerId id) {
    std::lock_guard lock(registry_mutex);
    auto it = registry.find(id);
    if (it == registry.end()) return std::chrono::microseconds(0);
    std::lock_guard timer_lock(it->second->mutex);
    return it->second->period;
}

int timer_count() {
    std::lock_guard lock(registry_mutex);
    return static_cast<int>(registry.size());
}

}  // namespace zirpel::platform

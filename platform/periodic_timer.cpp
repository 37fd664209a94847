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
    std::thread thread;
};

std::mutex registry_mutex;
std::map<TimerId, std::unique_ptr<Timer>> registry;
TimerId next_id = 1;

void run(Timer& timer, std::chrono::microseconds period, const std::function<void()>& callback) {
    auto deadline = std::chrono::steady_clock::now() + period;
    std::unique_lock lock(timer.mutex);
    for (;;) {
        if (timer.wake.wait_until(lock, deadline, [&] { return timer.stop; })) return;
        lock.unlock();
        callback();
        lock.lock();
        deadline += period;
    }
}

}  // namespace

TimerId timer_start(std::chrono::microseconds period, std::function<void()> callback) {
    if (period.count() <= 0 || !callback) return 0;
    auto timer = std::make_unique<Timer>();
    Timer& t = *timer;
    try {
        start_realtime_thread(t.thread,
                              [&t, period, cb = std::move(callback)] { run(t, period, cb); });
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

int timer_count() {
    std::lock_guard lock(registry_mutex);
    return static_cast<int>(registry.size());
}

}  // namespace zirpel::platform

// The kernel stand-ins: auto-reset events with a wait for any of them, and
// the periodic timer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/events.h"
#include "platform/periodic_timer.h"

namespace zirpel::platform {
namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

TEST(EventGroup, AutoResetAndLowestFirst) {
    EventGroup events;
    events.signal(1);
    events.signal(0);
    events.signal(0);  // still one event: it is set or not
    EXPECT_EQ(events.wait_any(0b11), 0);
    EXPECT_EQ(events.wait_any(0b11), 1);
    EXPECT_EQ(events.wait_any_for(0b11, 10ms), std::nullopt);  // each wait took one
    events.signal(2);
    EXPECT_EQ(events.wait_any_for(0b011, 10ms), std::nullopt);  // not in the mask
    EXPECT_EQ(events.wait_any_for(0b100, 10ms), 2);
    std::thread later([&events] {
        std::this_thread::sleep_for(20ms);
        events.signal(1);
    });
    EXPECT_EQ(events.wait_any(0b11), 1);  // wakes for a signal from another thread
    later.join();
}

// A clock the test moves itself. The timer's waits pass while the test has
// granted them, the time jumping to each deadline (never back); with none
// granted, a wait parks until the test grants more or the timer is killed.
// A callback that works for a while moves the time on by its work.
class FakeClock {
  public:
    using time_point = TimerClock::time_point;
    explicit FakeClock(time_point start) : now_(start) {}

    TimerClock clock() {
        return {[this] { return now(); },
                [this](std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                       time_point deadline, const std::function<bool()>& stopped) {
                    return wait(lock, wake, deadline, stopped);
                }};
    }
    time_point now() {
        std::lock_guard lock(mutex_);
        return now_;
    }
    // In a callback: keeps the time it was called at, then works for `work`.
    void tick(std::chrono::milliseconds work) {
        std::lock_guard lock(mutex_);
        ticks_.push_back(now_);
        now_ += work;
    }
    void grant(int waits) {
        std::mutex* timer_mutex = nullptr;
        std::condition_variable* wake = nullptr;
        {
            std::lock_guard lock(mutex_);
            granted_ += waits;
            timer_mutex = timer_mutex_;
            wake = wake_;
        }
        if (wake == nullptr) return;  // the timer's first wait has not come: it sees the grant
        { std::lock_guard lock(*timer_mutex); }  // a wait under way is parked or sees it
        wake->notify_all();
    }
    // Until the timer has asked for `waits` deadlines and is parked on the
    // last. The minute only guards against a hang.
    bool parked_after(std::size_t waits) {
        std::unique_lock lock(mutex_);
        return parked_changed_.wait_for(lock, std::chrono::seconds(60),
                                        [&] { return parked_ && deadlines_.size() == waits; });
    }
    // The deadlines the timer waited for, and the times of its calls, as
    // offsets from `start`.
    std::vector<long> deadlines_ms(time_point start) {
        std::lock_guard lock(mutex_);
        return offsets(deadlines_, start);
    }
    std::vector<long> ticks_ms(time_point start) {
        std::lock_guard lock(mutex_);
        return offsets(ticks_, start);
    }

  private:
    bool wait(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
              time_point deadline, const std::function<bool()>& stopped) {
        {
            std::lock_guard own(mutex_);
            timer_mutex_ = lock.mutex();
            wake_ = &wake;
            deadlines_.push_back(deadline);
        }
        wake.wait(lock, [&] { return stopped() || pass(deadline); });
        return stopped();
    }
    bool pass(time_point deadline) {
        std::lock_guard own(mutex_);
        if (granted_ == 0) {
            parked_ = true;
            parked_changed_.notify_all();
            return false;
        }
        --granted_;
        parked_ = false;
        if (now_ < deadline) now_ = deadline;
        return true;
    }
    static std::vector<long> offsets(const std::vector<time_point>& times, time_point start) {
        std::vector<long> ms;
        for (const time_point t : times)
            ms.push_back(static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(t - start).count()));
        return ms;
    }

    std::mutex mutex_;
    std::condition_variable parked_changed_;
    time_point now_;
    int granted_ = 0;
    bool parked_ = false;
    std::vector<time_point> deadlines_, ticks_;
    std::mutex* timer_mutex_ = nullptr;
    std::condition_variable* wake_ = nullptr;
};

const FakeClock::time_point kStart = FakeClock::time_point{} + std::chrono::hours(1);

// The k-th deadline is start + (k + 1) x period whatever the callbacks
// before it did: the second call works 25 ms, past the two deadlines after
// it, which then come at once, and the one after that is on time again.
//   deadline  10  20  30  40  50  60  70  (80: parked)
//   called at 10  20  45  48  51  60  70   (45 = 20 + 25; then 3 ms each)
// A timer that waited a period after each call would ask for 10, 23, 58;
// one that skipped the deadlines it missed, for 10, 20, 50.
TEST(PeriodicTimer, TicksAtAbsoluteDeadlinesWithoutDrift) {
    FakeClock fake(kStart);
    const std::vector<std::chrono::milliseconds> work = {3ms, 25ms, 3ms, 3ms, 3ms, 3ms, 3ms};
    std::size_t calls = 0;  // the timer's thread alone counts them
    fake.grant(static_cast<int>(work.size()));
    const TimerId id = timer_start(
        10ms, [&] { fake.tick(work.at(calls++)); }, fake.clock());
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(fake.parked_after(8));
    timer_kill(id);
    EXPECT_EQ(fake.deadlines_ms(kStart), (std::vector<long>{10, 20, 30, 40, 50, 60, 70, 80}));
    EXPECT_EQ(fake.ticks_ms(kStart), (std::vector<long>{10, 20, 45, 48, 51, 60, 70}));
    EXPECT_EQ(timer_count(), 0);
}

// A new period counts from the deadline the timer is waiting for: parked
// on 40 when the period becomes 25 ms, it calls at 40, then 65, then asks
// for 90.
TEST(PeriodicTimer, ANewPeriodStartsAfterTheNextDeadline) {
    FakeClock fake(kStart);
    fake.grant(3);
    const TimerId id = timer_start(
        10ms, [&] { fake.tick(0ms); }, fake.clock());
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(fake.parked_after(4));
    timer_set_period(id, 25ms);
    EXPECT_EQ(timer_period(id), 25ms);
    fake.grant(2);
    ASSERT_TRUE(fake.parked_after(6));
    timer_kill(id);
    EXPECT_EQ(fake.deadlines_ms(kStart), (std::vector<long>{10, 20, 30, 40, 65, 90}));
    EXPECT_EQ(fake.ticks_ms(kStart), (std::vector<long>{10, 20, 30, 40, 65}));
    EXPECT_EQ(timer_period(id), 0us);  // killed: unknown
}

// On the steady clock, the default, no call comes before its deadline,
// however loaded the machine: the k-th no earlier than k + 1 periods after
// the start.
TEST(PeriodicTimer, OnTheSteadyClockNoCallComesEarly) {
    constexpr std::size_t kCalls = 5;
    std::mutex m;
    std::condition_variable called;
    std::vector<clock_type::time_point> ticks;
    const auto start = clock_type::now();
    const TimerId id = timer_start(2ms, [&] {
        std::lock_guard lock(m);
        ticks.push_back(clock_type::now());
        called.notify_all();
    });
    ASSERT_NE(id, 0u);
    {
        std::unique_lock lock(m);
        // The minute only guards against a timer that never calls.
        ASSERT_TRUE(called.wait_for(lock, 60s, [&] { return ticks.size() >= kCalls; }));
    }
    timer_kill(id);
    std::lock_guard lock(m);
    for (std::size_t k = 0; k < ticks.size(); ++k) {
        EXPECT_GE(ticks[k] - start, static_cast<long>(k + 1) * 2ms) << "call " << k;
    }
}

TEST(PeriodicTimer, KillWaitsForARunningCallback) {
    std::atomic<int> running{0}, calls{0};
    const TimerId id = timer_start(5ms, [&] {
        running = 1;
        std::this_thread::sleep_for(100ms);
        ++calls;
        running = 0;
    });
    ASSERT_NE(id, 0u);
    while (running.load() == 0) std::this_thread::sleep_for(1ms);
    timer_kill(id);
    EXPECT_EQ(running.load(), 0);  // the callback under way had returned
    const int after_kill = calls.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.load(), after_kill);  // and none came after
    timer_kill(id);                       // a second kill is harmless
}

TEST(PeriodicTimer, ZeroIsTheAnswerForATimerThatCannotStart) {
    EXPECT_EQ(timer_start(0ms, [] {}), 0u);
    EXPECT_EQ(timer_start(10ms, {}), 0u);
    TimerClock no_wait = steady_timer_clock();
    no_wait.wait_until = nullptr;
    EXPECT_EQ(timer_start(
                  10ms, [] {}, no_wait),
              0u);
    TimerClock no_time = steady_timer_clock();
    no_time.now = nullptr;
    EXPECT_EQ(timer_start(
                  10ms, [] {}, no_time),
              0u);
    EXPECT_EQ(timer_count(), 0);
}

}  // namespace
}  // namespace zirpel::platform

// The kernel stand-ins: auto-reset events with a wait for any of them, and
// the periodic timer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

TEST(PeriodicTimer, TicksAtAbsoluteDeadlinesWithoutDrift) {
    std::vector<clock_type::time_point> ticks;
    std::mutex m;
    const auto start = clock_type::now();
    const TimerId id = timer_start(10ms, [&] {
        std::lock_guard lock(m);
        ticks.push_back(clock_type::now());
        std::this_thread::sleep_for(3ms);  // work in the callback does not push the next tick
    });
    ASSERT_NE(id, 0u);
    std::this_thread::sleep_for(1005ms);
    timer_kill(id);
    std::lock_guard lock(m);
    // A timer that slept a period after each callback would lose 3 ms a
    // tick: about 77 ticks, the last some 300 ms late.
    ASSERT_GE(ticks.size(), 90u);
    EXPECT_LE(ticks.size(), 101u);
    // The k-th tick comes at start + (k + 1) x 10 ms, however late the ones before it were.
    const auto last = ticks.back() - start;
    const auto expected = static_cast<long>(ticks.size()) * 10ms;
    EXPECT_LT(std::chrono::abs(last - expected), 30ms);
    EXPECT_EQ(timer_count(), 0);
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
}

}  // namespace
}  // namespace zirpel::platform

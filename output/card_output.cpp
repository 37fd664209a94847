#include "output/card_output.h"

#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/pacing.h"

namespace zirpel {

std::chrono::microseconds CardOutput::period() const {
    return std::chrono::microseconds(timer_period_micros(engine_));
}

void CardOutput::start() {
    std::chrono::microseconds first;
    {
        std::lock_guard lock(lock_);
        first = period();
    }
    last_report_ = std::chrono::steady_clock::now();
    timer_.store(platform::timer_start(first, [this] { tick(); }));
}

void CardOutput::close() {
    if (const platform::TimerId id = timer_.exchange(0)) platform::timer_kill(id);
}

void CardOutput::pacing_changed() {
    const platform::TimerId id = timer_.load();
    if (id == 0) return;
    std::chrono::microseconds p;
    {
        std::lock_guard lock(lock_);
        p = period();
    }
    platform::timer_set_period(id, p);
}

void CardOutput::tick() {
    // The engine may be replaced whole (a seek) while the timer runs: its
    // settings are read under the lock too.
    LoadMeter meter;
    bool double_speed, fifty;
    {
        std::lock_guard lock(lock_);
        meter = load_meter(engine_);
        const Pacing pacing = engine_.settings().pacing;
        double_speed = pacing_double_speed(engine_.tune, pacing);
        fifty = engine_.tune.speed_byte == 0 && !pacing_uses_cia(engine_.tune, pacing);
    }
    if (state_.load() != TransportState::Paused) {
        std::int32_t cycles;
        std::chrono::microseconds next{0};
        {
            std::lock_guard lock(lock_);
            cycles = run_play_routine(engine_);
            // The timer reloads from the latch as the play routine leaves it.
            if (pacing_uses_cia(engine_.tune, engine_.settings().pacing)) next = period();
        }
        load_cycles_.fetch_add(cycles);
        if (next.count() > 0) platform::timer_set_period(timer_.load(), next);
    }
    if (meter.machine_frames()) {
        report_.send(meter.after_tick(load_cycles_.exchange(0)));  // a tick is a frame
        return;
    }
    if (double_speed) {
        if (ticks_.fetch_add(1) & 1) return;
    } else if (!fifty) {
        // Other rates: a report at the first tick at least 20 ms after the
        // last, its cycles scaled to 20 ms.
        const auto now = std::chrono::steady_clock::now();
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(now - last_report_).count();
        if (elapsed < 20000) return;
        last_report_ = now;
        const std::int64_t scaled = std::int64_t{load_cycles_.exchange(0)} * 20000 / elapsed;
        report_.send(meter.after_tick(static_cast<std::int32_t>(scaled)));
        return;
    }
    report_.send(meter.after_tick(load_cycles_.exchange(0)));
}

}  // namespace zirpel

#include "output/card_output.h"

#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/pacing.h"

namespace zirpel {

std::chrono::microseconds CardOutput::period() const {
    return std::chrono::microseconds(timer_period_micros(io_.engine));
}

void CardOutput::start() {
    std::chrono::microseconds first;
    {
        std::lock_guard lock(io_.lock);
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
        std::lock_guard lock(io_.lock);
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
        std::lock_guard lock(io_.lock);
        meter = load_meter(io_.engine);
        const Pacing pacing = io_.engine.settings().pacing;
        double_speed = pacing_double_speed(io_.engine.tune, pacing);
        fifty = io_.engine.tune.speed_byte == 0 && !pacing_uses_cia(io_.engine.tune, pacing);
    }
    if (io_.state.load() != TransportState::Paused) {
        std::int32_t cycles;
        std::chrono::microseconds next{0};
        {
            std::lock_guard lock(io_.lock);
            cycles = run_play_routine(io_.engine);
            // The timer reloads from the latch as the play routine leaves it.
            if (pacing_uses_cia(io_.engine.tune, io_.engine.settings().pacing)) next = period();
        }
        io_.load_cycles.fetch_add(cycles);
        if (next.count() > 0) platform::timer_set_period(timer_.load(), next);
    }
    if (meter.machine_frames()) {
        io_.report.send(meter.after_tick(io_.load_cycles.exchange(0)));  // a tick is a frame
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
        const std::int64_t scaled = std::int64_t{io_.load_cycles.exchange(0)} * 20000 / elapsed;
        io_.report.send(meter.after_tick(static_cast<std::int32_t>(scaled)));
        return;
    }
    io_.report.send(meter.after_tick(io_.load_cycles.exchange(0)));
}

}  // namespace zirpel

#include "output/playback.h"

#include "cpu/cpu.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/pacing.h"
#include "platform/threads.h"
#include "sid/sid_registers.h"

namespace zirpel {

void CpuLoadReport::send(int value) {
    if (!front_.post || !front_.cpu_load) return;
    std::uint64_t ticket;
    {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        ticket = ++sent_;
    }
    const std::uint64_t generation = generation_.load();
    front_.post([this, value, ticket, generation] {
        if (generation_.load() == generation) front_.cpu_load(value);
        {
            std::lock_guard lock(mutex_);
            if (handled_ < ticket) handled_ = ticket;
        }
        done_.notify_all();
    });
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this, ticket] { return handled_ >= ticket || closing_; });
}

void CpuLoadReport::set_closing(bool closing) {
    {
        std::lock_guard lock(mutex_);
        closing_ = closing;
    }
    done_.notify_all();
}

namespace {
constexpr int kWakeEvent = 2;
constexpr unsigned kRenderEvents = 0b111;
}  // namespace

bool SoftwareStream::open() {
    if (!audio_.open(kStreamBytes)) {
        error_ = audio_.error();
        return false;
    }
    audio_.play();
    return true;
}

void SoftwareStream::start() {
    if (!audio_.is_open()) return;  // nothing may use a buffer that was not created
    audio_.stop();                  // notifications are set on a stopped buffer
    events_.reset();
    audio_.set_notifications({{0, &events_, 0}, {kHalfBytes, &events_, 1}});
    {
        std::lock_guard lock(lock_);
        pacer_start(engine_);
        meter_ = load_meter(engine_);
    }
    pacing_dirty_.store(false);
    // Both halves hold the tune before the buffer plays from its start, so
    // the device's first samples are the first rendered ones, with no gap.
    std::int32_t cycles = 0;
    for (const std::uint32_t offset : {0u, kHalfBytes}) {
        cycles = 0;  // the report after the first pass covers one half
        std::int16_t* half = audio_.lock(offset, kHalfBytes);
        if (half == nullptr) continue;
        for (std::uint32_t b = 0; b < 8; ++b)
            cycles += pacer_fill(engine_, half + b * kBlockSamples, kBlockSamples, &lock_);
        audio_.unlock();
    }
    load_cycles_.store(cycles);
    audio_.rewind();
    audio_.play();
    platform::start_realtime_thread(thread_, [this] { render_loop(); });
}

void SoftwareStream::close() {
    if (thread_.joinable()) {
        audio_.stop();
        events_.signal(kWakeEvent);
        thread_.join();
    }
    audio_.close();
}

void SoftwareStream::render_loop() {
    // Event 0: the cursor plays the first half, so the second is free;
    // anything else (event 1, the wake-up) means the first.
    auto free_half = [this] { return events_.wait_any(kRenderEvents) == 0 ? kHalfBytes : 0u; };
    // start() has filled both halves: the first pass waits for one to be played.
    std::uint32_t offset = free_half();
    while (flags_.playing.load() != 0) {
        const std::int32_t load = load_cycles_.load();
        report_.send(meter_.after_pass(load));
        std::int16_t* half = audio_.lock(offset, kHalfBytes);
        load_cycles_.store(0);
        if (half != nullptr) {
            if (flags_.paused.load() == 0) {
                for (std::uint32_t b = 0; b < 8; ++b) {
                    // A closing stream is already stopped: the rest of the
                    // half would never be heard, and a runaway play routine
                    // would hold the close up for a whole pass.
                    if (flags_.playing.load() == 0) break;
                    if (pacing_dirty_.exchange(false)) {
                        std::lock_guard lock(lock_);
                        engine_.pacer.period = pacing_period(engine_);
                    }
                    load_cycles_.fetch_add(
                        pacer_fill(engine_, half + b * kBlockSamples, kBlockSamples, &lock_));
                }
            }
            audio_.unlock();
        }
        offset = free_half();
    }
}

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
    if (flags_.paused.load() == 0) {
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

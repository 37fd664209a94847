#include "player/playback.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "cpu/cpu.h"
#include "platform/audio_stream.h"
#include "platform/events.h"
#include "platform/periodic_timer.h"
#include "platform/threads.h"
#include "player/engine_lock.h"
#include "player/pacing.h"
#include "player/session.h"
#include "player/tune.h"
#include "sid/sid_registers.h"

namespace zirpel {

PlaybackFlags playback_flags;
std::atomic<std::int32_t> cpu_load_cycles{0};
std::atomic<std::uint32_t> timer_id{0};
std::atomic<std::int32_t> timer_ticks{0};

namespace {

FrontEnd front;

// The streaming objects of one playback.
platform::AudioStream audio;
platform::EventGroup events;  // 0: the cursor entered the first half, 1: the second
constexpr int kWakeEvent = 2;
constexpr unsigned kRenderEvents = 0b111;
std::thread render_handle;
std::string stream_error;

PlayPacer pacer;  // the render thread's, once it runs
std::atomic<bool> pacing_dirty{false};
std::chrono::steady_clock::time_point last_card_report;

// CPU-load reports are synchronous: the sender waits until the user-interface
// thread has shown the value, unless the output path is closing, which must
// never wait for a sender stuck in a report.
std::mutex report_mutex;
std::condition_variable report_done;
bool closing = true;
std::uint64_t reports_sent = 0, reports_handled = 0;
// Reports of a closed playback that arrive late are dropped.
std::atomic<std::uint64_t> playback_generation{0};

void report_cpu_load(int value) {
    if (!front.post || !front.cpu_load) return;
    std::uint64_t ticket;
    {
        std::lock_guard lock(report_mutex);
        if (closing) return;
        ticket = ++reports_sent;
    }
    const std::uint64_t generation = playback_generation.load();
    front.post([value, ticket, generation] {
        if (playback_generation.load() == generation) front.cpu_load(value);
        {
            std::lock_guard lock(report_mutex);
            if (reports_handled < ticket) reports_handled = ticket;
        }
        report_done.notify_all();
    });
    std::unique_lock lock(report_mutex);
    report_done.wait(lock, [ticket] { return reports_handled >= ticket || closing; });
}

void set_closing(bool value) {
    {
        std::lock_guard lock(report_mutex);
        closing = value;
    }
    report_done.notify_all();
}

// The card timer's period: 20 ms and 10 ms for speed bytes 0 and 1,
// otherwise the pacing rule's period in microseconds.
std::chrono::microseconds card_period() {
    if (tune_info.speed_byte == 0) return std::chrono::microseconds(20000);
    if (tune_info.speed_byte == 1) return std::chrono::microseconds(10000);
    const std::int64_t period = pacing_period(tune_info, ram_image);
    return std::chrono::microseconds(period * 1'000'000 / (kSampleFraction * 44100));
}

}  // namespace

void transport_set_front_end(FrontEnd front_end) {
    front = std::move(front_end);
}
const FrontEnd& transport_front_end() {
    return front;
}

int cpu_load_after_pass(std::int32_t cycles) {
    return (cycles / 8 + 62) / 40;
}
int cpu_load_after_tick(std::int32_t cycles) {
    return (cycles + 62) / 40;
}

bool stream_open() {
    if (!audio.open(kStreamBytes)) {
        stream_error = audio.error();
        return false;
    }
    audio.play();
    return true;
}

std::string stream_error_reason() {
    return stream_error;
}

void stream_stop() {
    audio.stop();
}
void stream_play() {
    audio.play();
}
std::chrono::steady_clock::time_point stream_first_written_sample_time() {
    return audio.first_written_sample_time();
}

void playback_pacing_changed() {
    pacing_dirty.store(true);
}

bool playback_threads_running() {
    return render_handle.joinable() || timer_id.load() != 0;
}

void render_thread() {
    std::uint32_t offset = 0;
    while (playback_flags.playing.load() != 0) {
        report_cpu_load(cpu_load_after_pass(cpu_load_cycles.load()));
        std::int16_t* half = audio.lock(offset, kHalfBytes);
        cpu_load_cycles.store(0);
        if (half != nullptr) {
            if (playback_flags.paused.load() == 0) {
                for (std::uint32_t b = 0; b < 8; ++b) {
                    // A closing stream is already stopped: the rest of the
                    // half would never be heard, and a runaway play routine
                    // would hold the close up for a whole pass.
                    if (playback_flags.playing.load() == 0) break;
                    if (pacing_dirty.exchange(false)) {
                        EngineLock lock(engine_mutex());
                        pacer.period = pacing_period(tune_info, ram_image);
                    }
                    cpu_load_cycles.fetch_add(
                        pacer_fill(pacer, half + b * kBlockSamples, kBlockSamples));
                }
            }
            audio.unlock();
        }
        // Event 0: the cursor plays the first half, so the second is free;
        // anything else (event 1, the wake-up) means the first.
        offset = events.wait_any(kRenderEvents) == 0 ? kHalfBytes : 0;
    }
}

void timer_tick() {
    if (playback_flags.paused.load() == 0) {
        std::int32_t cycles;
        {
            EngineLock lock(engine_mutex());
            cycles = cpu_run_routine(tune_info.play_address, 0, 0, 0, kPlayCycleBound);
        }
        cpu_load_cycles.fetch_add(cycles);
    }
    const std::uint8_t speed = tune_info.speed_byte;
    if (speed == 1) {
        if (timer_ticks.fetch_add(1) & 1) return;
    } else if (speed != 0) {
        // Other rates: a report at the first tick at least 20 ms after the
        // last, its cycles scaled to 20 ms.
        const auto now = std::chrono::steady_clock::now();
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(now - last_card_report).count();
        if (elapsed < 20000) return;
        last_card_report = now;
        const std::int64_t scaled = std::int64_t{cpu_load_cycles.exchange(0)} * 20000 / elapsed;
        report_cpu_load(cpu_load_after_tick(static_cast<std::int32_t>(scaled)));
        return;
    }
    report_cpu_load(cpu_load_after_tick(cpu_load_cycles.exchange(0)));
}

void playback_start() {
    run_init_routine();
    set_closing(false);
    if (hardsid_enabled != 0) {
        std::chrono::microseconds period;
        {
            EngineLock lock(engine_mutex());
            period = card_period();
        }
        last_card_report = std::chrono::steady_clock::now();
        timer_id.store(platform::timer_start(period, timer_tick));
        return;
    }
    if (!audio.is_open()) return;  // nothing may use a buffer that was not created
    audio.stop();                  // notifications are set on a stopped buffer
    events.reset();
    audio.set_notifications({{0, &events, 0}, {kHalfBytes, &events, 1}});
    audio.play();
    {
        EngineLock lock(engine_mutex());
        pacer = pacer_start(tune_info, ram_image);
    }
    pacing_dirty.store(false);
    platform::start_realtime_thread(render_handle, render_thread);
}

void playback_close() {
    set_closing(true);  // a report still waiting gives up
    if (const std::uint32_t id = timer_id.exchange(0)) platform::timer_kill(id);
    playback_flags.playing.store(0);
    if (render_handle.joinable()) {
        audio.stop();
        events.signal(kWakeEvent);
        render_handle.join();
    }
    audio.close();
    if (hardsid_enabled != 0) {
        EngineLock lock(engine_mutex());
        sid_write(kRegModeVol, 0);
    }
    playback_generation.fetch_add(1);
}

}  // namespace zirpel

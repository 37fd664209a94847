// The two output paths behind the transport: the software stream with its
// render thread, and the card path paced by a periodic timer.
//
// Software: a looping buffer of two halves of 7056 samples, both filled
// before it plays from its start; the render thread then fills one half
// per pass while the other plays, running the play
// routine before each stretch of samples as the pacing rule says, and
// reports the CPU load once a pass. Card: every register write goes to the
// card's ports; a periodic timer calls the play routine and reports.
//
// Each path is an object that owns its thread or timer and its parameters;
// both work on one engine under one lock. The player has one set of them,
// over player_engine(); the free functions below act on it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "engine/driver.h"
#include "platform/audio_stream.h"
#include "platform/events.h"
#include "platform/periodic_timer.h"

namespace zirpel {

struct Engine;

struct PlaybackFlags {
    std::atomic<std::uint8_t> playing{0};  // a playback runs, paused or not
    std::atomic<std::uint8_t> paused{0};   // the running playback is paused
};

// What the front end gives the transport.
struct FrontEnd {
    // Runs a function on the user-interface thread, later; callable from any
    // thread. Without it, CPU-load reports are dropped.
    std::function<void(std::function<void()>)> post;
    // On the user-interface thread: the CPU-load bar's new position.
    std::function<void(int)> cpu_load;
    // On the user-interface thread, during the first press of Play: the sound
    // stream cannot be opened. Returns once the user has seen it.
    std::function<void(const std::string& reason)> stream_error;
    // On the user-interface thread: access to the card's ports was refused.
    std::function<void(const std::string& reason)> port_access_error;
    // On the user-interface thread, in a stop: the output path is closed.
    std::function<void()> output_closed;
};

// Stream geometry, in bytes of 16-bit samples.
inline constexpr std::uint32_t kHalfSamples = 8 * 882;
inline constexpr std::uint32_t kHalfBytes = kHalfSamples * 2;  // 14112
inline constexpr std::uint32_t kStreamBytes = 2 * kHalfBytes;  // 28224

// CPU-load reports are synchronous: the sender waits until the user-interface
// thread has shown the value, unless the output path is closing, which must
// never wait for a sender stuck in a report. Reports of a closed playback
// that arrive late are dropped.
class CpuLoadReport {
  public:
    explicit CpuLoadReport(const FrontEnd& front) : front_(front) {}
    void send(int value);
    void set_closing(bool closing);
    // The playback closed: its reports still under way are not shown.
    void end_generation() { generation_.fetch_add(1); }

  private:
    const FrontEnd& front_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool closing_ = true;
    std::uint64_t sent_ = 0, handled_ = 0;
    std::atomic<std::uint64_t> generation_{0};
};

// The software path: the sound device with its looping buffer and
// notifications, and the render thread that fills it from the engine.
class SoftwareStream {
  public:
    SoftwareStream(Engine& engine, std::mutex& lock, const PlaybackFlags& flags,
                   CpuLoadReport& report, std::atomic<std::int32_t>& load_cycles)
        : engine_(engine), lock_(lock), flags_(flags), report_(report), load_cycles_(load_cycles) {}

    // Opens the default sound device with the looping buffer, playing
    // silence. False when there is none; error() tells why.
    bool open();
    const std::string& error() const { return error_; }
    bool is_open() const { return audio_.is_open(); }
    // Starts the render thread on an open stream, after the init call.
    void start();
    // Ends the render thread (the flags' `playing` already clear) and
    // releases the device.
    void close();
    void stop() { audio_.stop(); }
    void play() { audio_.play(); }
    // The init call has moved the subsong: the next block takes its pacing.
    void pacing_changed() { pacing_dirty_.store(true); }
    bool running() const { return thread_.joinable(); }
    std::chrono::steady_clock::time_point first_written_sample_time() const {
        return audio_.first_written_sample_time();
    }
    // The render thread's body.
    void render_loop();

  private:
    Engine& engine_;
    std::mutex& lock_;
    const PlaybackFlags& flags_;
    CpuLoadReport& report_;
    std::atomic<std::int32_t>& load_cycles_;
    platform::AudioStream audio_;
    platform::EventGroup events_;  // 0: the cursor entered the first half, 1: the second
    std::thread thread_;
    std::string error_;
    std::atomic<bool> pacing_dirty_{false};
    LoadMeter meter_;  // how this playback's load reads (set by start())
};

// The card path: a periodic timer at the subsong's pacing calls the play
// routine, whose register writes go to the card.
class CardOutput {
  public:
    CardOutput(Engine& engine, std::mutex& lock, const PlaybackFlags& flags, CpuLoadReport& report,
               std::atomic<std::int32_t>& load_cycles)
        : engine_(engine), lock_(lock), flags_(flags), report_(report), load_cycles_(load_cycles) {}

    // The timer's period for the current subsong (timer_period_micros()).
    std::chrono::microseconds period() const;
    void start();
    void close();
    // The init call has moved the subsong: the timer takes its pacing.
    void pacing_changed();
    // One timer tick.
    void tick();
    bool running() const { return timer_.load() != 0; }
    // The running timer's identifier (0 when none runs).
    std::atomic<platform::TimerId>& timer() { return timer_; }
    // The ticks that ran at speed byte 1 (never reset).
    std::atomic<std::int32_t>& ticks() { return ticks_; }

  private:
    Engine& engine_;
    std::mutex& lock_;
    const PlaybackFlags& flags_;
    CpuLoadReport& report_;
    std::atomic<std::int32_t>& load_cycles_;
    std::atomic<platform::TimerId> timer_{0};
    std::atomic<std::int32_t> ticks_{0};
    std::chrono::steady_clock::time_point last_report_;
};

}  // namespace zirpel

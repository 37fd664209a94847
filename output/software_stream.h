// The software path: a looping buffer of two halves of 7056 samples (sample
// frames of two in stereo, when more than one SID plays), both
// filled before it plays from its start; the render thread then fills one
// half per pass while the other plays, running the play routine before each
// stretch of samples as the pacing rule says, and reports the CPU load once
// a pass. It owns its thread and the sound device, and works on one engine
// under one lock.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/driver.h"
#include "output/front_end.h"
#include "platform/audio_stream.h"
#include "platform/events.h"

namespace zirpel {

struct Engine;

// Stream geometry, in bytes of 16-bit samples.
inline constexpr std::uint32_t kHalfSamples = 8 * 882;
inline constexpr std::uint32_t kHalfBytes = kHalfSamples * 2;  // 14112
inline constexpr std::uint32_t kStreamBytes = 2 * kHalfBytes;  // 28224

// The software path: the sound device with its looping buffer and
// notifications, and the render thread that fills it from the engine.
class SoftwareStream {
  public:
    explicit SoftwareStream(const OutputShare& share) : io_(share) {}

    // Opens the default sound device with the looping buffer, playing
    // silence. False when there is none; error() tells why.
    bool open();
    const std::string& error() const { return error_; }
    bool is_open() const { return audio_.is_open(); }
    // Starts the render thread on an open stream, after the init call.
    void start();
    // Ends the render thread (the state already Stopped) and releases the
    // device.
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

    // For moving the engine while it plays (a seek): halt() ends the render
    // thread and stops the buffer; resume() fills both halves afresh from
    // the engine's new place, plays them from the start if `playing`, and
    // starts the thread again. So what is heard next is the new place, at
    // once, not the samples rendered before the move.
    void halt();
    void resume(bool playing);

    // The engine's position of the sample the device takes next, in samples
    // from the subsong's start: behind the engine's own by what is rendered
    // and not yet played. None while no render thread runs.
    std::optional<std::int64_t> heard_position() const;

    // The end of the sound at `end`, the engine's position (in samples of
    // the subsong) of the first sample not to be heard: the device is handed
    // every sample before it and silence after, wherever the render thread
    // is ahead. None plays on. drained(): the device has taken them all.
    // `fade` samples before the end fade out along render's curve
    // (output/fade.h), as the blocks are rendered from then on.
    void set_end(std::optional<std::int64_t> end, std::int64_t fade = 0);
    bool drained() const { return audio_.drained(); }

    // The gain of the samples on their way to the device (0 to 1): the
    // engine's own samples stay as they are.
    void set_volume(double volume) { audio_.set_volume(volume); }
    double volume() const { return audio_.volume(); }

  private:
    // Renders both halves from the engine and puts the cursor at the start.
    std::int32_t fill_both_halves();
    // One block of the buffer from the engine, its place noted first.
    std::int32_t fill_block(std::int16_t* half, std::uint32_t half_offset, std::uint32_t b);
    int engine_channels_now();

    // The bytes of a half as the device is open: kHalfBytes a channel.
    std::uint32_t half_bytes() const { return kHalfBytes * static_cast<std::uint32_t>(channels_); }

    OutputShare io_;
    int channels_ = 1;  // the engine's channels as the device was opened
    platform::AudioStream audio_;
    platform::EventGroup events_;  // 0: the cursor entered the first half, 1: the second
    std::thread thread_;
    std::string error_;
    std::atomic<bool> pacing_dirty_{false};
    std::atomic<bool> halting_{false};
    LoadMeter meter_;  // how this playback's load reads (set by start())
    // The engine's position at the first sample of each block of the
    // buffer, as it was rendered.
    mutable std::mutex places_mutex_;
    std::array<std::int64_t, 2 * 8> block_places_{};
    std::optional<std::int64_t> end_;  // under places_mutex_
    std::int64_t fade_ = 0;            // under places_mutex_
    // Tells the device where the end falls when block b of the buffer holds it.
    void arm_end_locked(std::uint32_t b);
};

}  // namespace zirpel

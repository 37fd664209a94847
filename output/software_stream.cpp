#include "output/software_stream.h"

#include <algorithm>

#include "engine/clock.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/pacing.h"
#include "engine/seek.h"
#include "output/fade.h"
#include "platform/threads.h"

namespace zirpel {

namespace {
constexpr int kWakeEvent = 2;
constexpr unsigned kRenderEvents = 0b111;
}  // namespace

bool SoftwareStream::open() {
    {
        // Stereo when more than one SID plays; a tune, its subsongs and the
        // settings stay as they are while the device is open.
        std::lock_guard lock(io_.lock);
        channels_ = engine_channels(io_.engine);
    }
    if (!audio_.open(kSampleRate, kStreamBytes * static_cast<std::uint32_t>(channels_),
                     channels_)) {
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
    audio_.set_notifications({{0, &events_, 0}, {half_bytes(), &events_, 1}});
    {
        std::lock_guard lock(io_.lock);
        pacer_start(io_.engine);
        meter_ = load_meter(io_.engine);
    }
    pacing_dirty_.store(false);
    {
        std::lock_guard lock(places_mutex_);
        end_.reset();  // a new playback plays on until told its end
    }
    audio_.clear_end();
    io_.load_cycles.store(fill_both_halves());
    audio_.play();
    platform::start_realtime_thread(thread_, [this] { render_loop(); });
}

std::int32_t SoftwareStream::fill_block(std::int16_t* half, std::uint32_t half_offset,
                                        std::uint32_t b) {
    std::int64_t place;
    {
        std::lock_guard lock(io_.lock);
        place = engine_position(io_.engine);
    }
    {
        std::lock_guard lock(places_mutex_);
        block_places_[half_offset / half_bytes() * 8 + b] = place;
        arm_end_locked(half_offset / half_bytes() * 8 + b);
    }
    const std::uint32_t frame = static_cast<std::uint32_t>(channels_) * kBlockSamples;
    std::int16_t* const out = half + b * frame;
    std::int32_t cycles;
    if (engine_channels_now() == channels_) {
        cycles = pacer_fill(io_.engine, out, kBlockSamples, &io_.lock);
    } else {
        // The engine's channels moved after the device opened (a setting
        // changed under a paused stream): rendered as they come, heard as the
        // device takes them, each frame's first channel or both.
        std::int16_t frames[2 * kBlockSamples];
        cycles = pacer_fill(io_.engine, frames, kBlockSamples, &io_.lock);
        for (std::uint32_t i = 0; i < kBlockSamples; ++i) {
            if (channels_ == 1) {
                out[i] = static_cast<std::int16_t>((frames[2 * i] + frames[2 * i + 1]) / 2);
            } else {
                out[2 * i] = out[2 * i + 1] = frames[i];
            }
        }
    }
    std::lock_guard lock(places_mutex_);
    if (end_ && fade_ > 0 && place < *end_) {
        // Only the samples before the end: after it the device hears none.
        const auto count =
            static_cast<std::uint32_t>(std::min<std::int64_t>(kBlockSamples, *end_ - place));
        FadeOut(*end_, fade_).apply(out, count, place, channels_);
    }
    return cycles;
}

int SoftwareStream::engine_channels_now() {
    std::lock_guard lock(io_.lock);
    return engine_channels(io_.engine);
}

void SoftwareStream::arm_end_locked(std::uint32_t b) {
    if (!end_) return;
    const std::int64_t place = block_places_[b];
    if (*end_ >= place && *end_ < place + kBlockSamples) {
        audio_.end_at(static_cast<std::uint32_t>((b * kBlockSamples + (*end_ - place)) * 2 *
                                                 static_cast<std::uint32_t>(channels_)));
    }
}

void SoftwareStream::set_end(std::optional<std::int64_t> end, std::int64_t fade) {
    std::lock_guard lock(places_mutex_);
    if (end == end_ && fade == fade_) return;  // an end reached stays reached
    fade_ = fade;
    if (end == end_) return;
    end_ = end;
    audio_.clear_end();
    if (!end || !thread_.joinable()) return;
    // Already rendered: the block of the buffer that holds it and is still
    // to be played; already heard: at once.
    const auto frame_bytes = 2 * static_cast<std::uint32_t>(channels_);
    const std::uint32_t cursor = audio_.cursor() / frame_bytes;
    const std::int64_t heard = block_places_[cursor / kBlockSamples] + cursor % kBlockSamples;
    if (*end <= heard) {
        audio_.end_at(cursor * frame_bytes);
        return;
    }
    for (std::uint32_t b = 0; b < block_places_.size(); ++b) {
        if (block_places_[b] + kBlockSamples > heard) arm_end_locked(b);
    }
}

std::int32_t SoftwareStream::fill_both_halves() {
    // Both halves hold the tune before the buffer plays from its start, so
    // the device's first samples are the first rendered ones, with no gap.
    std::int32_t cycles = 0;
    for (const std::uint32_t offset : {0u, half_bytes()}) {
        cycles = 0;  // the report after the first pass covers one half
        std::int16_t* half = audio_.lock(offset, half_bytes());
        if (half == nullptr) continue;
        for (std::uint32_t b = 0; b < 8; ++b) cycles += fill_block(half, offset, b);
        audio_.unlock();
    }
    audio_.rewind();
    return cycles;
}

void SoftwareStream::halt() {
    if (!thread_.joinable()) return;
    halting_.store(true);
    audio_.stop();
    events_.signal(kWakeEvent);
    thread_.join();
    halting_.store(false);
}

void SoftwareStream::resume(bool playing) {
    if (!audio_.is_open() || thread_.joinable()) return;
    // The engine carries on from where the move left it, pacer and all; a
    // subsong change not yet taken up stays due.
    events_.reset();
    audio_.clear_end();
    {
        // Another tune (zirpel-cli play's next file) may run otherwise.
        std::lock_guard lock(io_.lock);
        meter_ = load_meter(io_.engine);
    }
    io_.load_cycles.store(fill_both_halves());
    {
        // Moved past the end: it ends at once.
        std::lock_guard lock(places_mutex_);
        if (end_ && *end_ <= block_places_[0]) audio_.end_at(0);
    }
    if (playing) audio_.play();
    platform::start_realtime_thread(thread_, [this] { render_loop(); });
}

std::optional<std::int64_t> SoftwareStream::heard_position() const {
    if (!thread_.joinable()) return std::nullopt;
    const std::uint32_t sample = audio_.cursor() / (2 * static_cast<std::uint32_t>(channels_));
    std::lock_guard lock(places_mutex_);
    return block_places_[sample / kBlockSamples] + sample % kBlockSamples;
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
    auto free_half = [this] { return events_.wait_any(kRenderEvents) == 0 ? half_bytes() : 0u; };
    // start() has filled both halves: the first pass waits for one to be played.
    std::uint32_t offset = free_half();
    while (io_.state.load() != TransportState::Stopped && !halting_.load()) {
        const std::int32_t load = io_.load_cycles.load();
        io_.report.send(meter_.after_pass(load));
        std::int16_t* half = audio_.lock(offset, half_bytes());
        io_.load_cycles.store(0);
        if (half != nullptr) {
            if (io_.state.load() != TransportState::Paused) {
                for (std::uint32_t b = 0; b < 8; ++b) {
                    // A closing stream is already stopped: the rest of the
                    // half would never be heard, and a runaway play routine
                    // would hold the close up for a whole pass.
                    if (io_.state.load() == TransportState::Stopped || halting_.load()) break;
                    if (pacing_dirty_.exchange(false)) {
                        std::lock_guard lock(io_.lock);
                        io_.engine.pacer.period = pacing_period(io_.engine);
                    }
                    io_.load_cycles.fetch_add(fill_block(half, offset, b));
                }
            }
            audio_.unlock();
        }
        offset = free_half();
    }
}

}  // namespace zirpel

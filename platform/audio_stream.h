// The streaming sound buffer, the stand-in for a looping DirectSound buffer:
// the default output device at a given rate, 16-bit, mono or stereo (the
// samples interleaved, left first), playing one looping
// buffer from a play cursor, with position notifications that set an
// auto-reset event when the cursor reaches an offset. Stopping keeps the
// cursor where it is. SDL's audio device (callback mode) is underneath.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/events.h"

namespace zirpel::platform {

class AudioStream {
  public:
    struct Notification {
        std::uint32_t offset;  // in bytes
        EventGroup* events;
        int index;
    };

    AudioStream() = default;
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;
    ~AudioStream();

    // Opens the default output device at rate Hz with a buffer of
    // buffer_bytes of silence, stopped. False, with error() set, when there
    // is no device.
    bool open(std::uint32_t rate, std::uint32_t buffer_bytes, int channels = 1);
    void close();
    bool is_open() const { return device_ != 0; }
    const std::string& error() const { return error_; }

    void play();  // looping, from the cursor
    void stop();  // the cursor stays
    // Only on a stopped buffer: the cursor back to the buffer's start.
    void rewind();
    // Only on a stopped buffer.
    void set_notifications(const std::vector<Notification>& notifications);

    // Gives a writable copy of bytes at offset (one region, within the
    // buffer); unlock() puts it into the buffer.
    std::int16_t* lock(std::uint32_t offset, std::uint32_t bytes);
    void unlock();

    // When the device was first handed a sample written through unlock()
    // since open (the epoch if not yet).
    std::chrono::steady_clock::time_point first_written_sample_time() const;

    // Where the device takes its next bytes from: the play cursor, in bytes.
    std::uint32_t cursor() const;

    // The end of the sound: when the cursor next reaches byte `offset` of
    // the buffer, the device is handed silence from there on and the cursor
    // stays. drained() tells once the device has asked for a buffer after
    // the one the end fell in, so every byte before it has been handed over
    // (SDL's drivers take a buffer before they ask for the next). play()
    // after a new clear_end() plays on.
    void end_at(std::uint32_t offset);
    void clear_end();
    bool drained() const;

    // The gain of what the device is handed, from 0 (silence) to 1 (the
    // buffer's samples as they are, the default). It scales the samples as
    // they are copied to the device: the buffer keeps what was written.
    void set_volume(double volume);
    double volume() const;

  private:
    static void callback(void* self, std::uint8_t* stream, int len);
    void fill(std::uint8_t* stream, std::uint32_t len);

    mutable std::mutex mutex_;
    std::uint32_t device_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::vector<std::int16_t> staging_;
    std::uint32_t staging_offset_ = 0;
    std::uint32_t cursor_ = 0;
    bool playing_ = false;
    std::vector<Notification> notifications_;
    std::vector<bool> written_;  // per sample, until the first written one is played
    std::chrono::steady_clock::time_point first_written_{};
    double volume_ = 1.0;
    std::optional<std::uint32_t> end_;  // the offset the sound ends at
    int buffers_after_end_ = -1;        // device buffers asked for since; -1: not reached
    std::string error_;
};

}  // namespace zirpel::platform

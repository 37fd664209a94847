// The two output paths behind the transport: the software stream with its
// render thread, and the card path paced by a periodic timer.
//
// Software: a looping buffer of two halves of 7056 samples; the render
// thread fills one half per pass while the other plays, running the play
// routine before each stretch of samples as the pacing rule says, and
// reports the CPU load once a pass. Card: every register write goes to the
// card's ports; a periodic timer calls the play routine and reports.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace zirpel {

struct PlaybackFlags {
    std::atomic<std::uint8_t> playing{0};  // a playback runs, paused or not
    std::atomic<std::uint8_t> paused{0};   // the running playback is paused
};
extern PlaybackFlags playback_flags;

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
void transport_set_front_end(FrontEnd front_end);
const FrontEnd& transport_front_end();

// Stream geometry, in bytes of 16-bit samples.
inline constexpr std::uint32_t kHalfSamples = 8 * 882;
inline constexpr std::uint32_t kHalfBytes = kHalfSamples * 2;  // 14112
inline constexpr std::uint32_t kStreamBytes = 2 * kHalfBytes;  // 28224

// The play routine's cycles since the last CPU-load report.
extern std::atomic<std::int32_t> cpu_load_cycles;
// The card timer: its identifier (0 when none runs) and the ticks that ran
// at speed byte 1 (never reset).
extern std::atomic<std::uint32_t> timer_id;
extern std::atomic<std::int32_t> timer_ticks;

// The CPU-load values reported after a software pass and after a card tick.
int cpu_load_after_pass(std::int32_t cycles);
int cpu_load_after_tick(std::int32_t cycles);

// Opens the default sound device with the looping buffer, playing
// silence. False when there is none; stream_error_reason() tells why.
bool stream_open();
std::string stream_error_reason();

// Runs the init routine, then starts the timer (card) or the render
// thread (software).
void playback_start();
// Ends the timer or the render thread, clears `playing`, then mutes the card
// or releases the stream.
void playback_close();

// The render thread's body and one card-timer tick.
void render_thread();
void timer_tick();

// Pause and resume of the software stream (the buffer stops and plays on).
void stream_stop();
void stream_play();

// The init call has moved the subsong: the output path picks up the new
// subsong's pacing at its next block or tick.
void playback_pacing_changed();

// Whether a render thread or a timer is running now (for tests and shutdown).
bool playback_threads_running();

// When the device was first handed a rendered sample (for measurements).
std::chrono::steady_clock::time_point stream_first_written_sample_time();

}  // namespace zirpel

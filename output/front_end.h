// What the output paths share with the transport and the front end: the
// playback's flags, the front end's callbacks, and the CPU-load report that
// goes from the output threads to the user-interface thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace zirpel {

struct Engine;

// Where the transport stands: the one state its operations move between
// (output/transport.h) and the output threads read.
enum class TransportState : std::uint8_t { Stopped, Playing, Paused };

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

// What an output path shares with the transport: the engine it plays and
// the lock over it, the transport's state, the CPU-load report and the
// cycles counted towards the next one.
struct OutputShare {
    Engine& engine;
    std::mutex& lock;
    const std::atomic<TransportState>& state;
    CpuLoadReport& report;
    std::atomic<std::int32_t>& load_cycles;
};

}  // namespace zirpel

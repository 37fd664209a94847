// zirpel-cli play: the transport in a terminal. Space pauses and resumes,
// n and p change the subsong, q quits; one status line shows the subsong,
// the time played and the CPU load. Without a terminal it plays for the
// given seconds, or until interrupted.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>

#include "cli/commands.h"
#include "player/engine.h"
#include "player/transport.h"
#include "player/tune.h"

namespace zirpel::cli {

namespace {

volatile std::sig_atomic_t interrupted = 0;
void on_signal(int) {
    interrupted = 1;
}

// Work posted to the main thread by the playback threads.
class MainQueue {
  public:
    void post(std::function<void()> fn) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(fn));
        }
        ready_.notify_one();
    }
    // Runs what is queued, waiting up to timeout for the first item.
    void run_for(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, timeout, [this] { return !items_.empty(); });
        while (!items_.empty()) {
            std::function<void()> fn = std::move(items_.front());
            items_.pop_front();
            lock.unlock();
            fn();
            lock.lock();
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> items_;
};

class RawTerminal {
  public:
    RawTerminal() {
        if (::isatty(0) == 0 || ::tcgetattr(0, &saved_) != 0) return;
        termios raw = saved_;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        active_ = ::tcsetattr(0, TCSANOW, &raw) == 0;
    }
    ~RawTerminal() {
        if (active_) ::tcsetattr(0, TCSANOW, &saved_);
    }
    bool active() const { return active_; }
    int key() const {
        unsigned char c;
        return ::read(0, &c, 1) == 1 ? c : -1;
    }

  private:
    termios saved_{};
    bool active_ = false;
};

}  // namespace

int run_play(const Options& options) {
    Engine& engine = player_engine();
    if (!open_and_select(engine, options)) return 1;
    const TuneInfo& tune_info = engine.tune;

    MainQueue queue;
    int cpu_load = 0;
    std::string stream_failure;
    bool stream_failed = false;
    FrontEnd front;
    front.post = [&queue](std::function<void()> fn) { queue.post(std::move(fn)); };
    front.cpu_load = [&cpu_load](int value) { cpu_load = value; };
    front.stream_error = [&](const std::string& reason) {
        stream_failed = true;
        stream_failure = reason;
    };
    transport_set_front_end(front);

    // SIGTERM, SIGINT and SIGHUP (the terminal going away) end the loop
    // below, which stops playback before the program ends.
    struct sigaction action {};
    action.sa_handler = &on_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);

    transport_play_pause();
    if (stream_failed) {
        transport_set_front_end({});
        return report_failure(options.file,
                              "no audio device can be opened (" + stream_failure + ")");
    }

    RawTerminal terminal;
    const bool status = ::isatty(2) != 0;
    using clock = std::chrono::steady_clock;
    const std::chrono::microseconds limit(options.micros);
    const bool timed = options.seconds_given || !terminal.active();
    std::chrono::microseconds played{0};
    auto last = clock::now();
    bool quit = false;
    while (!quit && interrupted == 0) {
        queue.run_for(std::chrono::milliseconds(50));
        const auto now = clock::now();
        if (playback_flags().paused.load() == 0) {
            played += std::chrono::duration_cast<std::chrono::microseconds>(now - last);
        }
        last = now;
        if (timed && played >= limit) break;
        if (terminal.active()) {
            for (int key = terminal.key(); key >= 0; key = terminal.key()) {
                switch (key) {
                    case ' ': transport_play_pause(); break;
                    case 'n': transport_next_song(); break;
                    case 'p': transport_previous_song(); break;
                    case 'q':
                    case 'Q': quit = true; break;
                    default: break;
                }
            }
        }
        if (status) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(played).count();
            std::fprintf(stderr, "\r  subsong %d / %d   %lld:%02lld   CPU load %3d   %s  ",
                         tune_info.current_song_index + 1, tune_info.last_song_index + 1,
                         static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60),
                         cpu_load, playback_flags().paused.load() ? "paused " : "playing");
            std::fflush(stderr);
        }
    }
    transport_stop();
    // Reports posted before the stop ran are dropped once it has.
    queue.run_for(std::chrono::milliseconds(0));
    transport_set_front_end({});
    if (status) std::fputc('\n', stderr);
    return 0;
}

}  // namespace zirpel::cli

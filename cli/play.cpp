// zirpel-cli play: the transport in a terminal. Space pauses and resumes,
// n and p (or the right and left arrow keys) change the subsong, 1, 2 and 3
// mute and unmute a voice, ',' and '.' seek 10 s, q quits; one status line
// shows the title, the author, the subsong, its position and length, the CPU load and the muted
// voices. Without a terminal it plays for the given seconds, or until
// interrupted.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/open_tune.h"
#include "cli/play_clock.h"
#include "cli/report.h"
#include "cli/temp_files.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/psid_header.h"
#include "engine/tune.h"
#include "output/engine_lock.h"
#include "output/transport.h"

namespace zirpel::cli {

namespace {

// The signal that ends playback, 0 until one comes.
volatile std::sig_atomic_t interrupted = 0;
void on_signal(int signal) {
    interrupted = signal;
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

// Keys as they arrive, one byte at a time: the arrow keys come as
// ESC [ C and ESC [ D (ESC O C and ESC O D in the keypad's application mode).
enum class Key {
    None,
    PlayPause,
    Next,
    Previous,
    Mute1,
    Mute2,
    Mute3,
    SeekBack,
    SeekForward,
    Quit
};

class KeyReader {
  public:
    Key feed(int c) {
        if (escape_ == 1) {
            escape_ = (c == '[' || c == 'O') ? 2 : 0;
            if (escape_ == 2) return Key::None;
        } else if (escape_ == 2) {
            escape_ = 0;
            if (c == 'C') return Key::Next;
            if (c == 'D') return Key::Previous;
            return Key::None;
        }
        switch (c) {
            case 27: escape_ = 1; return Key::None;
            case ' ': return Key::PlayPause;
            case 'n':
            case 'N': return Key::Next;
            case 'p':
            case 'P': return Key::Previous;
            case '1': return Key::Mute1;
            case '2': return Key::Mute2;
            case '3': return Key::Mute3;
            case ',': return Key::SeekBack;
            case '.': return Key::SeekForward;
            case 'q':
            case 'Q': return Key::Quit;
            default: return Key::None;
        }
    }

  private:
    int escape_ = 0;
};

std::string muted_list(std::uint8_t muted) {
    std::string list;
    for (int v = 0; v < 3; ++v) {
        if (muted >> v & 1) list += (list.empty() ? "" : ",") + std::to_string(v + 1);
    }
    return list;
}

// "Title - Author" from the file's header; empty when it has no texts.
std::string title_line(const std::string& file) {
    const std::optional<PsidHeader> h = read_header(file);
    if (!h || !h->has_texts) return "";
    return h->title + (h->author.empty() ? "" : " - " + h->author);
}

}  // namespace

constexpr std::int64_t kDaySamples = samples_from_micros(kDayMicros);

namespace {

// Plays until the time is up, q, or a signal (then in `interrupted`); the
// terminal and the sound device are put back before it returns.
int play(const Options& options) {
    Engine& engine = player_engine();
    if (Result<void> opened = open_tune(engine, options.file, options); !opened) {
        return report_failure(options.file, opened.error());
    }
    const TuneInfo& tune_info = engine.tune;
    // Its worker finds the length while the tune plays.
    PlayClock play_clock(engine, options);
    const bool to_length = options.length.seconds_from_length;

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
    KeyReader keys;
    const bool status = ::isatty(2) != 0;
    const std::string title = title_line(options.file);
    std::uint8_t muted = options.settings.muted;
    // The mask is one of the engine's settings, read by the render thread.
    auto apply_mute = [&engine, &muted] {
        EngineLock lock(engine_mutex());
        if (engine.settings().muted == muted) return;
        EngineSettings settings = engine.settings();
        settings.muted = muted;
        apply_settings(engine, settings);
    };
    apply_mute();
    const bool timed = options.seconds_given || !terminal.active();
    // Where the subsong ends, in its samples as the device takes them (not
    // the time on the wall: a device that takes its samples late still gets
    // every one): --seconds T, or the length once it is known (a play to the
    // length lasts at most a day, as a timed one does); none plays on.
    auto subsong_end = [&]() -> std::optional<std::int64_t> {
        if (to_length) {
            const std::optional<ResolvedLength> len = play_clock.length();
            if (!len) return std::nullopt;
            return std::min(len->samples, kDaySamples);
        }
        if (timed) return samples_from_micros(options.micros);
        return std::nullopt;
    };
    bool quit = false;
    while (!quit && interrupted == 0) {
        queue.run_for(std::chrono::milliseconds(50));
        if (const std::optional<std::int64_t> end = subsong_end()) transport_set_end(*end);
        // Once the device has been handed the last sample.
        if (transport_ended()) break;
        if (!status) report_notes(play_clock.take_notes());
        if (terminal.active()) {
            for (int c = terminal.key(); c >= 0; c = terminal.key()) {
                switch (keys.feed(c)) {
                    case Key::PlayPause: transport_play_pause(); break;
                    case Key::Next: transport_next_song(); break;
                    case Key::Previous: transport_previous_song(); break;
                    case Key::Mute1: muted ^= 1; break;
                    case Key::Mute2: muted ^= 2; break;
                    case Key::Mute3: muted ^= 4; break;
                    case Key::SeekBack: play_clock.seek(-10); break;
                    case Key::SeekForward: play_clock.seek(10); break;
                    case Key::Quit: quit = true; break;
                    case Key::None: break;
                }
            }
            apply_mute();
        }
        if (status) {
            const std::string mutes = muted_list(muted);
            const std::string position = play_clock.status();
            if (std::vector<Note> notes = play_clock.take_notes(); !notes.empty()) {
                std::fputs("\r\033[K", stderr);  // on lines of their own, above the status
                report_notes(notes);
            }
            // \033[K clears what a longer line before left on the right.
            std::fprintf(stderr, "\r  %s%ssubsong %d / %d   %s   CPU load %3d   %s%s%s\033[K",
                         title.c_str(), title.empty() ? "" : "   ",
                         tune_info.current_song_index + 1, tune_info.last_song_index + 1,
                         position.c_str(), cpu_load,
                         transport_state() == TransportState::Paused ? "paused " : "playing",
                         mutes.empty() ? "" : "   muted ", mutes.c_str());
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

}  // namespace

int run_play(const Options& options) {
    const int code = play(options);
    // Ended by a signal: the status a shell sees is 128 + the signal, so a
    // loop over tunes stops as for any interrupted program.
    if (interrupted != 0) end_by_signal(interrupted);
    return code;
}

}  // namespace zirpel::cli

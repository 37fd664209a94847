// zirpel-cli play: the transport in a terminal, over a list of files.
//
// The list is each file's start song (or --song's), or with --all-songs
// every subsong of each, shuffled with --shuffle. Each entry plays to its
// end: --seconds T, or the subsong's length once the clock's worker has
// found it (the database's, or the computed loop with --loops N passes, or
// the ending; none plays on). The end is told to the transport as a count
// of samples, and the stream hands the device exactly that many before
// silence: the next entry starts once the device has taken them, on the
// same open device. Space pauses and resumes, n and p (or the right and left
// arrow keys) change the subsong and, past the last or first, the file, 1, 2
// and 3 mute and unmute a voice, ',' and '.' seek 10 s, q quits. One status
// line shows the title, the author, the subsong, its position and length,
// the CPU load, a tip, the state and the muted voices, cut to the
// terminal's width (cli/status_line.h). Without a terminal each subsong
// plays for the given seconds (10 s unless told) and one line tells it.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/open_tune.h"
#include "cli/play_clock.h"
#include "cli/report.h"
#include "cli/status_line.h"
#include "cli/temp_files.h"
#include "engine/advice.h"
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

// The header's title and author; empty when it has no texts.
struct Texts {
    std::string title, author;
};
Texts texts_of(const std::string& file) {
    const std::optional<PsidHeader> h = read_header(file);
    if (!h || !h->has_texts) return {};
    return {h->title, h->author};
}

// The tip where another setting plays the tune as it asks (engine/advice.h,
// as info's notes and the dialog's hint): empty when there is none.
std::string tip_of(const Engine& loaded) {
    std::string tip;
    if (skips_undocumented_opcodes(loaded)) tip = "--cpu nmos";
    if (pacing_advice(loaded) != PacingAdvice::None)
        tip += (tip.empty() ? "" : ", ") + std::string("--pacing psid");
    return tip.empty() ? "" : "tip: " + tip;
}

// The terminal's width in columns (of standard error); 0 when unknown.
int terminal_width() {
    winsize ws{};
    if (::ioctl(2, TIOCGWINSZ, &ws) != 0) return 0;
    return ws.ws_col;
}

volatile std::sig_atomic_t resized = 0;
void on_resize(int) {
    resized = 1;
}

}  // namespace

constexpr std::int64_t kDaySamples = samples_from_micros(kDayMicros);

namespace {

// One entry of the play list: a file and a subsong (0-based).
struct Entry {
    std::string file;
    int song = 0;
};

// The list: every file given, each with its start song (or --song's) or,
// with --all-songs, every subsong; a file that cannot be played is told and
// left out. Shuffled with --shuffle.
std::vector<Entry> play_list(const Options& options, bool& failed) {
    std::vector<Entry> list;
    for (const std::string& file : options.files) {
        auto probe = std::make_unique<Engine>();
        if (Result<void> opened = open_tune(*probe, file, options); !opened) {
            report_failure(file, opened.error());
            failed = true;
            continue;
        }
        // --all-songs, or the settings file's all-songs=yes (the dialog's
        // "Alle Subsongs spielen") where --song picks none.
        if (options.length.all_songs || (options.settings.all_songs && !options.song)) {
            for (int s = 0; s <= probe->tune.last_song_index; ++s) list.push_back({file, s});
        } else {
            list.push_back({file, probe->tune.current_song_index});
        }
    }
    if (options.shuffle) {
        std::mt19937_64 random(options.seed ? *options.seed : std::random_device{}());
        std::shuffle(list.begin(), list.end(), random);
    }
    return list;
}

// Plays the list until it ends, q, or a signal (then in `interrupted`); the
// terminal and the sound device are put back before it returns.
int play(const Options& options) {
    bool failed = false;
    const std::vector<Entry> list = play_list(options, failed);
    if (list.empty()) return 1;
    Engine& engine = player_engine();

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
    // below, which stops playback before the program ends; SIGWINCH redraws
    // the status line for the terminal's new width.
    struct sigaction action {};
    action.sa_handler = &on_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
    struct sigaction winch {};
    winch.sa_handler = &on_resize;
    sigemptyset(&winch.sa_mask);
    ::sigaction(SIGWINCH, &winch, nullptr);

    RawTerminal terminal;
    KeyReader keys;
    const bool status = ::isatty(2) != 0;
    std::uint8_t muted = options.settings.muted;
    // The mask is one of the engine's settings, read by the render thread.
    auto apply_mute = [&engine, &muted] {
        EngineLock lock(engine_mutex());
        if (engine.settings().muted == muted) return;
        EngineSettings settings = engine.settings();
        settings.muted = muted;
        apply_settings(engine, settings);
    };

    // The entry playing, its options (its file and subsong: the clock
    // reads them), its clock and texts.
    std::size_t at = 0;
    Options current = options;
    std::unique_ptr<PlayClock> play_clock;
    Texts texts;
    std::string tip;
    // Opens entry i and plays it; false when it cannot be played (told).
    auto start = [&](std::size_t i) -> bool {
        play_clock.reset();  // its scan is cancelled
        at = i;
        current = options;
        current.file = list[i].file;
        current.files = {list[i].file};
        current.song = list[i].song + 1;
        current.length.all_songs = false;
        auto loaded = std::make_unique<Engine>();
        if (Result<void> opened = open_tune(*loaded, current.file, current); !opened) {
            report_failure(current.file, opened.error());
            failed = true;
            return false;
        }
        EngineSettings settings = loaded->settings();
        settings.muted = muted;
        apply_settings(*loaded, settings);
        play_clock = std::make_unique<PlayClock>(*loaded, current);
        texts = texts_of(current.file);
        tip = tip_of(*loaded);
        if (transport_state() == TransportState::Stopped) {
            {
                EngineLock lock(engine_mutex());
                engine = *loaded;
            }
            transport_play_pause();
        } else {
            // The device stays open: the next tune follows without a gap.
            player_transport().replace_tune(*loaded);
        }
        return true;
    };
    // The entry after (or before) entry i, the list started again with
    // --repeat; none past its ends.
    auto step_from = [&](std::size_t i, int step) -> std::optional<std::size_t> {
        if (step > 0 && i + 1 < list.size()) return i + 1;
        if (step < 0 && i > 0) return i - 1;
        if (!options.repeat) return std::nullopt;
        return step > 0 ? 0 : list.size() - 1;
    };
    // Goes on from entry i by step to the first that plays; false at the
    // list's end. `other_file`: past entries of the same file (the keys).
    auto go = [&](int step, bool other_file) -> bool {
        const std::string file = list[at].file;
        const bool others =
            std::any_of(list.begin(), list.end(), [&](const Entry& e) { return e.file != file; });
        std::optional<std::size_t> next = step_from(at, step);
        for (std::size_t tries = 0; next && tries <= list.size(); ++tries) {
            if (!(other_file && others && list[*next].file == file)) {
                if (start(*next)) return true;
                if (stream_failed) return false;
            }
            next = step_from(*next, step);
        }
        return false;
    };
    // After n or p within the file: the entry of the subsong now playing,
    // so that its end goes on from there.
    auto follow = [&] {
        const int song = engine.tune.current_song_index;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].file == list[at].file && list[i].song == song) at = i;
        }
    };

    bool started = false;
    for (std::size_t i = 0; i < list.size() && !started && interrupted == 0; ++i) {
        started = start(i);
        if (stream_failed) {
            transport_set_front_end({});
            return report_failure(current.file,
                                  "no audio device can be opened (" + stream_failure + ")");
        }
    }
    if (!started) {
        transport_set_front_end({});
        return 1;
    }

    // Where the subsong ends, in its samples as the device takes them (not
    // the time on the wall: a device that takes its samples late still gets
    // every one): --seconds T (without a terminal 10 s unless told), or the
    // length once it is known (--loops N passes of its loop; a play to the
    // length lasts at most a day, as a timed one does). None plays on: a
    // subsong with no known length, or one silent from its start.
    const bool for_time = (options.seconds_given && !options.length.seconds_from_length) ||
                          (!terminal.active() && !options.seconds_given && !options.length.loops);
    auto subsong_end = [&]() -> std::optional<std::int64_t> {
        if (for_time) return samples_from_micros(options.micros);
        const std::optional<ResolvedLength> len = play_clock->length();
        if (!len || len->source == "none") return std::nullopt;
        std::int64_t end = len->samples;
        if (options.length.loops && len->computed.kind == LengthKind::Loop) {
            end = len->computed.start_sample + *options.length.loops * len->computed.period_samples;
        }
        if (end <= 0) return std::nullopt;
        return std::min(end, kDaySamples);
    };
    // Without a terminal: one line per subsong started, once its length is
    // known.
    std::optional<std::pair<std::size_t, int>> announced;
    bool quit = false;
    std::size_t shown = 0;  // the columns of the status line last drawn
    while (!quit && interrupted == 0) {
        queue.run_for(std::chrono::milliseconds(50));
        if (const std::optional<std::int64_t> end = subsong_end()) transport_set_end(*end);
        // Once the device has been handed the last sample: the next entry.
        if (transport_ended()) {
            if (!go(+1, false)) break;
            continue;
        }
        if (!status) report_notes(play_clock->take_notes());
        if (terminal.active()) {
            for (int c = terminal.key(); c >= 0; c = terminal.key()) {
                switch (keys.feed(c)) {
                    case Key::PlayPause: transport_play_pause(); break;
                    case Key::Next:
                        if (transport_next_song()) {
                            follow();
                        } else {
                            go(+1, true);
                        }
                        break;
                    case Key::Previous:
                        if (transport_previous_song()) {
                            follow();
                        } else {
                            go(-1, true);
                        }
                        break;
                    case Key::Mute1: muted ^= 1; break;
                    case Key::Mute2: muted ^= 2; break;
                    case Key::Mute3: muted ^= 4; break;
                    case Key::SeekBack: play_clock->seek(-10); break;
                    case Key::SeekForward: play_clock->seek(10); break;
                    case Key::Quit: quit = true; break;
                    case Key::None: break;
                }
            }
            apply_mute();
        }
        if (stream_failed) break;
        const TuneInfo& tune_info = engine.tune;
        const int song = tune_info.current_song_index;
        const std::string subsong = "subsong " + std::to_string(song + 1) + " / " +
                                    std::to_string(tune_info.last_song_index + 1);
        if (!status) {
            if (announced != std::pair(at, song)) {
                if (const std::optional<ResolvedLength> len = play_clock->length()) {
                    announced = std::pair(at, song);
                    StatusLine line;
                    line.title = texts.title;
                    line.author = texts.author;
                    line.fields = {subsong, len->source == "none" || len->samples == 0
                                                ? std::string("no length")
                                                : "length " + format_samples(len->samples) + " (" +
                                                      len->source + ")"};
                    if (!tip.empty()) line.fields.push_back(tip);
                    std::printf("%s\n", status_text(line, 0).c_str());
                    std::fflush(stdout);
                }
            }
            continue;
        }
        const std::string mutes = muted_list(muted);
        if (std::vector<Note> notes = play_clock->take_notes(); !notes.empty()) {
            std::fputs("\r\033[K", stderr);  // on lines of their own, above the status
            report_notes(notes);
        }
        if (resized != 0) {
            // A narrower terminal may have wrapped the old line: it goes,
            // from its start, and the line is drawn for the new width.
            resized = 0;
            const int width = terminal_width();
            if (width > 0 && shown >= static_cast<std::size_t>(width)) {
                std::fprintf(stderr, "\r\033[%zuA", shown / static_cast<std::size_t>(width));
            }
            std::fputs("\r\033[J", stderr);
        }
        char load[32];
        std::snprintf(load, sizeof load, "CPU load %3d", cpu_load);
        StatusLine line;
        line.title = texts.title;
        line.author = texts.author;
        line.fields = {subsong, play_clock->status(), load};
        if (!tip.empty()) line.fields.push_back(tip);
        line.fields.push_back(transport_state() == TransportState::Paused ? "paused " : "playing");
        if (!mutes.empty()) line.fields.push_back("muted " + mutes);
        const std::string text = status_text(line, terminal_width());
        shown = 2 + text_columns(text);
        // \033[K clears what a longer line before left on the right.
        std::fprintf(stderr, "\r  %s\033[K", text.c_str());
        std::fflush(stderr);
    }
    transport_stop();
    // Reports posted before the stop ran are dropped once it has.
    queue.run_for(std::chrono::milliseconds(0));
    transport_set_front_end({});
    play_clock.reset();
    if (status) std::fputc('\n', stderr);
    if (stream_failed) {
        return report_failure(current.file,
                              "no audio device can be opened (" + stream_failure + ")");
    }
    return failed ? 1 : 0;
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

// zirpel-cli play's clock: the position of the player's engine, the
// subsong's length, and seeking by a kept-copy engine of its own that plays
// the same subsong from its start. Its calls come from the main thread; the
// player's engine is touched only under its lock. A length that needs a
// scan is found by a worker on a thread of its own, so the main thread
// never waits for one: until it is known, the clock has none.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/report.h"
#include "cli/song_length.h"

namespace zirpel {
struct Engine;
class EngineSeeker;
}  // namespace zirpel

namespace zirpel::cli {

struct Options;

class PlayClock {
  public:
    // `loaded`: options.file opened and its subsong selected, before init.
    PlayClock(const Engine& loaded, const Options& options);
    // A scan still running is cancelled; it stops within a play call.
    ~PlayClock();
    PlayClock(const PlayClock&) = delete;
    PlayClock& operator=(const PlayClock&) = delete;
    // Moves the player's engine by `seconds` (back when negative, not
    // before the start).
    void seek(double seconds);
    std::int64_t position() const;  // samples of the subsong heard (rendered, before playback)
    // The length of the subsong now playing once it is known; until then
    // none, and the worker is asked for it (a scan for another subsong is
    // cancelled).
    std::optional<ResolvedLength> length();
    // "1:02 / 3:12 (loop)", "1:02 / ?:?? (finding the length)", "1:02 / no length"
    std::string status();
    // What finding the lengths had to say (a database that cannot be
    // used), once.
    std::vector<Note> take_notes();

  private:
    void work();
    int playing_song() const;

    const Options& options_;
    std::unique_ptr<EngineSeeker> seeker_;
    // The worker's: the tune as loaded, the subsong asked for, what was found.
    std::unique_ptr<Engine> loaded_;
    std::mutex mutex_;
    std::condition_variable asked_;
    std::optional<int> wanted_;    // the subsong whose length is asked for
    std::optional<int> scanning_;  // the subsong the worker is finding
    std::atomic<bool> cancel_{false};
    bool stop_ = false;
    std::map<int, ResolvedLength> lengths_;
    std::vector<Note> notes_;
    std::thread worker_;  // last: it starts once the rest is in place
};

}  // namespace zirpel::cli

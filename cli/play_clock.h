// zirpel-cli play's clock: the position of the player's engine, the
// subsong's length, and seeking by a kept-copy engine of its own that plays
// the same subsong from its start. Runs on the main thread; the player's
// engine is touched only under its lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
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
    ~PlayClock();
    // Moves the player's engine by `seconds` (back when negative, not
    // before the start).
    void seek(double seconds);
    std::int64_t position() const;  // samples the player's engine has rendered
    std::int64_t length();          // of the subsong now playing
    std::string status();           // "1:02 / 3:12 (loop)"
    // What finding the lengths had to say (a database that cannot be
    // used), once.
    std::vector<Note> take_notes();

  private:
    const Options& options_;
    std::unique_ptr<Engine> loaded_;
    std::unique_ptr<EngineSeeker> seeker_;
    std::map<int, ResolvedLength> lengths_;
    std::vector<Note> notes_;
};

}  // namespace zirpel::cli

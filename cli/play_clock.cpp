#include "cli/play_clock.h"

#include <cstdio>

#include "cli/options.h"
#include "engine/clock.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/seek.h"
#include "output/engine_lock.h"

namespace zirpel::cli {

PlayClock::PlayClock(const Engine& loaded, const Options& options)
    : options_(options),
      loaded_(std::make_unique<Engine>(loaded)),
      seeker_(std::make_unique<EngineSeeker>(loaded)) {}

PlayClock::~PlayClock() = default;

std::int64_t PlayClock::position() const {
    EngineLock lock(engine_mutex());
    return engine_position(player_engine());
}

std::int64_t PlayClock::length() {
    int song;
    {
        EngineLock lock(engine_mutex());
        song = player_engine().tune.current_song_index;
    }
    auto it = lengths_.find(song);
    if (it == lengths_.end()) {
        Engine& e = *loaded_;
        e.tune.current_song_index = static_cast<std::uint8_t>(song);
        it = lengths_.emplace(song, resolve_length(e, options_.file, options_, false)).first;
        notes_.insert(notes_.end(), it->second.notes.begin(), it->second.notes.end());
    }
    return it->second.samples;
}

std::string PlayClock::status() {
    const std::int64_t len = length();
    auto mmss = [](std::int64_t samples) {
        const std::int64_t s = seconds_from_samples(samples);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(s / 60),
                      static_cast<long long>(s % 60));
        return std::string(buf);
    };
    int song;
    {
        EngineLock lock(engine_mutex());
        song = player_engine().tune.current_song_index;
    }
    return mmss(position()) + " / " + mmss(len) + " (" + lengths_[song].source + ")";
}

std::vector<Note> PlayClock::take_notes() {
    std::vector<Note> notes;
    notes.swap(notes_);
    return notes;
}

void PlayClock::seek(double seconds) {
    EngineLock lock(engine_mutex());
    Engine& live = player_engine();
    seeker_->seek_to(live, engine_position(live) + static_cast<std::int64_t>(
                                                       seconds * static_cast<double>(kSampleRate)));
}

}  // namespace zirpel::cli

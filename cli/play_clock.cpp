#include "cli/play_clock.h"

#include <cstdio>

#include "cli/options.h"
#include "engine/clock.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/seek.h"
#include "output/engine_lock.h"
#include "output/transport.h"

namespace zirpel::cli {

PlayClock::PlayClock(const Engine& loaded, const Options& options)
    : options_(options),
      seeker_(std::make_unique<EngineSeeker>(loaded)),
      loaded_(std::make_unique<Engine>(loaded)),
      worker_([this] { work(); }) {}

PlayClock::~PlayClock() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        cancel_.store(true);
    }
    asked_.notify_all();
    worker_.join();
}

// On the worker's thread: the length of each subsong asked for, in turn.
void PlayClock::work() {
    for (;;) {
        int song;
        {
            std::unique_lock lock(mutex_);
            asked_.wait(lock, [this] { return stop_ || wanted_; });
            if (stop_) return;
            song = *wanted_;
            wanted_.reset();
            if (lengths_.count(song) != 0) continue;
            scanning_ = song;
            cancel_.store(false);
        }
        Engine& e = *loaded_;
        e.tune.current_song_index = static_cast<std::uint8_t>(song);
        ResolvedLength found =
            resolve_length(e, options_.file, options_, options_.length.loops.has_value(), &cancel_);
        std::lock_guard lock(mutex_);
        scanning_.reset();
        notes_.insert(notes_.end(), found.notes.begin(), found.notes.end());
        // A cancelled scan knows nothing; the subsong is asked for again
        // when it plays again.
        if (!found.computed.cancelled) lengths_.emplace(song, std::move(found));
    }
}

int PlayClock::playing_song() const {
    EngineLock lock(engine_mutex());
    return player_engine().tune.current_song_index;
}

std::int64_t PlayClock::position() const {
    // Where the sound is while the transport plays; the engine's own before.
    if (transport_state() != TransportState::Stopped) return transport_position();
    EngineLock lock(engine_mutex());
    return engine_position(player_engine());
}

std::optional<ResolvedLength> PlayClock::length() {
    const int song = playing_song();
    bool ask = false;
    {
        std::lock_guard lock(mutex_);
        if (const auto it = lengths_.find(song); it != lengths_.end()) return it->second;
        if (scanning_ != song) {
            // Only the subsong playing matters: one asked for before stops.
            if (scanning_) cancel_.store(true);
            wanted_ = song;
            ask = true;
        }
    }
    if (ask) asked_.notify_all();
    return std::nullopt;
}

std::string PlayClock::status() {
    const std::optional<ResolvedLength> len = length();
    auto mmss = [](std::int64_t samples) {
        const std::int64_t s = seconds_from_samples(samples);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(s / 60),
                      static_cast<long long>(s % 60));
        return std::string(buf);
    };
    const std::string at = mmss(position());
    if (!len) return at + " / ?:?? (finding the length)";
    // Plays on until a key moves on.
    if (len->source == "none") return at + " / no length";
    return at + " / " + mmss(len->samples) + " (" + len->source + ")";
}

std::vector<Note> PlayClock::take_notes() {
    std::lock_guard lock(mutex_);
    std::vector<Note> notes;
    notes.swap(notes_);
    return notes;
}

void PlayClock::seek(double seconds) {
    // From where the sound is; what was rendered ahead of it is dropped, so
    // the new place is heard at once.
    const std::int64_t target =
        position() + static_cast<std::int64_t>(seconds * static_cast<double>(kSampleRate));
    player_transport().reposition([this, target](Engine& live) { seeker_->seek_to(live, target); });
}

}  // namespace zirpel::cli

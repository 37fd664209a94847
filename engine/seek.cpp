#include "engine/seek.h"

#include "engine/driver.h"

namespace zirpel {

Seekable::Seekable(const Engine& started) : engine(std::make_unique<Engine>(started)) {
    kept.push_back(std::make_unique<Engine>(started));
}

void seekable_render(Seekable& s, std::int16_t* out) {
    if (s.block % kSeekSpacingBlocks == 0 &&
        static_cast<std::int64_t>(s.kept.size()) == s.block / kSeekSpacingBlocks) {
        s.kept.push_back(std::make_unique<Engine>(*s.engine));
    }
    pacer_fill(*s.engine, out, kBlockSamples);
    ++s.block;
}

void seekable_seek(Seekable& s, std::int64_t target) {
    if (target < 0) target = 0;
    const std::int64_t last_kept = static_cast<std::int64_t>(s.kept.size()) - 1;
    const std::int64_t index = std::min(target / kSeekSpacingBlocks, last_kept);
    const std::int64_t from = index * kSeekSpacingBlocks;
    if (!(s.block <= target && s.block >= from)) {
        *s.engine = *s.kept[static_cast<std::size_t>(index)];
        s.block = from;
    }
    std::int16_t scratch[2 * kBlockSamples];  // room for stereo
    while (s.block < target) seekable_render(s, scratch);
}

EngineSeeker::EngineSeeker(const Engine& loaded) : loaded_(std::make_unique<Engine>(loaded)) {}

EngineSeeker::~EngineSeeker() = default;

void EngineSeeker::seek_to(Engine& live, std::int64_t target) {
    const int song = live.tune.current_song_index;
    if (song != song_ || !seekable_) {
        auto start = std::make_unique<Engine>(*loaded_);
        start->tune.current_song_index = static_cast<std::uint8_t>(song);
        start_software_playback(*start);
        pacer_start(*start);
        seekable_ = std::make_unique<Seekable>(*start);
        song_ = song;
    }
    seekable_seek(*seekable_, std::max<std::int64_t>(target, 0) / kBlockSamples);
    // The playing engine keeps its own settings: its output, its muted voices.
    const EngineSettings kept = live.settings();
    live = *seekable_->engine;
    apply_settings(live, kept);
}

std::int64_t engine_position(const Engine& engine) {
    return engine.pacer.samples;
}

}  // namespace zirpel

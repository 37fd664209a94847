// Exact seeking: an engine that plays from its start in blocks of 882
// samples and keeps a copy of itself (synthesiser included) every 250
// blocks, 5 s of tune time. A position is reached by restoring the nearest
// kept copy at or before it and rendering forward, in the same blocks, so
// the samples from there on are those of a render from the start, sample
// for sample.
//
// Usage:
//   Seekable s(started);          // after start_software_playback + pacer_start
//   seekable_seek(s, block);      // the engine just before that block
//   seekable_render(s, out);      // one block of 882 samples
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine.h"

namespace zirpel {

inline constexpr std::int64_t kSeekSpacingBlocks = 250;  // 5 s

struct Seekable {
    explicit Seekable(const Engine& started);
    std::unique_ptr<Engine> engine;
    std::int64_t block = 0;                     // blocks rendered from the start
    std::vector<std::unique_ptr<Engine>> kept;  // kept[i]: before block i x kSeekSpacingBlocks
};

// Renders the next block into out (882 samples), keeping a copy first when
// the block starts a new stretch.
void seekable_render(Seekable& s, std::int16_t* out);

// Moves to just before block `target`: from the nearest kept copy, or from
// where it stands when that is nearer, rendering forward.
void seekable_seek(Seekable& s, std::int64_t target);

// Seeking on an engine that plays elsewhere (a render thread): a second
// engine plays the same subsong from its start and keeps its copies; a seek
// moves it and copies it into the playing engine. The caller holds the
// playing engine's lock; the playing engine keeps its settings.
class EngineSeeker {
  public:
    explicit EngineSeeker(const Engine& loaded);  // the tune loaded, before an init call
    ~EngineSeeker();
    // Moves `live` to the block that holds sample `target` of its subsong.
    void seek_to(Engine& live, std::int64_t target);

  private:
    std::unique_ptr<Engine> loaded_;
    int song_ = -1;
    std::unique_ptr<Seekable> seekable_;
};

// The samples an engine has rendered since its start.
std::int64_t engine_position(const Engine& engine);

}  // namespace zirpel

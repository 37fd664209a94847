// What a render writes: its span, from the options and, with --seconds
// length or --loops, the tune's length; and the engine brought to its
// start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/report.h"
#include "engine/result.h"

namespace zirpel {
struct Engine;
}

namespace zirpel::cli {

struct Options;

// What a render writes: from start_sample on, `samples` samples.
struct RenderSpan {
    std::int64_t start_sample = 0;
    std::int64_t samples = 0;
};

// With --seconds length the subsong's length, with --loops N its loop's
// start and N passes, with neither --seconds as given, in whole blocks;
// --start T moves the start (and, for a length or loops, shortens what is
// left). `loaded` is `file` opened and its subsong selected, before init.
// notes gets what there is to say whatever comes of it: a database that
// cannot be used, a length or loop not found, the length and its source.
Result<RenderSpan> render_span(const Engine& loaded, const std::string& file,
                               const Options& options, std::vector<Note>& notes);

// Starts playback on `engine` (loaded as for render_span) and brings it to
// the block that holds the span's start, as a render from the beginning
// reaches it. Returns how many samples of that block come before the start.
std::int64_t start_span(Engine& engine, const RenderSpan& span);

}  // namespace zirpel::cli

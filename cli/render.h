// The render path: what a render writes (its span), which outputs it writes
// to (its sinks: the mix, each voice alone with --stems), and the one loop
// that writes them. A single render, its stems and every file of a batch go
// this way, so a file in a batch gets the bytes a render of it alone gives.
//
//   std::vector<Note> notes;
//   Result<RenderSpan> span = render_span(loaded, file, options, notes);
//   report_notes(notes);  // at the edge
//   RenderPlan plan = plan_render(options, path, *span, tags_of(file, loaded.tune), file);
//   Result<void> done = render(loaded, plan, progress);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/audio_out.h"
#include "cli/audio_tags.h"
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

// One output of a render.
struct Sink {
    std::string path;        // "-": standard output
    bool replace = false;    // whether it may replace a file of that name
    std::uint8_t muted = 0;  // the voices it leaves out of its mix, bit 0 voice 1
};

struct RenderPlan {
    std::string tune_file;  // the tune rendered: no output may be that file
    RenderSpan span;
    std::int64_t fade_micros = 0;  // the last of the span fades out
    AudioTags tags;
    bool wav_tags = false;  // the tags in WAV files too
    std::vector<Sink> sinks;
};

// The plan of a render to `path`: the mix with the options' voices, then
// with --stems each voice alone beside it (stem_path()). Which files it may
// replace: a name -o gives is the user's own; names zirpel-cli makes up (a
// render's default name, its stems, every file of a batch) are kept unless
// --force.
RenderPlan plan_render(const Options& options, const std::string& path, const RenderSpan& span,
                       const AudioTags& tags, const std::string& tune_file);

// OUT-voiceN.EXT beside OUT.EXT.
std::string stem_path(const std::string& path, int voice, AudioFormat format);

// Called after each block with the blocks written and the blocks in all.
using RenderProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// Renders the plan's span of `loaded` into each of its sinks, each from its
// own copy of the engine started as a render from the beginning reaches the
// span's start: the same play calls, the same register writes, so the
// copies differ only in the voices they mix. Nothing is opened while a
// file that may not be replaced is in the way, or while an output is the
// tune file itself (whatever name reaches it). A failure's reason begins
// with the name of the output it concerns ("OUT.wav: cannot be written:
// ..."); what was written is then gone.
Result<void> render(const Engine& loaded, const RenderPlan& plan, const RenderProgress& progress);

}  // namespace zirpel::cli

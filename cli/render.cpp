#include "cli/render.h"

#include "cli/options.h"
#include "cli/song_length.h"
#include "engine/clock.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/seek.h"

namespace zirpel::cli {

namespace {

constexpr std::int64_t kBlockMicros = micros_from_samples(kBlockSamples);

}  // namespace

Result<RenderSpan> render_span(const Engine& loaded, const std::string& file,
                               const Options& options, std::vector<Note>& notes) {
    RenderSpan span;
    const LengthOptions& l = options.length;
    span.start_sample = samples_from_micros(l.start_micros);
    if (!l.seconds_from_length && !l.loops) {
        span.samples = (options.micros + kBlockMicros - 1) / kBlockMicros * kBlockSamples;
        return span;
    }
    const ResolvedLength len = resolve_length(loaded, file, options, l.loops.has_value());
    notes.insert(notes.end(), len.notes.begin(), len.notes.end());
    std::int64_t end = len.samples;
    if (l.loops) {
        const SongLength& c = len.computed;
        if (c.kind == LengthKind::Loop) {
            end = c.start_sample + *l.loops * c.period_samples;
        } else {
            notes.push_back({file, std::string("no loop found (") + length_kind_name(c.kind) +
                                       "); --loops renders " + format_samples(end)});
        }
    } else if (len.source == "none") {
        notes.push_back({file, "no length found; " + format_samples(end) + " rendered"});
    }
    notes.push_back({file, "length " + describe_length(len), false});
    if (end == 0) {
        return Failure{"is silent from its start on this 6510 (length " + format_samples(end) +
                       "): nothing to render"};
    }
    if (end <= span.start_sample) {
        return Failure{"--start " + format_samples(span.start_sample) + " is at or past the end (" +
                       format_samples(end) + ")"};
    }
    span.samples = end - span.start_sample;
    return span;
}

std::int64_t start_span(Engine& engine, const RenderSpan& span) {
    start_software_playback(engine);
    pacer_start(engine);
    if (span.start_sample >= kBlockSamples) {
        Seekable seekable(engine);
        seekable_seek(seekable, span.start_sample / kBlockSamples);
        engine = *seekable.engine;
    }
    return span.start_sample % kBlockSamples;
}

}  // namespace zirpel::cli

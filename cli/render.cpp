#include "cli/render.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "cli/audio_out.h"
#include "cli/duration.h"
#include "cli/fade.h"
#include "cli/options.h"
#include "cli/song_length.h"
#include "cli/wav_file.h"
#include "engine/clock.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/seek.h"

namespace zirpel::cli {

namespace {

constexpr std::int64_t kBlockMicros = micros_from_samples(kBlockSamples);

// Starts playback on `engine` and brings it to the block that holds `start`,
// as a render from the beginning reaches it. Returns how many samples of
// that block come before the start.
std::int64_t start_at(Engine& engine, std::int64_t start) {
    start_software_playback(engine);
    pacer_start(engine);
    if (start >= kBlockSamples) {
        Seekable seekable(engine);
        seekable_seek(seekable, start / kBlockSamples);
        engine = *seekable.engine;
    }
    return start % kBlockSamples;
}

// Whether two names reach the same file (through links, other names).
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return a != "-" && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string shown(const std::string& path) {
    return path == "-" ? "standard output" : path;
}

// One sink being written: its engine and its output.
struct Track {
    std::string name;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<AudioOut> out;
};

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
        // Say where the length of nothing came from: the database's people
        // or the scan of the tune.
        if (len.source == "database" && !l.loops) {
            return Failure{"has the length 0:00.000 in the database " + len.database +
                           ": nothing to render"};
        }
        return Failure{"is silent from its start on this 6510 (length " + describe_length(len) +
                       "): nothing to render"};
    }
    if (end <= span.start_sample) {
        return Failure{"--start " + format_samples(span.start_sample) + " is at or past the end (" +
                       format_samples(end) + ")"};
    }
    // Whichever way the length came, the render meets the limits a time
    // given with --seconds meets.
    const bool flac = options.format == AudioFormat::Flac;
    const std::int64_t most = flac ? samples_from_micros(kDayMicros) : kWavMaxSamples;
    if (end - span.start_sample > most) {
        const std::string what =
            l.loops ? "--loops " + std::to_string(*l.loops) + " makes " + format_samples(end)
                    : "the length " + describe_length(len);
        const std::string after =
            span.start_sample > 0 ? " (" + format_samples(end - span.start_sample) +
                                        " from --start " + format_samples(span.start_sample) + ")"
                                  : "";
        return Failure{what + after + " is longer than a " + (flac ? "FLAC" : "WAV") +
                       " render may be (at most " +
                       (flac ? format_duration(kDayMicros) + ", a day"
                             : format_duration(kWavLimitMicros) + ": a WAV file holds 4 GiB") +
                       ")"};
    }
    if (samples_from_micros_rounded(options.fade_micros) > end - span.start_sample) {
        return Failure{"--fade " + format_duration(options.fade_micros) +
                       " is longer than the render (" + format_samples(end - span.start_sample) +
                       ")"};
    }
    span.samples = end - span.start_sample;
    return span;
}

std::string stem_path(const std::string& path, int voice, AudioFormat format) {
    const std::filesystem::path p(path);
    std::filesystem::path stem = p;
    // -o keep2 (a WAV file without an extension): keep2-voice1.wav.
    const std::string ext =
        p.extension().empty() ? format_extension(format) : p.extension().string();
    stem.replace_filename(p.stem().string() + "-voice" + std::to_string(voice) + ext);
    return stem.string();
}

RenderPlan plan_render(const Options& options, const std::string& path, const RenderSpan& span,
                       const AudioTags& tags, const std::string& tune_file) {
    RenderPlan plan;
    plan.tune_file = tune_file;
    plan.span = span;
    plan.fade_micros = options.fade_micros;
    plan.tags = tags;
    plan.wav_tags = options.tags;
    const bool named_by_user = !options.batch && !options.output.empty();
    plan.sinks.push_back({path, options.force || named_by_user, options.settings.muted});
    if (options.stems) {
        for (int voice = 1; voice <= 3; ++voice) {
            plan.sinks.push_back({stem_path(path, voice, options.format), options.force,
                                  static_cast<std::uint8_t>(7 & ~(1u << (voice - 1)))});
        }
    }
    return plan;
}

Result<void> render(const Engine& loaded, const RenderPlan& plan, const RenderProgress& progress) {
    for (const Sink& sink : plan.sinks) {
        // Anything of that name, a link to nowhere included, is in the way.
        std::error_code ec;
        if (!sink.replace && std::filesystem::symlink_status(sink.path, ec).type() !=
                                 std::filesystem::file_type::not_found) {
            return Failure{sink.path + ": " + kExistsError};
        }
        if (same_file(sink.path, plan.tune_file)) {
            return Failure{sink.path + ": is the tune being rendered; give -o another name"};
        }
    }
    const std::int64_t samples = plan.span.samples;
    std::vector<Track> tracks(plan.sinks.size());
    AudioOutRequest request;
    request.sample_count = samples;
    request.tags = plan.tags;
    request.wav_tags = plan.wav_tags;
    // Stereo when more than one SID plays; the stems too, each voice of
    // every SID in its SID's channel.
    const int channels = engine_channels(loaded);
    request.channels = channels;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        request.path = plan.sinks[t].path;
        request.replace = plan.sinks[t].replace;
        tracks[t].name = shown(request.path);
        Result<std::unique_ptr<AudioOut>> out = open_audio_out(request);
        if (!out) return Failure{tracks[t].name + ": " + out.error()};
        tracks[t].out = std::move(*out);
    }

    // From the block that holds the start, as a render from the beginning.
    auto started = std::make_unique<Engine>(loaded);
    std::int64_t skip = start_at(*started, plan.span.start_sample);
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        tracks[t].engine = std::make_unique<Engine>(*started);
        EngineSettings settings = started->settings();
        settings.muted = plan.sinks[t].muted;
        apply_settings(*tracks[t].engine, settings);
    }
    started.reset();

    const std::int64_t blocks = (samples + skip + kBlockSamples - 1) / kBlockSamples;
    const FadeOut fade = FadeOut::of_micros(samples, plan.fade_micros);
    std::int16_t block[2 * kBlockSamples];
    std::int64_t written = 0;
    for (std::int64_t b = 0; b < blocks; ++b) {
        const auto n = static_cast<std::uint32_t>(
            std::min<std::int64_t>(samples - written, kBlockSamples - skip));
        std::int16_t* const from = block + skip * channels;
        for (Track& track : tracks) {
            pacer_fill(*track.engine, block, kBlockSamples);
            fade.apply(from, n, written, channels);
            if (Result<void> w = track.out->write(from, n); !w) {
                return Failure{track.name + ": " + w.error()};
            }
        }
        written += n;
        skip = 0;
        if (progress) progress(b + 1, blocks);
    }
    for (Track& track : tracks) {
        if (Result<void> c = track.out->commit(); !c) return Failure{track.name + ": " + c.error()};
    }
    return {};
}

}  // namespace zirpel::cli

// Any bytes as a tune, run under small cycle bounds: the load, the init
// call and a few paced play calls with synthesis for subsong 0, the start
// song and 255; and, for the start song, a snapshot of the engine taken
// midway that must carry on exactly as the engine does, though it fills its
// samples in blocks of other sizes; and a length scan of the start song over
// 0.5 s of tune time, whose report must lie inside what it scanned.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "engine/clock.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/loader.h"
#include "engine/pacing.h"
#include "engine/tune.h"
#include "fuzz/input_file.h"
#include "fuzz/targets.h"
#include "length/length_finder.h"
#include "length/length_scan.h"

namespace zirpel::fuzz {

namespace {

constexpr RoutineBounds kBounds{200'000, 20'000};
constexpr std::int64_t kPlayCalls = 8;
// The last instruction of a stopped call may carry it this far past the
// bound (6 cycles on the player's 6510, 7 on the NMOS one).
constexpr std::int32_t kBoundOvershoot = 7;
// The longest period: timer latch $FFFF, 65536 cycles.
constexpr std::int64_t kLongestPeriod =
    std::int64_t{kSampleRate} * 65536 * kSampleFraction / kPalClockHz;
// Room for the second half's samples at the longest period.
constexpr std::size_t kSnapshotSamples =
    (kPlayCalls / 2 * kLongestPeriod / kSampleFraction / kBlockSamples + 4) * kBlockSamples;

// pacer_fill(n), made one sample longer when it would end less than a
// sample before a play call (see run_target), unless it is the last fill.
// Returns the samples rendered and the cycles of the play calls.
struct Fill {
    std::uint32_t samples;
    std::int32_t cycles;
};
Fill fill_to_a_call(Engine& engine, std::int16_t* out, std::uint32_t n, bool last) {
    static Engine trial;  // static: an engine holds 64 KiB of RAM
    trial = engine;
    const std::int32_t cycles = pacer_fill(trial, out, n);
    if (!last && trial.pacer.due > 0 && trial.pacer.due < kSampleFraction) {
        return Fill{n + 1, pacer_fill(engine, out, n + 1)};
    }
    engine = trial;
    return Fill{n, cycles};
}

// Fills in blocks of 882 samples (883 where a block would end just before a
// call) until the pacer has made `calls` play calls; the samples go to out
// when it is given (room for kSnapshotSamples).
std::string play_until(Engine& engine, std::int64_t calls, std::int16_t* out,
                       std::size_t* written) {
    std::int16_t block[kBlockSamples + 1];
    while (engine.pacer.calls < calls) {
        const std::int64_t before = engine.pacer.calls;
        const Fill fill = fill_to_a_call(engine, block, kBlockSamples, false);
        const std::int64_t made = engine.pacer.calls - before;
        if (made > 21) {
            return "a block of 882 samples made " + std::to_string(made) + " play calls";
        }
        // On the C64 machine the cycles are those of the frames run, which
        // the bounds do not stop.
        if (fill.cycles < 0 ||
            (!engine.tune.on_machine && fill.cycles > made * (kBounds.play + kBoundOvershoot))) {
            return std::to_string(made) + " play calls took " + std::to_string(fill.cycles) +
                   " cycles";
        }
        if (out != nullptr) {
            if (*written + fill.samples > kSnapshotSamples) return "the calls take too long";
            std::memcpy(out + *written, block, fill.samples * sizeof block[0]);
            *written += fill.samples;
        }
    }
    return {};
}

std::string compare_engines(const Engine& a, const Engine& b) {
    if (std::memcmp(a.machine.ram.bytes, b.machine.ram.bytes, sizeof a.machine.ram.bytes) != 0) {
        return "the snapshot's RAM differs";
    }
    const CpuRegisters& r = a.machine.cpu;
    const CpuRegisters& s = b.machine.cpu;
    if (r.pc != s.pc || r.a != s.a || r.x != s.x || r.y != s.y || r.p != s.p || r.s != s.s) {
        return "the snapshot's registers differ";
    }
    if (std::memcmp(&a.machine.sid.regs, &b.machine.sid.regs, sizeof a.machine.sid.regs) != 0) {
        return "the snapshot's SID registers differ";
    }
    if (a.pacer.due != b.pacer.due || a.pacer.calls != b.pacer.calls ||
        a.pacer.bound_hits != b.pacer.bound_hits) {
        return "the snapshot's pacer differs";
    }
    return {};
}

// The start song's length, scanned for a few seconds of tune time: what
// the scan reports lies inside what it scanned and adds up.
std::string check_length(const Engine& loaded) {
    constexpr double kSeconds = 0.5;
    const SongLength len = scan_song_length(loaded, LengthScanOptions{kSeconds});
    const std::string at = std::string(" (") + length_kind_name(len.kind) + ", start " +
                           std::to_string(len.start_sample) + ", length " +
                           std::to_string(len.length_samples) + ", scanned " +
                           std::to_string(len.scanned_samples) + " samples)";
    const std::int64_t most = static_cast<std::int64_t>(kSeconds * kSampleRate) +
                              kLongestPeriod / kSampleFraction + kBlockSamples + 1;
    if (len.calls_scanned < 0 || len.scanned_samples < 0 || len.scanned_samples > most) {
        return "the length scan went past its limit" + at;
    }
    switch (len.kind) {
        case LengthKind::None:
            if (len.length_samples != 0) return "a length without a loop or an ending" + at;
            break;
        case LengthKind::End: {
            // Past a repeat of the machine's state the notes go on as before,
            // and the last releases die away up to the longest release later.
            const std::int64_t heard =
                len.scanned_samples + (len.exact ? longest_release_frames(double{kSampleRate}) +
                                                       kLongestPeriod / kSampleFraction + 1
                                                 : 0);
            if (len.start_sample != len.length_samples || len.length_samples < 0 ||
                len.length_samples > heard) {
                return "an ending outside the scan" + at;
            }
            break;
        }
        case LengthKind::Loop:
            if (len.loop_start < 1 || len.loop_period < 1 || len.period_samples <= 0 ||
                len.start_sample < 0 ||
                len.start_sample + len.period_samples != len.length_samples) {
                return "a loop that does not add up" + at;
            }
            if (!len.exact && len.length_samples > len.scanned_samples) {
                return "a loop past the scan" + at;
            }
            break;
    }
    return {};
}

}  // namespace

namespace {

std::string run_on(const std::string& path, CpuKind kind, std::size_t size) {
    Engine loaded;
    loaded.bounds = kBounds;
    EngineSettings settings;
    settings.cpu = kind;
    // Either reading of the speed field, by the input's length.
    settings.pacing = (size & 8) != 0 ? Pacing::Psid : Pacing::Zirpel;
    apply_settings(loaded, settings);
    tune_reset(loaded);
    psid_load(loaded, path.c_str());
    const std::uint8_t start_song = loaded.tune.current_song_index;

    for (const int song : {0, 255, int{start_song}}) {
        Engine engine = loaded;
        engine.tune.current_song_index = static_cast<std::uint8_t>(song);
        const std::int32_t init_cycles = start_software_playback(engine);
        if (init_cycles < 0 || init_cycles > kBounds.init + kBoundOvershoot) {
            return "the init call took " + std::to_string(init_cycles) + " cycles";
        }
        pacer_start(engine);
        if (engine.pacer.period <
                kCiaShortestPeriod * std::int64_t{kSampleRate} * kSampleFraction / kPalClockHz ||
            engine.pacer.period > kLongestPeriod) {
            return "play period " + std::to_string(engine.pacer.period);
        }
        const bool snapshot = song == start_song;
        if (std::string e =
                play_until(engine, snapshot ? kPlayCalls / 2 : kPlayCalls, nullptr, nullptr);
            !e.empty()) {
            return e;
        }
        if (!snapshot) continue;

        Engine copy = engine;
        static std::int16_t samples[2][kSnapshotSamples];
        std::size_t written[2] = {0, 0};
        if (std::string e = play_until(engine, kPlayCalls, samples[0], &written[0]); !e.empty()) {
            return e;
        }
        // The copy renders as many samples, in blocks of other sizes; where
        // the blocks end must not matter, but for one case the pacing rule
        // leaves open: a block that ends less than a sample before a play
        // call is due makes the next block start with that call, a sample
        // earlier than the same call inside a longer block. Such a block is
        // made one sample longer, so that it ends where the call comes (as the
        // engine's own blocks do).
        static constexpr std::uint32_t kSplits[] = {1, 7, 441, 1000, 300, 2000, 64, 882};
        std::size_t split = size % std::size(kSplits);
        while (written[1] < written[0]) {
            const std::size_t left = written[0] - written[1];
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kSplits[split], left));
            written[1] += fill_to_a_call(copy, samples[1] + written[1], n, n == left).samples;
            split = (split + 1) % std::size(kSplits);
        }
        for (std::size_t i = 0; i < written[0]; ++i) {
            if (samples[0][i] != samples[1][i]) {
                return "the snapshot, filled in other blocks, differs at sample " +
                       std::to_string(i);
            }
        }
        if (std::string e = compare_engines(engine, copy); !e.empty()) return e;
    }
    return check_length(loaded);
}

}  // namespace

std::string run_target(const std::uint8_t* data, std::size_t size) {
    const std::string& path = input_as_file(data, size);
    if (!tune_file_check(path)) return {};
    for (const CpuKind kind : {CpuKind::Zirpel, CpuKind::Nmos}) {
        if (std::string e = run_on(path, kind, size); !e.empty()) {
            return std::string(cpu_kind_name(kind)) + ": " + e;
        }
    }
    return {};
}

}  // namespace zirpel::fuzz

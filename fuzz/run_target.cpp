// Any bytes as a tune, run under small cycle bounds: the load, the init
// call and a few paced play calls with synthesis for subsong 0, the start
// song and 255; and, for the start song, a snapshot of the engine taken
// midway that must carry on exactly as the engine does, though it fills its
// samples in blocks of other sizes.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "fuzz/input_file.h"
#include "fuzz/targets.h"
#include "player/engine.h"
#include "player/pacing.h"
#include "player/session.h"
#include "player/tune.h"

namespace zirpel::fuzz {

namespace {

constexpr RoutineBounds kBounds{200'000, 20'000};
constexpr std::int64_t kPlayCalls = 8;
// The last instruction of a stopped call may carry it this far past the bound.
constexpr std::int32_t kBoundOvershoot = 6;
// The longest period: timer latch $FFFF, 65536 cycles.
constexpr std::int64_t kLongestPeriod = 44100LL * 65536 * kSampleFraction / kClockHz;
// Room for the second half's samples at the longest period.
constexpr std::size_t kSnapshotSamples =
    (kPlayCalls / 2 * kLongestPeriod / kSampleFraction / kBlockSamples + 4) * kBlockSamples;

// Whether pacer_fill(n) would leave `due` between 0 and one sample: the
// same steps on the numbers alone (the period is fixed within a fill).
bool ends_just_before_a_call(const PlayPacer& pacer, std::uint32_t n) {
    std::int64_t due = pacer.due;
    while (n > 0) {
        if (due < kSampleFraction) due += pacer.period;
        const std::int64_t until_call = (due + kSampleFraction - 1) / kSampleFraction;
        const auto k = static_cast<std::uint32_t>(until_call < n ? until_call : n);
        due -= kSampleFraction * k;
        n -= k;
    }
    return due > 0 && due < kSampleFraction;
}

// Fills in blocks of 882 samples (one more where a block would end just
// before a call) until the pacer has made `calls` play calls; the samples go
// to out when it is given (room for kSnapshotSamples).
std::string play_until(Engine& engine, std::int64_t calls, std::int16_t* out,
                       std::size_t* written) {
    std::int16_t block[kBlockSamples + 1];
    while (engine.pacer.calls < calls) {
        const std::int64_t before = engine.pacer.calls;
        const std::uint32_t n =
            kBlockSamples + (ends_just_before_a_call(engine.pacer, kBlockSamples) ? 1 : 0);
        const std::int32_t cycles = pacer_fill(engine, block, n);
        const std::int64_t made = engine.pacer.calls - before;
        if (made > 21) {
            return "a block of 882 samples made " + std::to_string(made) + " play calls";
        }
        if (cycles < 0 || cycles > made * (kBounds.play + kBoundOvershoot)) {
            return std::to_string(made) + " play calls took " + std::to_string(cycles) + " cycles";
        }
        if (out != nullptr) {
            if (*written + n > kSnapshotSamples) return "the calls take too long";
            std::memcpy(out + *written, block, n * sizeof block[0]);
            *written += n;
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

}  // namespace

std::string run_target(const std::uint8_t* data, std::size_t size) {
    const std::string& path = input_as_file(data, size);
    if (!tune_file_check(path).ok) return {};
    Engine loaded;
    loaded.bounds = kBounds;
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
        if (engine.pacer.period < kCiaShortestPeriod * 44100LL * kSampleFraction / kClockHz ||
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
            std::uint32_t n =
                static_cast<std::uint32_t>(std::min<std::size_t>(kSplits[split], left));
            if (n < left && ends_just_before_a_call(copy.pacer, n)) ++n;
            pacer_fill(copy, samples[1] + written[1], n);
            written[1] += n;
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
    return {};
}

}  // namespace zirpel::fuzz

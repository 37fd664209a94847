// Any bytes as a tune, run under small cycle bounds: the load, the init
// call and a few paced play calls with synthesis for subsong 0, the start
// song and 255; and, for the start song, a snapshot of the engine taken
// midway that must carry on exactly as the engine does.
#include <cstring>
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
    (kPlayCalls / 2 * kLongestPeriod / kSampleFraction / kBlockSamples + 2) * kBlockSamples;

// Fills until the pacer has made `calls` play calls; the samples go to out
// when it is given (room for kSnapshotSamples).
std::string play_until(Engine& engine, std::int64_t calls, std::int16_t* out,
                       std::size_t* written) {
    std::int16_t block[kBlockSamples];
    while (engine.pacer.calls < calls) {
        const std::int64_t before = engine.pacer.calls;
        const std::int32_t cycles = pacer_fill(engine, block, kBlockSamples);
        const std::int64_t made = engine.pacer.calls - before;
        if (made > 21) {
            return "a block of 882 samples made " + std::to_string(made) + " play calls";
        }
        if (cycles < 0 || cycles > made * (kBounds.play + kBoundOvershoot)) {
            return std::to_string(made) + " play calls took " + std::to_string(cycles) + " cycles";
        }
        if (out != nullptr) {
            if (*written + kBlockSamples > kSnapshotSamples) return "the calls take too long";
            std::memcpy(out + *written, block, sizeof block);
            *written += kBlockSamples;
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
        if (std::string e = play_until(copy, kPlayCalls, samples[1], &written[1]); !e.empty()) {
            return e;
        }
        if (written[0] != written[1] ||
            std::memcmp(samples[0], samples[1], written[0] * sizeof samples[0][0]) != 0) {
            return "the snapshot's samples differ";
        }
        if (std::string e = compare_engines(engine, copy); !e.empty()) return e;
    }
    return {};
}

}  // namespace zirpel::fuzz

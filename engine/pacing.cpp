#include "engine/pacing.h"

#include "cpu/cpu.h"
#include "engine/engine.h"
#include "engine/session.h"
#include "sid/synth.h"

namespace zirpel {

int pacing_timing_bits(const TuneInfo& tune) {
    return tune.pacing == Pacing::Psid ? 32 : 8;
}

bool pacing_double_speed(const TuneInfo& tune) {
    return tune.pacing == Pacing::Zirpel && tune.speed_byte == 1;
}

bool pacing_uses_cia(const TuneInfo& tune) {
    const int last = pacing_timing_bits(tune) - 1;
    const int bit = tune.current_song_index < last ? tune.current_song_index : last;
    if (tune.pacing == Pacing::Psid) return ((tune.speed_field >> bit) & 1) != 0;
    if (tune.speed_byte == 0 || tune.speed_byte == 1) return false;
    return ((tune.speed_byte >> bit) & 1) != 0;
}

const char* pacing_name(Pacing pacing) {
    return pacing == Pacing::Psid ? "psid" : "zirpel";
}

std::optional<Pacing> pacing_named(const std::string& name) {
    if (name == "zirpel") return Pacing::Zirpel;
    if (name == "psid") return Pacing::Psid;
    return std::nullopt;
}

std::int64_t pacing_period(const TuneInfo& tune, const RamImage& ram) {
    if (pacing_double_speed(tune)) return kSubBlockSamples * kSampleFraction;
    if (!pacing_uses_cia(tune)) return kBlockSamples * kSampleFraction;
    std::uint32_t latch = ram.bytes[kCiaTimerALatch] + 256u * ram.bytes[kCiaTimerALatch + 1];
    if (latch == 0) latch = kCiaDefaultLatch;
    std::uint64_t cycles = latch + 1u;
    if (cycles < kCiaShortestPeriod) cycles = kCiaShortestPeriod;
    return static_cast<std::int64_t>((44100ull * cycles * 65536ull) / kClockHz);
}

PlayPacer pacer_start(const TuneInfo& tune, const RamImage& ram) {
    PlayPacer pacer;
    pacer.period = pacing_period(tune, ram);
    return pacer;
}

void pacer_start(Engine& engine) {
    engine.pacer = pacer_start(engine.tune, engine.machine.ram);
}

namespace {

// Holds the lock, if there is one, for its scope.
class OptionalLock {
  public:
    explicit OptionalLock(std::mutex* mutex) : mutex_(mutex) {
        if (mutex_ != nullptr) mutex_->lock();
    }
    ~OptionalLock() {
        if (mutex_ != nullptr) mutex_->unlock();
    }
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

  private:
    std::mutex* mutex_;
};

}  // namespace

std::int32_t pacer_fill(Engine& engine, std::int16_t* out, std::uint32_t n, std::mutex* mutex) {
    PlayPacer& pacer = engine.pacer;
    Machine& m = engine.machine;
    {
        // A seek may replace the whole engine from another thread: even the
        // tune's settings are read under the lock.
        OptionalLock lock(mutex);
        if (engine.tune.on_machine) {
            const std::int32_t busy = c64::c64_fill(engine.c64, m, engine.synth, out, n);
            // The machine's frames stand for the play calls.
            pacer.calls = (engine.c64.now - engine.c64.origin) / c64::kCyclesPerFrame;
            pacer.samples += n;
            return busy;
        }
    }
    std::int32_t cycles = 0;
    while (n > 0) {
        // The pacer is part of the engine's state: a seek on another thread
        // replaces it, so it too is read and written under the lock.
        OptionalLock lock(mutex);
        if (pacer.due < kSampleFraction) {
            cycles += run_play_routine(engine);
            if (m.cpu.pc != 0) ++pacer.bound_hits;
            // The timer reloads from the latch as the play routine leaves it.
            pacer.period = pacing_period(engine.tune, m.ram);
            ++pacer.calls;
            pacer.due += pacer.period;
        }
        const std::int64_t until_call = (pacer.due + kSampleFraction - 1) / kSampleFraction;
        const auto k = static_cast<std::uint32_t>(until_call < n ? until_call : n);
        synth_fill(engine.synth, m.sid.regs, out, k);
        out += k;
        pacer.due -= kSampleFraction * k;
        pacer.samples += k;
        n -= k;
    }
    return cycles;
}

}  // namespace zirpel

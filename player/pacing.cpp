#include "player/pacing.h"

#include "cpu/cpu.h"
#include "player/engine_lock.h"
#include "sid/synth.h"

namespace zirpel {

std::mutex& engine_mutex() {
    static std::mutex mutex;
    return mutex;
}

bool pacing_uses_cia(const TuneInfo& tune) {
    if (tune.speed_byte == 0 || tune.speed_byte == 1) return false;
    const int bit = tune.current_song_index < 7 ? tune.current_song_index : 7;
    return ((tune.speed_byte >> bit) & 1) != 0;
}

std::int64_t pacing_period(const TuneInfo& tune, const RamImage& ram) {
    if (tune.speed_byte == 1) return kSubBlockSamples * kSampleFraction;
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

std::int32_t pacer_fill(PlayPacer& pacer, std::int16_t* out, std::uint32_t n) {
    std::int32_t cycles = 0;
    while (n > 0) {
        if (pacer.due < kSampleFraction) {
            {
                EngineLock lock(engine_mutex());
                cycles += cpu_run_routine(tune_info.play_address, 0, 0, 0, kPlayCycleBound);
                if (cpu_registers.pc != 0) ++pacer.bound_hits;
            }
            ++pacer.calls;
            pacer.due += pacer.period;
        }
        const std::int64_t until_call = (pacer.due + kSampleFraction - 1) / kSampleFraction;
        const auto k = static_cast<std::uint32_t>(until_call < n ? until_call : n);
        {
            EngineLock lock(engine_mutex());
            synth_fill(out, k);
        }
        out += k;
        pacer.due -= kSampleFraction * k;
        n -= k;
    }
    return cycles;
}

}  // namespace zirpel

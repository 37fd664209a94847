#include "engine/pacing.h"

#include "c64/startup.h"

namespace zirpel {

int pacing_timing_bits(Pacing pacing) {
    return pacing == Pacing::Psid ? 32 : 8;
}

bool pacing_double_speed(const TuneInfo& tune, Pacing pacing) {
    return pacing == Pacing::Zirpel && tune.speed_byte == 1;
}

bool pacing_uses_cia(const TuneInfo& tune, Pacing pacing) {
    const int last = pacing_timing_bits(pacing) - 1;
    const int bit = tune.current_song_index < last ? tune.current_song_index : last;
    if (pacing == Pacing::Psid) return ((tune.speed_field >> bit) & 1) != 0;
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

std::int64_t pacing_period(const TuneInfo& tune, Pacing pacing, const RamImage& ram,
                           VideoClock clock) {
    if (pacing_double_speed(tune, pacing)) return kSubBlockSamples * kSampleFraction;
    const VideoClock timing = pacing == Pacing::Psid ? clock : VideoClock::Pal;
    if (pacing == Pacing::Zirpel && !pacing_uses_cia(tune, pacing)) {
        return std::int64_t{kBlockSamples} * kSampleFraction;
    }
    std::uint64_t cycles = static_cast<std::uint64_t>(frame_cycles(timing));
    if (pacing_uses_cia(tune, pacing)) {
        std::uint32_t latch = ram.bytes[kCiaTimerALatch] + 256u * ram.bytes[kCiaTimerALatch + 1];
        if (latch == 0) {
            latch =
                timing == VideoClock::Pal ? kCiaDefaultLatch : c64::c64_startup_timer_latch(timing);
        }
        cycles = latch + 1u;
        if (cycles < kCiaShortestPeriod) cycles = kCiaShortestPeriod;
    }
    return static_cast<std::int64_t>(
        (std::uint64_t{kSampleRate} * cycles * static_cast<std::uint64_t>(kSampleFraction)) /
        clock_hz(timing));
}

}  // namespace zirpel

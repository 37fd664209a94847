// Clocks and rates, and the conversions between them: the C64's PAL clock
// that the 6510 and the chips run on, the output's sample rate, the player's
// blocks of samples, and times in samples, cycles, milliseconds and
// microseconds. Each conversion says how it rounds; callers that show a
// time or store one use the one that fits, so that a time goes the same way
// wherever it is taken.
#pragma once

#include <cstdint>

namespace zirpel {

inline constexpr std::uint32_t kPalClockHz = 985248;  // the PAL C64's 6510 and chips
inline constexpr std::uint32_t kSampleRate = 44100;   // every output, software or file

// The two kinds of C64: a PAL machine (985,248 Hz, 312 raster lines) and an
// NTSC one (1,022,727 Hz, 263 lines).
enum class VideoClock : std::uint8_t { Pal, Ntsc };
inline constexpr std::uint32_t kNtscClockHz = 1022727;

inline constexpr std::uint32_t kBlockSamples = 882;     // 20 ms: one PAL frame of the player
inline constexpr std::uint32_t kSubBlockSamples = 441;  // 10 ms
// Play-call periods and the time until the next call are kept in 1/65536
// samples.
inline constexpr std::int64_t kSampleFraction = 65536;
// 20 ms of the PAL clock, rounded: the cycles a CPU-load report counts against.
inline constexpr std::int64_t kPalCyclesPer20Ms = (kPalClockHz * 20 + 500) / 1000;  // 19705

// Milliseconds to samples, rounded up: a length given in milliseconds is
// heard to its end.
constexpr std::int64_t samples_from_millis(std::int64_t millis) {
    return (millis * kSampleRate + 999) / 1000;
}
// Samples to milliseconds, to the nearest.
constexpr std::int64_t millis_from_samples(std::int64_t samples) {
    return (samples * 1000 + kSampleRate / 2) / kSampleRate;
}
// Microseconds to samples, truncated: the sample that holds the moment.
constexpr std::int64_t samples_from_micros(std::int64_t micros) {
    return micros * kSampleRate / 1'000'000;
}
// Microseconds to samples, to the nearest.
constexpr std::int64_t samples_from_micros_rounded(std::int64_t micros) {
    return (micros * kSampleRate + 500'000) / 1'000'000;
}
// Samples to microseconds, truncated.
constexpr std::int64_t micros_from_samples(std::int64_t samples) {
    return samples * 1'000'000 / kSampleRate;
}
// Whole seconds of samples, truncated.
constexpr std::int64_t seconds_from_samples(std::int64_t samples) {
    return samples / kSampleRate;
}

}  // namespace zirpel

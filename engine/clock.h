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

// The two kinds of C64: a PAL machine (985,248 Hz, 312 raster lines of 63
// cycles) and an NTSC one (1,022,727 Hz, 263 lines of 65 cycles). The
// 6510, the CIAs and the SID all run at the machine's clock; the VIC-II's
// beam sets the frame:
//
//   clock   Hz          cycles a line   lines   cycles a frame   frames a second
//   PAL       985,248        63          312        19,656            50.12
//   NTSC    1,022,727        65          263        17,095            59.83
enum class VideoClock : std::uint8_t { Pal, Ntsc };
inline constexpr std::uint32_t kNtscClockHz = 1022727;

constexpr std::uint32_t clock_hz(VideoClock clock) {
    return clock == VideoClock::Ntsc ? kNtscClockHz : kPalClockHz;
}
constexpr std::int64_t raster_line_cycles(VideoClock clock) {
    return clock == VideoClock::Ntsc ? 65 : 63;
}
constexpr std::int64_t raster_lines(VideoClock clock) {
    return clock == VideoClock::Ntsc ? 263 : 312;
}
constexpr std::int64_t frame_cycles(VideoClock clock) {
    return raster_line_cycles(clock) * raster_lines(clock);
}
// The mains frequency of the lands each kind was sold in, which the CIAs'
// time-of-day clocks count.
constexpr std::int64_t mains_hz(VideoClock clock) {
    return clock == VideoClock::Ntsc ? 60 : 50;
}
constexpr const char* clock_name(VideoClock clock) {
    return clock == VideoClock::Ntsc ? "NTSC" : "PAL";
}
// The period of a tune paced by the vertical blank, as a C64 calls it: the
// VIC-II's raster interrupt comes once a frame, 19,656 cycles on a PAL
// machine (50.12 calls a second) and 17,095 on an NTSC one (59.83), not at
// the mains' round 50 and 60 that the PSID format names them by.
constexpr double vbi_calls_a_second(VideoClock clock) {
    return static_cast<double>(clock_hz(clock)) / static_cast<double>(frame_cycles(clock));
}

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

// The loop finder on note streams made from the input: a prefix, then a
// pattern played several times, perhaps with the machine's state said to
// repeat at the pattern's start. What it finds must lie inside the stream:
// a loop starts at a heard frame and repeats after at least one frame,
// within the scan (or, under an exact repeat, at a divisor of its period);
// an ending starts inside the stream; "none" says nothing more.
//
// Input: byte 0 the limits and whether the state repeats, byte 1 the
// confirming span, byte 2 the pitch window, the call rate and the control
// window (the C64 machine's, or none), byte 3 the prefix's length in frames,
// byte 4 how often the pattern plays; then three bytes a frame: frame 0
// (after the init call), the prefix, the pattern.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/targets.h"
#include "length/length_finder.h"

namespace zirpel::fuzz {

namespace {

constexpr std::size_t kHeader = 5;
constexpr std::size_t kMaxFrames = 6000;

// Three bytes as the registers of a frame: gates and a waveform for the
// three voices, their pitches (0: standing still), a release nibble and the
// volume.
ScanFrame frame_of(const std::uint8_t* b) {
    static constexpr std::uint8_t kWaveforms[] = {0x10, 0x20, 0x40, 0x80};
    SidRegisterFile regs{};
    regs.mode_vol = static_cast<std::uint8_t>(b[2] >> 4);
    for (int v = 0; v < 3; ++v) {
        SidVoiceRegs& voice = regs.voice[v];
        voice.freq = b[1] == 0 ? 0 : static_cast<std::uint16_t>(800 + b[1] * (37 + 11 * v));
        voice.control =
            static_cast<std::uint8_t>(kWaveforms[(b[0] >> 3 >> v) & 3] | ((b[0] >> v) & 1));
        voice.attack_decay = 0x11;
        voice.sustain_release = static_cast<std::uint8_t>(0xF0 | (b[2] & 0x0F));
    }
    ScanFrame f;
    f.notes = note_frame(regs);
    f.regs_hash = std::uint64_t{b[0]} << 16 | std::uint64_t{b[1]} << 8 | b[2];
    f.state_hash = f.regs_hash;
    return f;
}

}  // namespace

std::string loop_target(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader + 3) return {};
    FinderLimits limits;
    const bool exact_given = (data[0] & 1) != 0;
    limits.min_period_frames = 1 + ((data[0] >> 1) & 7);
    limits.gap_frames = (data[0] >> 4) & 7;
    limits.confirm_frames = 1 + data[1];
    limits.silence_frames = 2 + data[1];
    limits.pitch_window_frames = data[2] & 3;
    limits.calls_per_second = (data[2] & 4) != 0 ? 100.0 : 50.0;
    limits.control_window_frames = (data[2] >> 3) & 1;  // as on the C64 machine

    const std::size_t body = (size - kHeader) / 3 - 1;  // frames after frame 0
    const std::size_t prefix = std::min<std::size_t>(data[3], body);
    const std::size_t pattern = body - prefix;
    const std::size_t plays = pattern == 0 ? 0 : 1 + data[4] % 8;
    const std::uint8_t* frames_at = data + kHeader;

    std::vector<ScanFrame> frames{frame_of(frames_at)};
    for (std::size_t i = 0; i < prefix && frames.size() < kMaxFrames; ++i) {
        frames.push_back(frame_of(frames_at + 3 * (1 + i)));
    }
    for (std::size_t p = 0; p < plays; ++p) {
        for (std::size_t i = 0; i < pattern && frames.size() < kMaxFrames; ++i) {
            frames.push_back(frame_of(frames_at + 3 * (1 + prefix + i)));
        }
    }

    // The scan stops where the state comes again: frame first + period
    // holds what frame first held.
    std::optional<ExactRepeat> exact;
    if (exact_given && pattern > 0 && 1 + prefix < frames.size()) {
        const auto first = static_cast<std::int64_t>(1 + prefix);
        const auto period = static_cast<std::int64_t>(
            std::min(pattern, kMaxFrames - static_cast<std::size_t>(first) - 1));
        exact = ExactRepeat{first, period};
        const ScanFrame repeated = frames[static_cast<std::size_t>(first)];
        frames.resize(static_cast<std::size_t>(first + period) + 1, repeated);
        frames.back() = repeated;
    }

    const LoopFinding found = find_loop(frames, exact, limits);
    const auto n = static_cast<std::int64_t>(frames.size());
    // The stream the finder hears runs on past an exact repeat until the
    // longest release has died away, and one period more.
    const std::int64_t heard =
        exact ? exact->first + exact->period + longest_release_frames(limits.calls_per_second) : n;
    const std::string at = " (start " + std::to_string(found.start) + ", period " +
                           std::to_string(found.period) + ", " + std::to_string(n) + " frames)";
    switch (found.kind) {
        case LengthKind::None:
            if (found.start != 0 || found.period != 0) return "none with a place" + at;
            if (exact) return "none under an exact repeat" + at;
            break;
        case LengthKind::End:
            if (found.start < 1 || found.start > heard) return "an ending outside the stream" + at;
            break;
        case LengthKind::Loop:
            if (found.start < 1 || found.period < 1) return "a loop without a place" + at;
            if (exact) {
                if (exact->period % found.period != 0) return "a loop off the exact period" + at;
                if (found.start > heard) return "a loop starting past the stream" + at;
            } else if (found.start + found.period > n) {
                return "a loop past the end of the scan" + at;
            }
            break;
    }
    if (found.exact.has_value() != exact.has_value()) return "the exact repeat not passed on" + at;
    return {};
}

}  // namespace zirpel::fuzz

// Finding a tune's length from what a scan of its play calls recorded.
//
// The emulated machine is small and deterministic: once RAM, the CPU's
// registers and the SID registers after a play call equal those after an
// earlier one, the tune repeats from there for ever (the exact repeat, first
// frame mu, period lambda). What a listener hears as the loop is often
// shorter and earlier: effects and filter sweeps run on counters that the
// song's own loop does not reset, so the full state comes back only after a
// multiple of the music's period. The finder therefore tests the divisors of
// lambda, smallest first, on the note stream (the frequency, control and
// envelope registers and the volume after each call: what the synthesiser
// latches for the next 20 ms), and takes the first one that holds from some
// frame on for good, moving the loop's start back for as long as the notes
// still repeat.
//
// A tune ends when, for good, its gates are off, its volume is 0, or its
// registers no longer change. Without an exact repeat within the scan, the
// finder looks for the longest tail of the note stream that repeats at least
// once and is at least a minimum span long, and for a silent tail.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sid/sid_registers.h"

namespace zirpel {

// The note registers after a play call.
struct NoteFrame {
    std::uint16_t freq[3];
    std::uint8_t control[3];
    std::uint8_t attack_decay[3];
    std::uint8_t sustain_release[3];
    std::uint8_t volume;    // low nibble of the mode/volume register
    std::uint8_t sounding;  // bit v: voice v can be heard
    // Samples were played through the volume register during the call (on
    // the C64 machine: its value changed more than 8 times in the frame):
    // the frame is heard whatever the voices do.
    std::uint8_t samples = 0;

    bool operator==(const NoteFrame&) const = default;
};

// The registers as they are; a voice sounds while its gate is on.
NoteFrame note_frame(const SidRegisterFile& regs);

// Silent: no samples played through the volume register, and volume 0 or
// no voice sounding.
bool note_frame_silent(const NoteFrame& notes);

// The note stream as a listener hears it. A voice sounds while its gate is
// on and for its release time after, at the rate its release nibble gives
// frame by frame: the SID reads that nibble as it releases, and a tune may
// set a longer release with the gate's fall. Once a voice has died away,
// what its registers hold cannot be heard, and its fields read as zero, so
// two frames that differ only there compare equal. With volume 0 no voice
// is heard.
class NoteListener {
  public:
    explicit NoteListener(double calls_per_second) : calls_per_second_(calls_per_second) {}
    NoteFrame hear(const SidRegisterFile& regs);

  private:
    double calls_per_second_;
    // What is left of each voice's release, 1 at the gate's fall; each frame
    // takes off what its release nibble's time takes in one frame.
    double release_left_[3] = {0, 0, 0};
};

// What a scan keeps of one routine call. Frame 0 follows the init call,
// frame k >= 1 play call k.
struct ScanFrame {
    std::uint64_t state_hash = 0;  // RAM, CPU registers and SID registers
    std::uint64_t regs_hash = 0;   // the 25 SID write registers
    NoteFrame notes{};             // note_frame() of the registers, as they are
};

// A verified exact repeat: the state after frame first + period equals the
// state after frame first, and first + period is the earliest frame whose
// state was seen before.
struct ExactRepeat {
    std::int64_t first = 0;
    std::int64_t period = 0;
};

enum class LengthKind { Loop, End, None };

struct FinderLimits {
    // A tail of silence (or of unchanging registers) this long, at the end
    // of a scan that found no exact repeat, counts as the end for good.
    std::int64_t silence_frames = 1500;
    // A note loop found without an exact repeat must be confirmed over at
    // least this many frames past its first pass.
    std::int64_t confirm_frames = 1000;
    // Loops shorter than this are not taken as the music's loop (a held
    // note repeats every frame).
    std::int64_t min_period_frames = 25;
    // A loop's start moves back across differing stretches shorter than this.
    std::int64_t gap_frames = 25;
    // A shorter loop whose frames differ from the next pass only in the
    // pitch of their notes (a vibrato or an arpeggio out of step with the
    // song) is taken where this share (per mille) of a pass's frames repeat
    // so or exactly; a note's pitch is looked for this many frames either
    // side in the next pass.
    std::int64_t pitch_alike_permille = 950;
    std::int64_t pitch_window_frames = 3;
    // There, a voice's control and envelope registers may also come this
    // many frames either side: a machine whose timers tick out of step with
    // the frames the scan takes sets a note in one frame on one pass and in
    // the next on another.
    std::int64_t control_window_frames = 0;
    // Play calls per second of tune time, for the voices' release times.
    double calls_per_second = 50.0;
};

struct LoopFinding {
    LengthKind kind = LengthKind::None;
    // Loop: the first frame of the first pass, and frames per pass; the
    // second pass begins at frame start + period. End: the first frame of
    // the silence (or the unchanging registers) that lasts.
    std::int64_t start = 0;
    std::int64_t period = 0;
    std::optional<ExactRepeat> exact;
};

// Frames (at calls_per_second) until the longest release has died away:
// past a repeat of the machine's state, the listener runs on this long before
// what is heard repeats too.
std::int64_t longest_release_frames(double calls_per_second);

// frames holds frames 0..N-1 of the scan; with an exact repeat the scan
// stopped at N - 1 = first + period. The notes are heard through a
// NoteListener here, over the frames continued by the repeat where there is
// one (a release may still sound when the machine's state repeats).
LoopFinding find_loop(const std::vector<ScanFrame>& frames, std::optional<ExactRepeat> exact,
                      const FinderLimits& limits);

}  // namespace zirpel

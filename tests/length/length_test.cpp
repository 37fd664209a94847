// Song lengths found by scanning tunes of our own whose loop or ending is
// known, the state hash, and the loop finder on note streams made by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <random>

#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/pacing.h"
#include "length/length_scan.h"
#include "length/length_tunes.h"
#include "length/state_hash.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

constexpr std::int64_t kFrame = 882;  // samples per play call at 50 Hz

SongLength scan_file(const std::vector<std::uint8_t>& bytes, LengthScanOptions options = {}) {
    TempDir dir;
    auto engine = std::make_unique<Engine>();
    const Result<std::uint16_t> opened = open_tune_file(*engine, dir.write("t.sid", bytes));
    EXPECT_TRUE(opened.ok()) << opened.error();
    return scan_song_length(*engine, options);
}

TEST(LengthScan, LoopOfKnownStartAndPeriodUnderALongerExactRepeat) {
    struct Case {
        std::uint8_t start, period;
    };
    for (const Case c : {Case{50, 100}, Case{1, 40}, Case{120, 77}}) {
        SCOPED_TRACE(testing::Message() << "start " << int(c.start) << " period " << int(c.period));
        const SongLength len = scan_file(looping_tune(c.start, c.period));
        ASSERT_EQ(len.kind, LengthKind::Loop);
        EXPECT_EQ(len.loop_start, c.start);
        EXPECT_EQ(len.loop_period, c.period);
        // The pulse counter runs on a cycle of 3 the loop does not reset.
        EXPECT_TRUE(len.exact);
        const std::int64_t lcm = c.period % 3 == 0 ? c.period : 3 * c.period;
        EXPECT_EQ(len.exact_period, lcm);
        EXPECT_EQ(len.start_sample, (c.start - 1) * kFrame);
        EXPECT_EQ(len.period_samples, c.period * kFrame);
        EXPECT_EQ(len.length_samples, (c.start + c.period - 1) * kFrame);
    }
}

TEST(LengthScan, TimedByTheCiaLatchTheInitCallSets) {
    // The looping tune at 100 calls a second: latch 9851 ($267B), speed bit 0.
    std::vector<std::uint8_t> bytes = looping_tune(50, 100);
    PsidBuilder b;
    const std::size_t code = b.data_offset + 2;
    const std::uint8_t set_latch[] = {0xA9, 0x7B, 0x8D, 0x04, 0xDC,  // LDA #$7B, STA $DC04
                                      0xA9, 0x26, 0x8D, 0x05, 0xDC,  // LDA #$26, STA $DC05
                                      0x4C, 0x10, 0x10};             // JMP $1010
    std::copy(std::begin(set_latch), std::end(set_latch), bytes.begin() + code + 0x60);
    bytes[code + 1] = 0x60;  // init: JMP $1060
    bytes[0x15] = 0x03;      // speed byte 3 (1 means 100 Hz): subsong 1 on the CIA timer
    const SongLength len = scan_file(bytes);
    ASSERT_EQ(len.kind, LengthKind::Loop);
    EXPECT_EQ(len.loop_start, 50);
    EXPECT_EQ(len.loop_period, 100);
    RamImage ram{};
    ram.bytes[0xDC04] = 0x7B;
    ram.bytes[0xDC05] = 0x26;
    TuneInfo tune;
    tune.speed_byte = 0x03;
    const std::int64_t p = pacing_period(tune, Pacing::Zirpel, ram);
    EXPECT_NEAR(static_cast<double>(p) / kSampleFraction, 441.0, 0.1);
    EXPECT_EQ(len.length_samples, (149 * p + kSampleFraction - 1) / kSampleFraction);
}

TEST(LengthScan, EndingsByGateVolumeAndRelease) {
    struct Case {
        const char* name;
        Ending how;
        std::uint8_t release;
        bool counting;
        std::int64_t silent_from;  // play call
    };
    // Release nibble 9 lasts 0.75 s: 38 calls at 50 Hz after the gate goes off.
    const Case cases[] = {
        {"gate off, state at rest", Ending::GateOff, 0, false, 101},
        {"gate off, long release", Ending::GateOff, 9, false, 138},
        {"volume 0, counter running", Ending::VolumeZero, 0, true, 101},
        {"gate off, counter running", Ending::GateOff, 0, true, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SongLength len = scan_file(ending_tune(100, c.how, c.release, c.counting));
        ASSERT_EQ(len.kind, LengthKind::End);
        EXPECT_EQ(len.loop_start, c.silent_from);
        EXPECT_EQ(len.length_samples, (c.silent_from - 1) * kFrame);
        EXPECT_EQ(len.exact, !c.counting);
        // A counter that runs on keeps the state from repeating: the scan
        // stops after 30 s of silence, not at the limit.
        EXPECT_LT(len.calls_scanned, c.silent_from + 30 * 50 + 2);
    }
}

TEST(LengthScan, TuneSilentFromItsStartEndsAtTheFirstCall) {
    // Volume 0 with a counter running (the state repeats after 256 calls),
    // and registers that never change.
    const std::vector<std::uint8_t> counting = tune_with({0x60}, {0xEE, 0x00, 0x11, 0x60});
    const std::vector<std::uint8_t> still = tune_with({0x60}, {0x60});
    // Voice 1's frequency counting on at volume 0: no repeat, and silence
    // before any sound is no ending until the scan's limit, as a tune may
    // sound late.
    const std::vector<std::uint8_t> endless =
        tune_with({0x60}, {0xEE, 0x00, 0xD4, 0xD0, 0x03, 0xEE, 0x01, 0xD4, 0x60});
    LengthScanOptions options;
    options.limit_seconds = 40;
    for (const auto* bytes : {&counting, &still, &endless}) {
        const SongLength len = scan_file(*bytes, options);
        ASSERT_EQ(len.kind, LengthKind::End);
        EXPECT_EQ(len.loop_start, 1);
        EXPECT_EQ(len.length_samples, 0);
        if (bytes == &endless) {
            EXPECT_EQ(len.calls_scanned, 40 * 50);
        } else {
            EXPECT_LE(len.calls_scanned, 30 * 50 + 1);
        }
    }
}

TEST(LengthScan, SilenceBeforeTheFirstNoteIsNoEnding) {
    // A 16-bit count of the calls, its low byte voice 1's frequency (the
    // registers change every call); the gate is on while the high byte is 7:
    // calls 1792 to 2047, after 35.8 s of silence (tables built, say).
    const SongLength len =
        scan_file(tune_with(gated_voice_init(), {
                                                    0xEE, 0x00, 0x11,  // INC lo
                                                    0xD0, 0x03,        // BNE +3
                                                    0xEE, 0x01, 0x11,  // INC hi
                                                    0xAD, 0x00, 0x11,  // LDA lo
                                                    0x8D, 0x00, 0xD4,  // STA $D400
                                                    0xAD, 0x01, 0x11,  // LDA hi
                                                    0xC9, 0x07,        // CMP #7
                                                    0xD0, 0x06,        // BNE off
                                                    0xA9, 0x21,        // LDA #$21
                                                    0x8D, 0x04, 0xD4,  // STA $D404
                                                    0x60,              // RTS
                                                    0xA9, 0x20,        // off: LDA #$20
                                                    0x8D, 0x04, 0xD4,  // STA $D404
                                                    0x60,              // RTS
                                                }));
    ASSERT_EQ(len.kind, LengthKind::End);
    EXPECT_EQ(len.loop_start, 2048);
    EXPECT_EQ(len.length_samples, 2047 * kFrame);
}

TEST(LengthScan, TuneThatNeverRepeatsIsNoneAfterTheLimit) {
    const SongLength len = scan_file(endless_tune());
    EXPECT_EQ(len.kind, LengthKind::None);
    EXPECT_FALSE(len.exact);
    EXPECT_EQ(len.calls_scanned, 600 * 50);  // the default limit, 10 minutes
    EXPECT_EQ(len.length_samples, 0);

    LengthScanOptions shorter;
    shorter.limit_seconds = 20;
    EXPECT_EQ(scan_file(endless_tune(), shorter).calls_scanned, 20 * 50);

    // On the CIA timer from its default 60 Hz, which the play routine sets
    // to 100 calls a second: the limit is tune time, not calls.
    std::vector<std::uint8_t> faster =
        tune_with(gated_voice_init(), {0xA9, 0x7B, 0x8D, 0x04, 0xDC,  // LDA #$7B, STA $DC04
                                       0xA9, 0x26, 0x8D, 0x05, 0xDC,  // LDA #$26, STA $DC05
                                       0xEE, 0x00, 0xD4, 0xD0, 0x03,  // INC $D400, BNE +3
                                       0xEE, 0x01, 0xD4, 0x60});      // INC $D401, RTS
    faster[0x15] = 0x03;  // speed byte 3: subsong 1 on the CIA timer
    const SongLength cia = scan_file(faster, shorter);
    EXPECT_EQ(cia.kind, LengthKind::None);
    EXPECT_NEAR(static_cast<double>(cia.scanned_samples), 20.0 * 44100, 441.0);
    EXPECT_NEAR(static_cast<double>(cia.calls_scanned), 20.0 * 100, 2.0);
}

TEST(LengthScan, TuneOnTheC64MachineScannedFrameByFrame) {
    // Init sets the raster compare to the line it runs on, so the first call
    // comes in init's own frame and call n ends frame n, as on the PSID path.
    // With samples played through the volume register, what the frame's end
    // leaves there repeats only with the counter that plays them.
    struct Case {
        std::uint8_t period;
        bool samples;
    };
    for (const Case c : {Case{40, false}, Case{77, false}, Case{40, true}, Case{77, true}}) {
        const std::uint8_t period = c.period;
        SCOPED_TRACE(testing::Message() << "period " << int(period) << " samples " << c.samples);
        const SongLength len = scan_file(machine_looping_tune(30, period, c.samples));
        EXPECT_TRUE(len.on_machine);
        ASSERT_EQ(len.kind, LengthKind::Loop);
        EXPECT_FALSE(len.exact);
        EXPECT_EQ(len.loop_start, 30);
        EXPECT_EQ(len.loop_period, period);
        // A frame is 19656 cycles of 985248 a second: 879.81 samples.
        const double frame_samples = 879.81;
        EXPECT_NEAR(static_cast<double>(len.length_samples), (29 + period) * frame_samples, 1.0);
        EXPECT_NEAR(static_cast<double>(len.period_samples), period * frame_samples, 1.0);
    }
}

// A machine tune heard only through samples played by the volume
// register: not silent, whatever its voices do; with its voice gated as
// well, the same. The frames whose volume register is written ten times
// with one value are no samples: the looping tune's own length stands.
TEST(LengthScan, SamplesThroughTheVolumeRegisterAreSound) {
    const SongLength only = scan_file(machine_samples_only_tune());
    EXPECT_TRUE(only.on_machine);
    EXPECT_NE(only.kind, LengthKind::End)
        << length_kind_name(only.kind) << " at " << only.length_samples;
    // Not a 30-second silence either: the scan heard the samples all along.
    EXPECT_GT(only.scanned_samples, 60 * 44100);
    const SongLength repeated = scan_file(machine_looping_tune(30, 77, true));
    EXPECT_EQ(repeated.kind, LengthKind::Loop);
    EXPECT_EQ(repeated.loop_period, 77);
}

TEST(LengthScan, MachineTuneOnATimerOutOfStepWithTheFrames) {
    // 60 calls a second against 50.12 frames: each pass of the loop sets its
    // notes a frame earlier or later than the one before, and the frames
    // repeat exactly only after many passes (117 for a loop of 100 calls,
    // 195 s; 468 for 77 calls, past the scan). The loop is the calls', to
    // within the frames they fall between.
    const double call_samples = 735.05;   // 0x4025 + 1 = 16422 cycles of 985248 a second
    const double frame_samples = 879.81;  // 19656 cycles
    for (const std::uint8_t period : {100, 77}) {
        SCOPED_TRACE(int(period));
        const SongLength len = scan_file(cia_machine_looping_tune(30, period));
        EXPECT_TRUE(len.on_machine);
        ASSERT_EQ(len.kind, LengthKind::Loop);
        EXPECT_NEAR(static_cast<double>(len.period_samples), period * call_samples,
                    2 * frame_samples);
        EXPECT_NEAR(static_cast<double>(len.length_samples), (30 + period) * call_samples,
                    6 * frame_samples);
    }
}

TEST(LengthScan, TheLoadedEngineIsNotTouched) {
    TempDir dir;
    auto engine = std::make_unique<Engine>();
    ASSERT_TRUE(open_tune_file(*engine, dir.write("t.sid", looping_tune(50, 100))).ok());
    const auto before = std::make_unique<Engine>(*engine);
    scan_song_length(*engine);
    EXPECT_EQ(std::memcmp(before->machine.ram.bytes, engine->machine.ram.bytes, 65536), 0);
    EXPECT_EQ(before->machine.cpu.pc, engine->machine.cpu.pc);
    EXPECT_EQ(before->pacer.calls, engine->pacer.calls);
}

TEST(LengthScan, RunsUnderTheEnginesOwnCycleBounds) {
    // A play routine that never returns: INC $1100, JMP back. Each call
    // counts up as far as its bound lets it, n times, so the state comes
    // back after 256 / gcd(n, 256) calls, which depends on the bound.
    const std::vector<std::uint8_t> bytes = tune_with({0x60}, {0xEE, 0x00, 0x11, 0x4C, 0x30, 0x10});
    TempDir dir;
    const std::string path = dir.write("t.sid", bytes);
    struct Periods {
        std::int64_t scanned, expected;
    };
    const auto periods_under = [&](std::int32_t play_bound) {
        auto engine = std::make_unique<Engine>();
        EXPECT_TRUE(open_tune_file(*engine, path).ok());
        engine->bounds.play = play_bound;
        auto probe = std::make_unique<Machine>(engine->machine);
        cpu_run_routine(*probe, CpuKind::Zirpel, 0x1003, 0, 0, 0, play_bound);
        const int n = probe->ram.bytes[0x1100];
        const SongLength len = scan_song_length(*engine);
        EXPECT_TRUE(len.exact);
        return Periods{len.exact_period, 256 / std::gcd(n == 0 ? 256 : n, 256)};
    };
    const Periods small = periods_under(9000), large = periods_under(kPlayCycleBound);
    EXPECT_EQ(small.scanned, small.expected);
    EXPECT_EQ(large.scanned, large.expected);
    EXPECT_NE(small.expected, large.expected);  // the two bounds tell apart
}

TEST(StateHash, VectorPathEqualsScalarAndSeesEveryByte) {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> data(65536 + 37);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    for (std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{64}, std::size_t{100},
                             std::size_t{65536}, data.size()}) {
        EXPECT_EQ(state_hash(data.data(), size, 3), state_hash_scalar(data.data(), size, 3))
            << size;
    }
    const std::uint64_t h = state_hash(data.data(), 65536);
    // One bit anywhere, two words swapped, a different seed: a different hash.
    for (std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{4099}, std::size_t{65535}}) {
        data[at] ^= 1;
        EXPECT_NE(state_hash(data.data(), 65536), h) << at;
        data[at] ^= 1;
    }
    std::swap_ranges(data.begin(), data.begin() + 8, data.begin() + 64);
    EXPECT_NE(state_hash(data.data(), 65536), h);
    std::swap_ranges(data.begin(), data.begin() + 8, data.begin() + 64);
    EXPECT_EQ(state_hash(data.data(), 65536), h);
    EXPECT_NE(state_hash(data.data(), 65536, 1), h);
}

// Frames that voice 1 is heard after its gate falls: gated with release
// nibble `gated`, then released with nibble `released`, switched to
// `later` after `switch_after` frames of release.
int heard_after_gate(std::uint8_t gated, std::uint8_t released, std::uint8_t later = 0xFF,
                     int switch_after = 0) {
    NoteListener listener(50.0);
    SidRegisterFile regs{};
    regs.mode_vol = 0x0F;
    regs.voice[0].freq = 3000;
    regs.voice[0].control = 0x21;
    regs.voice[0].sustain_release = static_cast<std::uint8_t>(0xF0 | gated);
    for (int k = 0; k < 3; ++k) listener.hear(regs);
    regs.voice[0].control = 0x20;
    int heard = 0;
    for (int k = 0; k < 2000; ++k) {
        const bool switched = later != 0xFF && k >= switch_after;
        regs.voice[0].sustain_release =
            static_cast<std::uint8_t>(0xF0 | (switched ? later : released));
        heard += listener.hear(regs).sounding & 1;
    }
    return heard;
}

TEST(NoteListener, ReleaseRunsAtTheRateItsNibbleGivesFrameByFrame) {
    // Release times at 50 frames a second: nibble 0 8.9 ms (0.45 frames), 9
    // 751 ms (37.54), A 1.502 s (75.09), C 3.002 s (150.09), F 24.02 s
    // (1200.9). A voice is heard for the frames that end inside it.
    EXPECT_EQ(heard_after_gate(9, 9), 37);
    EXPECT_EQ(heard_after_gate(0xF, 0xF), 1200);
    // The nibble at the gate's fall sets the release, not the one before.
    EXPECT_EQ(heard_after_gate(0, 0xC), 150);
    EXPECT_EQ(heard_after_gate(0xF, 0), 0);
    // A nibble changed during the release: 10 frames take 10 / 37.54 of it,
    // the 0.7336 left lasts 55.09 frames at A.
    EXPECT_EQ(heard_after_gate(9, 9, 0xA, 10), 65);
}

TEST(NoteListener, AVoiceAtFrequencyZeroIsNotHeard) {
    NoteListener listener(50.0);
    SidRegisterFile regs{};
    regs.mode_vol = 0x0F;
    regs.voice[0] = {0, 0x800, 0x41, 0x00, 0xF0};     // gated pulse, standing still
    regs.voice[1] = {3000, 0x800, 0x41, 0x00, 0xF0};  // the same, sounding
    const NoteFrame heard = listener.hear(regs);
    EXPECT_EQ(heard.sounding, 0b010);
    EXPECT_EQ(heard.control[0], 0);
    EXPECT_FALSE(note_frame_silent(heard));
}

// The finder on note streams given frame by frame.
ScanFrame frame(std::uint16_t freq1, std::uint8_t control1 = 0x21) {
    ScanFrame f;
    SidRegisterFile regs{};
    regs.mode_vol = 0x0F;
    regs.voice[0].freq = freq1;
    regs.voice[0].control = control1;
    regs.voice[0].sustain_release = 0xF0;
    f.notes = note_frame(regs);
    f.regs_hash = freq1 * 1000003ull + control1;
    f.state_hash = f.regs_hash;
    return f;
}

TEST(LoopFinder, ShorterLoopOnlyWhereItHoldsToTheEnd) {
    FinderLimits limits;
    limits.min_period_frames = 4;
    // Notes 1..10 then a pattern of six notes of 4 calls whose first half
    // repeats once more at the start only: 12 calls is not a loop, 24 is.
    std::vector<ScanFrame> frames{frame(999)};
    for (int k = 1; k <= 10; ++k) frames.push_back(frame(static_cast<std::uint16_t>(100 * k)));
    const std::uint16_t pattern[] = {5000, 6000, 7000, 5000, 6000, 9000};
    for (int rep = 0; rep < 4; ++rep) {
        for (std::uint16_t n : pattern) {
            for (int call = 0; call < 4; ++call) frames.push_back(frame(n));
        }
    }
    // The state repeats after 48 calls (say a counter of period 48).
    const ExactRepeat exact{11, 48};
    frames.resize(11 + 48 + 1);
    const LoopFinding found = find_loop(frames, exact, limits);
    EXPECT_EQ(found.kind, LengthKind::Loop);
    EXPECT_EQ(found.start, 11);
    EXPECT_EQ(found.period, 24);
}

// A 30-call tune of six notes a whole tone apart, over a vibrato of 4
// calls' period that its loop does not reset: pass r sees the vibrato's
// phase shifted by r. With `other_note`, every second pass plays its fourth
// note a fifth higher.
std::vector<ScanFrame> vibrato_passes(int passes, bool other_note = false) {
    std::vector<ScanFrame> frames{frame(999)};
    for (int k = 0; k < 30 * passes; ++k) {
        const int note = k % 30 / 5, pass = k / 30;
        auto pitch = static_cast<std::uint16_t>(4000 + 500 * note);
        if (other_note && note == 3 && pass % 2 == 1)
            pitch = static_cast<std::uint16_t>(pitch * 3 / 2);
        const int phase = (k + pass) % 4;
        frames.push_back(frame(static_cast<std::uint16_t>(pitch + (phase - 2) * 20)));
    }
    return frames;
}

TEST(LoopFinder, LoopWhosePassesDifferOnlyInThePitchOfTheirNotes) {
    FinderLimits limits;
    limits.min_period_frames = 4;
    limits.confirm_frames = 20;
    // The state repeats when the vibrato is back in step: after 4 passes.
    std::vector<ScanFrame> frames = vibrato_passes(5);
    frames.resize(1 + 120 + 1);
    LoopFinding found = find_loop(frames, ExactRepeat{1, 120}, limits);
    EXPECT_EQ(found.kind, LengthKind::Loop);
    EXPECT_EQ(found.period, 30);
    EXPECT_EQ(found.start, 1);
    // Without an exact repeat, from the tail of the stream.
    found = find_loop(vibrato_passes(5), std::nullopt, limits);
    EXPECT_EQ(found.kind, LengthKind::Loop);
    EXPECT_EQ(found.period, 30);
    // Another note in every second pass: the loop is two passes.
    frames = vibrato_passes(5, true);
    frames.resize(1 + 120 + 1);
    found = find_loop(frames, ExactRepeat{1, 120}, limits);
    EXPECT_EQ(found.period, 60);

    // A first pass that fades in, over 12 calls: the loop still starts
    // with it, although the state repeats only from the second pass.
    frames = vibrato_passes(6);
    for (int k = 1; k <= 12; ++k) frames[k].notes.volume = static_cast<std::uint8_t>(2 + k);
    frames.resize(31 + 120 + 1);
    limits.gap_frames = 3;
    found = find_loop(frames, ExactRepeat{31, 120}, limits);
    EXPECT_EQ(found.period, 30);
    EXPECT_EQ(found.start, 1);

    // Chords played as arpeggios, a step a call, whose steps are entered
    // one later in each pass: the same chords, other pitches call by call.
    frames = {frame(999)};
    for (int k = 0; k <= 30 * 3; ++k) {
        const int root = 4000 + 1000 * (k % 30 / 10), step = (k + k / 30) % 3;
        frames.push_back(frame(static_cast<std::uint16_t>(root * (4 + step) / 4)));
    }
    found = find_loop(frames, ExactRepeat{1, 90}, limits);
    EXPECT_EQ(found.period, 30);
}

TEST(LoopFinder, LoopFromTheTailThatRepeatsButForItsPitches) {
    FinderLimits limits;
    limits.min_period_frames = 10;
    limits.confirm_frames = 20;
    // Six notes of 5 calls over a vibrato of 7 calls: the notes with their
    // vibrato come back only after 210 calls, past the end of the scan.
    const auto stream = [](bool held) {
        std::vector<ScanFrame> frames{frame(999)};
        for (int k = 0; k < 30 * 6; ++k) {
            const int note = held ? 0 : k % 30 / 5;
            frames.push_back(
                frame(static_cast<std::uint16_t>(4000 + 500 * note + (k % 7 - 3) * 20)));
        }
        return frames;
    };
    const LoopFinding found = find_loop(stream(false), std::nullopt, limits);
    EXPECT_EQ(found.kind, LengthKind::Loop);
    EXPECT_EQ(found.period, 30);
    EXPECT_EQ(found.start, 1);
    // One note held with its vibrato repeats at any period: no loop.
    EXPECT_EQ(find_loop(stream(true), std::nullopt, limits).kind, LengthKind::None);
}

TEST(LoopFinder, LoopWithoutExactRepeatFromTheTail) {
    FinderLimits limits;
    limits.min_period_frames = 4;
    limits.confirm_frames = 20;
    std::vector<ScanFrame> frames{frame(999)};
    for (int k = 1; k <= 30; ++k) frames.push_back(frame(static_cast<std::uint16_t>(1000 + k)));
    for (int k = 0; k < 75; ++k) frames.push_back(frame(static_cast<std::uint16_t>(k % 25)));
    const LoopFinding found = find_loop(frames, std::nullopt, limits);
    EXPECT_EQ(found.kind, LengthKind::Loop);
    EXPECT_EQ(found.start, 31);
    EXPECT_EQ(found.period, 25);

    // Too little of a second pass to confirm it: none.
    limits.confirm_frames = 60;
    EXPECT_EQ(find_loop(frames, std::nullopt, limits).kind, LengthKind::None);
}

TEST(LoopFinder, LoopUnderADrumOnARandomPitch) {
    FinderLimits limits;
    limits.min_period_frames = 4;
    limits.confirm_frames = 40;
    // Voice 1 repeats 25 calls from call 21; voice 2 sounds noise on a
    // pitch that never comes twice. No frame repeats, the music does.
    std::mt19937 rng(3);
    std::vector<ScanFrame> frames{frame(999)};
    for (int k = 1; k <= 120; ++k) {
        ScanFrame f = frame(static_cast<std::uint16_t>(k <= 20 ? 700 + k : (k - 21) % 25));
        f.notes.freq[1] = static_cast<std::uint16_t>(rng());
        f.notes.control[1] = 0x81;
        f.notes.sustain_release[1] = 0xF0;
        f.notes.sounding |= 2;
        frames.push_back(f);
    }
    const LoopFinding found = find_loop(frames, std::nullopt, limits);
    EXPECT_EQ(found.kind, LengthKind::Loop);
    EXPECT_EQ(found.start, 21);
    EXPECT_EQ(found.period, 25);

    // With voice 1 silent the noise is all there is: nothing loops.
    for (ScanFrame& f : frames) f.notes.control[0] = 0x20;
    EXPECT_EQ(find_loop(frames, std::nullopt, limits).kind, LengthKind::None);
}

TEST(LoopFinder, StartMovesBackOverAShortDifferenceInTheFirstPass) {
    FinderLimits limits;
    limits.min_period_frames = 4;
    limits.confirm_frames = 20;
    limits.gap_frames = 3;
    // Five passes of a 20-call pattern from call 11; in the first pass calls
    // 14-16 (one gap of 3) and 22-25 (a gap of 4) are played differently.
    auto build = [](int first_gap, int second_gap) {
        std::vector<ScanFrame> frames{frame(999)};
        for (int k = 1; k <= 10; ++k) frames.push_back(frame(static_cast<std::uint16_t>(500 + k)));
        for (int k = 0; k < 100; ++k) {
            const bool changed = (k >= 3 && k < 3 + first_gap) || (k >= 11 && k < 11 + second_gap);
            frames.push_back(frame(static_cast<std::uint16_t>(changed ? 900 + k : k % 20)));
        }
        return frames;
    };
    struct Case {
        int first_gap, second_gap;
        std::int64_t start;
    };
    // Across the gap of 3; not across a gap of 4: the start stays after it.
    for (const Case c : {Case{3, 0, 11}, Case{3, 4, 26}, Case{0, 3, 11}}) {
        const LoopFinding found = find_loop(build(c.first_gap, c.second_gap), std::nullopt, limits);
        EXPECT_EQ(found.kind, LengthKind::Loop);
        EXPECT_EQ(found.period, 20);
        EXPECT_EQ(found.start, c.start) << c.first_gap << " " << c.second_gap;
    }
}

TEST(LoopFinder, FirstPassFromSilenceMatchesLaterPassesUnderTheLastNotesTails) {
    FinderLimits limits;
    limits.min_period_frames = 4;
    limits.gap_frames = 3;
    // A 20-call pass from call 1: voice 1 a melody throughout, voices 2 and
    // 3 a chord in calls 12-17 released over 11 calls (release 6, 204 ms),
    // so every pass but the first begins under the chord's tails, for 8
    // calls. With `blip`, voices 2 and 3 also sound briefly at call 1: the
    // silence after it is then a difference a listener hears, and the loop
    // starts after the tails.
    const auto build = [](bool blip) {
        std::vector<ScanFrame> frames{frame(999)};
        for (int k = 0; k < 20 * 4; ++k) {
            const int j = k % 20;
            ScanFrame f = frame(static_cast<std::uint16_t>(3000 + 100 * (j / 4)));
            SidRegisterFile regs{};
            regs.mode_vol = 0x0F;
            regs.voice[0] = {f.notes.freq[0], 0, 0x21, 0x00, 0xF0};
            const bool chord = (j >= 12 && j < 18) || (blip && k == 0);
            for (int v = 1; v < 3; ++v) {
                regs.voice[v].freq = static_cast<std::uint16_t>(5000 + 1000 * v);
                regs.voice[v].control = chord ? 0x41 : 0x40;
                // Release 0 before the first chord: the blip is short.
                regs.voice[v].sustain_release = k < 12 ? 0xF0 : 0xF6;
            }
            f.notes = note_frame(regs);
            f.regs_hash = f.state_hash =
                f.notes.freq[0] * 4u + (chord ? 1u : 0u) + (k == 0 ? 2u : 0u);
            frames.push_back(f);
        }
        return frames;
    };
    for (const bool blip : {false, true}) {
        std::vector<ScanFrame> frames = build(blip);
        frames.resize(1 + 20 + 20 + 1);
        const LoopFinding found = find_loop(frames, ExactRepeat{21, 20}, limits);
        EXPECT_EQ(found.kind, LengthKind::Loop);
        EXPECT_EQ(found.period, 20);
        EXPECT_EQ(found.start, blip ? 9 : 1) << blip;
    }
}

}  // namespace
}  // namespace zirpel::test

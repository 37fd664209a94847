// The synthesiser against the chip model's own numbers: rate tables, latch,
// waveforms at named phases, noise, envelope, sync and ring modulation, and
// the output stage's step response.
#include "sid/synth.h"

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <vector>

#include "sid/sid_registers.h"
#include "sid/synth_reference.h"

namespace zirpel {

// The envelope's states by name in the message of a failed check.
inline void PrintTo(EnvState state, std::ostream* os) {
    static const char* const kNames[] = {"Attack", "Decay", "Sustain", "Release"};
    const auto n = static_cast<unsigned>(state);
    if (n < std::size(kNames)) {
        *os << kNames[n];
    } else {
        *os << "EnvState(" << n << ")";
    }
}

namespace {

class SynthTest : public ::testing::Test {
  protected:
    void SetUp() override {
        synth_configure(synth_, door_.regs, 44100);
        filter_state.out_level = 0.0;  // a zero output stage, as at program start
        filter_state.out_delta = 0.0;
        muted_ = 0;
    }
    std::vector<std::int16_t> fill(std::uint32_t count) {
        std::vector<std::int16_t> out(count);
        synth_fill(synth_, door_.regs, muted_, out.data(), count);
        return out;
    }
    void write_voice(int voice, int offset, std::uint8_t value) {
        sid_write(door_, (voice - 1) * kVoiceRegisterCount + offset, value);
    }
    // Voice 1 at full envelope held there: w = 255 with no waveform gives 31.
    void hold_voice1_at_full_envelope() {
        write_voice(1, kRegAttackDecay, 0x0F);  // decay step 15
        write_voice(1, kRegSustainRelease, 0xF0);
        write_voice(1, kRegControl, kControlGate);
        voice_states[0].envelope = kEnvelopeMax;
        voice_states[0].env_state = EnvState::Decay;
    }

    // Voice 1 (sawtooth) is the sync and ring source of voice 2 (triangle),
    // voice 3 (pulse) that of voice 1; all three sound, voices 1 and 3 are
    // filtered.
    void set_up_coupled_voices(std::uint8_t voice1_control) {
        const std::uint8_t voices[3][7] = {
            {0x00, 0x21, 0x00, 0x00, voice1_control, 0x00, 0xF0},
            {0x00, 0x33, 0x00, 0x00, kControlGate | kControlTriangle | kControlSync | kControlRing,
             0x00, 0xF0},
            {0x00, 0x07, 0x00, 0x06, kControlGate | kControlPulse | kControlSync, 0x00, 0xF0},
        };
        for (int v = 1; v <= 3; ++v) {
            for (int reg = 0; reg < 7; ++reg) write_voice(v, reg, voices[v - 1][reg]);
        }
        sid_write(door_, kRegCutoffHi, 0x40);
        sid_write(door_, kRegResFilt, 0x75);  // resonance 7 with voices 1 and 3
        sid_write(door_, kRegModeVol, 0x1F);  // low-pass, volume 15
    }

    // A synthesiser and register file of the test's own.
    Synth synth_;
    MuteMask muted_ = 0;  // the voices fill() leaves out of the mix
    SidDoor door_;
    RateTables& rate_tables = synth_.rates;
    VoiceState (&voice_states)[3] = synth_.voices;
    FilterState& filter_state = synth_.filter;
};

TEST_F(SynthTest, RateTablesAt44100) {
    const std::int32_t attack[16] = {168867, 47495, 24124, 15998, 10200, 6908, 5692, 4855,
                                     3877,   1555,  777,   486,   389,   129,  77,   48};
    const std::int32_t decay[16] = {42660, 15468, 7857, 5210, 3322, 2250, 1853, 1581,
                                    1262,  506,   253,  158,  126,  42,   25,   15};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(rate_tables.attack_steps[i], attack[i]) << i;
        EXPECT_EQ(rate_tables.decay_release_steps[i], decay[i]) << i;
    }
    EXPECT_EQ(rate_tables.freq_multiplier, 359u);
    EXPECT_NEAR(rate_tables.cutoff_scale * 2048.0, 1.0, 2e-9);
}

TEST_F(SynthTest, CutoffClampsAtOne) {
    auto cutoff_for = [this](int number) {
        sid_write(door_, kRegCutoffLo, static_cast<std::uint8_t>(number & 7));
        sid_write(door_, kRegCutoffHi, static_cast<std::uint8_t>(number >> 3));
        synth_latch(synth_, door_.regs);
        return filter_state.cutoff;
    };
    sid_write(door_, kRegCutoffLo, 0xFF);  // bits 3-7 of the low register are ignored
    sid_write(door_, kRegCutoffHi, 0xFF);
    synth_latch(synth_, door_.regs);
    EXPECT_DOUBLE_EQ(filter_state.cutoff, 2047 * (21.5332031 / 44100));
    EXPECT_LT(filter_state.cutoff, 1.0);

    synth_configure(synth_, door_.regs, 22050);
    EXPECT_LT(cutoff_for(1024), 1.0);
    EXPECT_GT(cutoff_for(1024), 0.999999);
    for (int number : {1025, 1500, 2047}) EXPECT_EQ(cutoff_for(number), 1.0) << number;
}

TEST_F(SynthTest, LatchDecodesTheRegisters) {
    write_voice(2, kRegFreqLo, 0xFF);
    write_voice(2, kRegFreqHi, 0xFF);
    write_voice(2, kRegPulseLo, 0xFF);
    write_voice(2, kRegPulseHi, 0xFF);
    write_voice(2, kRegAttackDecay, 0x3A);
    write_voice(2, kRegSustainRelease, 0xF4);
    sid_write(door_, kRegResFilt, 0xFA);  // resonance 15, voice 2 filtered, bit 3 ignored
    sid_write(door_, kRegModeVol, 0x0F);
    synth_latch(synth_, door_.regs);
    const VoiceState& v = voice_states[1];
    EXPECT_EQ(v.increment, 65535u * 359u);
    EXPECT_EQ(v.pulse_threshold, 0x0FFF0000u);
    EXPECT_EQ(v.attack_step, 15998);
    EXPECT_EQ(v.decay_step, 253);
    EXPECT_EQ(v.sustain_level, 240);
    EXPECT_EQ(v.release_step, 3322);
    EXPECT_EQ(v.filtered, 1);
    EXPECT_EQ(voice_states[0].filtered, 0);
    EXPECT_EQ(voice_states[2].filtered, 0);
    EXPECT_EQ(voice_states[0].increment, 0u);  // frequency 0: the phase stands still
    EXPECT_NEAR(filter_state.damping, 0.6, 1e-12);
    EXPECT_EQ(filter_state.volume_gain, 240.0);
    EXPECT_EQ(filter_state.voice3_on, 1);
    EXPECT_EQ(filter_state.lp_on + filter_state.bp_on + filter_state.hp_on, 0);

    sid_write(door_, kRegModeVol, 0x80 | kModeLowPass | kModeHighPass);
    sid_write(door_, kRegResFilt, 0x00);
    synth_latch(synth_, door_.regs);
    EXPECT_EQ(filter_state.volume_gain, 0.0);
    EXPECT_EQ(filter_state.voice3_on, 0);
    EXPECT_EQ(filter_state.lp_on, 1);
    EXPECT_EQ(filter_state.bp_on, 0);
    EXPECT_EQ(filter_state.hp_on, 1);
    EXPECT_EQ(filter_state.damping, 1.2);
}

TEST_F(SynthTest, RegisterWritesTakeEffectAtTheNextFill) {
    write_voice(1, kRegFreqHi, 0x10);
    write_voice(1, kRegControl, kControlGate | kControlSawtooth);
    EXPECT_EQ(voice_states[0].increment, 0u);
    EXPECT_EQ(voice_states[0].control, 0);
    synth_fill(synth_, door_.regs, 0, nullptr, 0);  // latches, writes no sample
    EXPECT_EQ(voice_states[0].increment, 0x1000u * 359u);
    EXPECT_EQ(voice_states[0].control, kControlGate | kControlSawtooth);
    EXPECT_EQ(voice_states[0].phase, 0u);  // no sample was rendered
}

TEST_F(SynthTest, WaveformsAtNamedPhases) {
    struct Case {
        std::uint8_t control;
        std::uint32_t phase;
        std::uint16_t pulse_width;
        std::uint32_t source_phase;
        std::uint8_t w;
    };
    const Case cases[] = {
        {kControlTriangle, 0x7FFFFFF, 0, kPhaseHalf, 255},
        {kControlTriangle, 0x8000000, 0, kPhaseHalf, 255},
        {kControlTriangle, 0x0FFFFFFF, 0, kPhaseHalf, 0},
        {kControlTriangle, 0x0100000, 0, kPhaseHalf, 2},
        {kControlSawtooth, 0x8000000, 0, 0, 128},
        {kControlSawtooth, 0x0FFFFFFF, 0, 0, 255},
        {kControlPulse, 0, 0, 0, 0xFF},  // pulse width 0: high only at phase 0
        {kControlPulse, 1, 0, 0, 0x00},
        {kControlPulse, 0x0FFF0000, 0xFFF, 0, 0xFF},
        {kControlPulse, 0x0FFF0001, 0xFFF, 0, 0x00},
        {kControlPulse, 0x0800000, 0xF080, 0, 0xFF},  // only the low 12 bits count
        {kControlPulse, 0x0810000, 0xF080, 0, 0x00},
        {0, 0x1234567, 0, 0, 0xFF},  // no waveform: a steady 255
        {kControlTriangle | kControlSawtooth, 0x6000000, 0, kPhaseHalf, 0xC0 & 0x60},
        {kControlTriangle | kControlRing, 0x0100000, 0, 0, 253},  // source in its first half
        {kControlTriangle | kControlRing, 0x0100000, 0, kPhaseHalf, 2},
        {kControlSawtooth | kControlRing, 0x0100000, 0, 0, 1},  // ring acts on the triangle only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << int(c.control) << " phase " << c.phase);
        VoiceState v{};
        v.control = c.control;
        v.phase = c.phase;
        v.pulse_threshold = static_cast<std::uint32_t>(c.pulse_width & 0x0FFF) << 16;
        VoiceState source{};
        source.phase = c.source_phase;
        EXPECT_EQ(int(voice_waveform(v, source)), int(c.w));
    }
}

TEST_F(SynthTest, NoiseRegisterFromItsSeed) {
    VoiceState& v = voice_states[0];
    v.increment = 1u << 23;  // the top five phase bits change every sample
    const std::uint8_t expected[8] = {0xFF, 0xFF, 0xFE, 0xFE, 0xFC, 0xFC, 0xFC, 0xF8};
    double filter_in = 0, direct = 0;
    for (std::uint8_t want : expected) {
        voice_step(synth_, 0, 1, filter_in, direct);
        EXPECT_EQ(int(v.noise_out), int(want));
    }
    // Clocked at most once a sample, however far the phase moves.
    const std::uint32_t lfsr = v.noise_lfsr;
    v.increment = 0x0F000000;
    voice_step(synth_, 0, 1, filter_in, direct);
    EXPECT_EQ(v.noise_lfsr, ((lfsr << 1) | (((lfsr >> 22) ^ (lfsr >> 17)) & 1)));
}

TEST_F(SynthTest, TestBitHoldsPhaseAndNoise) {
    VoiceState& v = voice_states[0];
    v.increment = 1u << 23;
    double filter_in = 0, direct = 0;
    for (int i = 0; i < 3; ++i) voice_step(synth_, 0, 1, filter_in, direct);
    const std::uint8_t last_noise = v.noise_out;
    v.control = kControlTest | kControlPulse;
    v.pulse_threshold = 0;
    for (int i = 0; i < 5; ++i) {
        voice_step(synth_, 0, 1, filter_in, direct);
        EXPECT_EQ(v.phase, 0u);
        EXPECT_EQ(v.noise_lfsr, kNoiseSeed);
        EXPECT_EQ(v.noise_out, last_noise);
        EXPECT_EQ(voice_waveform(v, voice_states[2]), 0xFF);
    }
}

TEST_F(SynthTest, EnvelopeRunsAttackDecaySustainRelease) {
    write_voice(1, kRegAttackDecay, 0x00);     // attack 168867, decay 42660 a sample
    write_voice(1, kRegSustainRelease, 0x80);  // sustain target 0x800000, release 42660
    write_voice(1, kRegControl, kControlGate);
    const VoiceState& v = voice_states[0];

    fill(99);
    EXPECT_EQ(v.env_state, EnvState::Attack);
    EXPECT_EQ(v.envelope, 99 * 168867);
    fill(1);
    EXPECT_EQ(v.env_state, EnvState::Decay);
    EXPECT_EQ(v.envelope, kEnvelopeMax);
    fill(196);
    EXPECT_EQ(v.env_state, EnvState::Decay);
    EXPECT_EQ(v.envelope, kEnvelopeMax - 196 * 42660);
    fill(1);
    EXPECT_EQ(v.env_state, EnvState::Sustain);
    EXPECT_EQ(v.envelope, 0x800000);
    fill(500);
    EXPECT_EQ(v.envelope, 0x800000);

    // A raised sustain is reached within two samples.
    write_voice(1, kRegSustainRelease, 0xA0);
    fill(1);
    EXPECT_EQ(v.env_state, EnvState::Decay);
    EXPECT_EQ(v.envelope, 0x800000);
    fill(1);
    EXPECT_EQ(v.env_state, EnvState::Sustain);
    EXPECT_EQ(v.envelope, 0xA00000);

    // A lowered one is followed at the decay rate.
    write_voice(1, kRegSustainRelease, 0x40);
    fill(1 + 147);
    EXPECT_EQ(v.env_state, EnvState::Decay);
    EXPECT_EQ(v.envelope, 0xA00000 - 147 * 42660);
    fill(1);
    EXPECT_EQ(v.env_state, EnvState::Sustain);
    EXPECT_EQ(v.envelope, 0x400000);

    // Release falls to the floor 0x40000, not to 0.
    write_voice(1, kRegControl, 0);
    fill(10);
    EXPECT_EQ(v.env_state, EnvState::Release);
    EXPECT_EQ(v.envelope, 0x400000 - 10 * 42660);
    fill(1000);
    EXPECT_EQ(v.envelope, kReleaseFloor);

    // A new note attacks from where the release stands.
    write_voice(1, kRegControl, kControlGate);
    fill(1);
    EXPECT_EQ(v.env_state, EnvState::Attack);
    EXPECT_EQ(v.envelope, kReleaseFloor + 168867);
}

TEST_F(SynthTest, GateClearAtFirstLatchGoesStraightToTheReleaseFloor) {
    const std::vector<std::int16_t> out = fill(1);
    for (const VoiceState& v : voice_states) {
        EXPECT_EQ(v.env_state, EnvState::Release);
        EXPECT_EQ(v.envelope, kReleaseFloor);
    }
    EXPECT_EQ(out[0], 0);
}

TEST_F(SynthTest, OutputIsZeroUpToEnvelope7FFFF) {
    struct Case {
        std::int32_t envelope;
        std::uint8_t w;
        double out;
    };
    for (const Case c :
         {Case{kReleaseFloor, 0, 0}, Case{kReleaseFloor, 255, 0}, Case{0x7FFFF, 0, 0},
          Case{0x80000, 0, -1}, Case{kEnvelopeMax, 255, 31}, Case{kEnvelopeMax, 0, -31}}) {
        SCOPED_TRACE(c.envelope);
        VoiceState& s = voice_states[0];
        s = VoiceState{};
        s.control = kControlGate | (c.w == 0 ? kControlSawtooth : 0);  // saw at phase 0 is 0
        s.envelope = c.envelope;
        s.env_state =
            EnvState::Decay;  // decay step 0 and sustain 0 below: held unless it is 0x40000
        if (c.envelope == kReleaseFloor) s.env_state = EnvState::Release;
        s.increment = 0;
        double filter_in = 0, direct = 0;
        voice_step(synth_, 0, 1, filter_in, direct);
        EXPECT_EQ(direct, c.out);
        EXPECT_EQ(filter_in, 0.0);
    }
}

TEST_F(SynthTest, HardSyncUsesTheSourcesPhaseOfTheRightSample) {
    // Voice 1's source is voice 3, stepped after it: voice 1 sees voice 3's
    // phase of the previous sample.
    write_voice(3, kRegFreqLo, 1);  // increment 359
    write_voice(1, kRegFreqLo, 2);  // increment 718
    write_voice(1, kRegControl, kControlSync);
    voice_states[2].phase = 100;  // below its increment: it wrapped at its last step
    voice_states[0].phase = 0x123456;
    fill(1);
    EXPECT_EQ(voice_states[0].phase, 100u * 718u / 359u);
    EXPECT_EQ(voice_states[2].phase, 459u);

    // Voice 2's source is voice 1, stepped before it: the current sample.
    SetUp();
    write_voice(1, kRegFreqLo, 1);
    write_voice(2, kRegFreqLo, 2);
    write_voice(2, kRegControl, kControlSync);
    voice_states[0].phase = 0x0FFFFF00;  // wraps to 0x67 in this sample
    voice_states[1].phase = 0x5000000;
    fill(1);
    EXPECT_EQ(voice_states[0].phase, 0x67u);
    EXPECT_EQ(voice_states[1].phase, 0x67u * 718u / 359u);
}

TEST_F(SynthTest, HardSyncNeedsAMovingSource) {
    // Source at frequency 0: never triggers.
    write_voice(2, kRegFreqLo, 5);
    write_voice(2, kRegControl, kControlSync);
    fill(10);
    EXPECT_EQ(voice_states[1].phase, 10u * 5u * 359u);

    // Source held at phase 0 by its test bit with a nonzero increment:
    // the synced voice is reset in every sample.
    write_voice(1, kRegFreqLo, 1);
    write_voice(1, kRegControl, kControlTest);
    fill(1);
    EXPECT_EQ(voice_states[1].phase, 0u);
    fill(7);
    EXPECT_EQ(voice_states[1].phase, 0u);
}

TEST_F(SynthTest, VoiceThreeOffIsSilentButStillASource) {
    auto render = [this](std::uint8_t mode_vol) {
        SetUp();
        write_voice(3, kRegFreqHi, 0x40);
        write_voice(3, kRegAttackDecay, 0x00);
        write_voice(3, kRegSustainRelease, 0xF0);
        write_voice(3, kRegControl, kControlGate | kControlSawtooth);
        write_voice(1, kRegFreqHi, 0x7F);
        write_voice(1, kRegControl, kControlSync);  // gate clear: voice 1 itself is silent
        sid_write(door_, kRegModeVol, mode_vol);
        return fill(2000);
    };
    const std::vector<std::int16_t> on = render(0x0F);
    const std::uint32_t synced_phase = voice_states[0].phase;
    const std::vector<std::int16_t> off = render(0x8F);
    EXPECT_EQ(voice_states[0].phase, synced_phase);  // voice 3 still drives the sync
    EXPECT_NE(on, std::vector<std::int16_t>(2000, 0));
    EXPECT_EQ(off, std::vector<std::int16_t>(2000, 0));
}

TEST_F(SynthTest, MutedVoiceRunsAndDrivesItsPartnersButIsLeftOutOfTheMix) {
    constexpr std::uint8_t kVoice1 = kControlGate | kControlSawtooth;
    set_up_coupled_voices(kVoice1);
    const std::vector<std::int16_t> all = fill(3000);
    const VoiceState v1_all = voice_states[0];

    // Voice 1 muted sounds like voice 1 with its gate never set: resting at
    // the release floor it puts out 0, and its phase, which drives voice 2,
    // does not depend on the gate.
    SetUp();
    muted_ = 0b001;
    set_up_coupled_voices(kVoice1);
    const std::vector<std::int16_t> muted = fill(3000);
    EXPECT_EQ(voice_states[0].phase, v1_all.phase);  // it still runs
    EXPECT_EQ(voice_states[0].envelope, v1_all.envelope);
    SetUp();
    set_up_coupled_voices(kControlSawtooth);
    const std::vector<std::int16_t> gate_clear = fill(3000);
    EXPECT_EQ(muted, gate_clear);
    EXPECT_NE(muted, all);

    // Every voice muted: silence, with the voices where they were unmuted.
    SetUp();
    muted_ = 0b111;
    set_up_coupled_voices(kVoice1);
    EXPECT_EQ(fill(3000), std::vector<std::int16_t>(3000, 0));
    EXPECT_EQ(voice_states[0].phase, v1_all.phase);
}

TEST_F(SynthTest, MutingVoiceThreeEqualsItsOffBit) {
    set_up_coupled_voices(kControlGate | kControlSawtooth);
    sid_write(door_, kRegModeVol, 0x9F);
    const std::vector<std::int16_t> off = fill(3000);
    SetUp();
    set_up_coupled_voices(kControlGate | kControlSawtooth);
    muted_ = 0b100;
    const std::vector<std::int16_t> muted = fill(3000);
    EXPECT_EQ(muted, off);
    SetUp();
    set_up_coupled_voices(kControlGate | kControlSawtooth);
    EXPECT_NE(fill(3000), muted);
}

TEST_F(SynthTest, OutputStageStepResponse) {
    hold_voice1_at_full_envelope();
    sid_write(door_, kRegModeVol, 0x0F);  // x = 31 x 240 = 7440 in every sample
    const std::vector<std::int16_t> out = fill(200);
    const std::int16_t expected[] = {0,     -4761, -6951, -7483, -7508, -7467, -7445,
                                     -7439, -7439, -7439, -7439, -7439, -7440, -7440};
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(out[i], expected[i]) << i;
    for (std::size_t i = std::size(expected); i < out.size(); ++i) {
        EXPECT_NEAR(out[i], -7440, 1) << i;
    }
}

TEST_F(SynthTest, VolumeZeroSettlesToSilence) {
    hold_voice1_at_full_envelope();
    sid_write(door_, kRegModeVol, 0x0F);
    fill(100);
    sid_write(door_, kRegModeVol, 0x00);
    const std::vector<std::int16_t> out = fill(200);
    EXPECT_NE(out[0], 0);  // the stage carries its level over the block boundary
    for (std::size_t i = 50; i < out.size(); ++i) EXPECT_EQ(out[i], 0) << i;
}

TEST_F(SynthTest, FilteredVoiceIsSilentWithNoModeBitWhileTheFilterRuns) {
    hold_voice1_at_full_envelope();
    sid_write(door_, kRegResFilt, 0x01);  // voice 1 through the filter
    sid_write(door_, kRegCutoffHi, 0x80);
    sid_write(door_, kRegModeVol, 0x0F);  // no filter output selected
    const std::vector<std::int16_t> out = fill(300);
    EXPECT_EQ(out, std::vector<std::int16_t>(300, 0));
    EXPECT_NE(filter_state.lp, 0.0);

    sid_write(door_, kRegModeVol, 0x1F);  // low-pass on: now it is heard
    const std::vector<std::int16_t> heard = fill(300);
    EXPECT_NE(heard, std::vector<std::int16_t>(300, 0));
}

TEST_F(SynthTest, OutputStageIsNotResetByConfigure) {
    hold_voice1_at_full_envelope();
    sid_write(door_, kRegModeVol, 0x0F);
    fill(50);
    const double level = filter_state.out_level;
    const double delta = filter_state.out_delta;
    synth_configure(synth_, door_.regs, 44100);
    EXPECT_EQ(filter_state.out_level, level);
    EXPECT_EQ(filter_state.out_delta, delta);
    EXPECT_EQ(filter_state.lp, 0.0);
    EXPECT_EQ(voice_states[0].envelope, 0);
    EXPECT_EQ(voice_states[0].noise_lfsr, kNoiseSeed);
}

// The noise register's output byte takes register bits 22 20 16 13 11 7 4 2
// as its bits 7 down to 0, and no others.
TEST(NoiseRegister, OutputByteTakesItsEightBits) {
    const std::uint8_t from_bit[32] = {
        0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x04,  // bits 0-7
        0x00, 0x00, 0x00, 0x08, 0x00, 0x10, 0x00, 0x00,  // bits 8-15
        0x20, 0x00, 0x00, 0x00, 0x40, 0x00, 0x80,        // bits 16-22
    };                                                   // bits 23-31 are outside the register
    for (int bit = 0; bit < 32; ++bit) {
        EXPECT_EQ(int(synth_detail::noise_byte(1u << bit)), int(from_bit[bit])) << "bit " << bit;
    }
    EXPECT_EQ(int(synth_detail::noise_byte(0x7FFFFF)), 0xFF);
    EXPECT_EQ(int(synth_detail::noise_byte(0x2ED76B)), 0x00);  // every bit but the eight
}

// One clock shifts the register up by one place and feeds bit 22 XOR bit 17
// into bit 0; bit 31 falls off the word.
TEST(NoiseRegister, ClockFeedsBackBits22And17) {
    struct Case {
        std::uint32_t before, after;
    };
    const Case cases[] = {
        {0x000000, 0x000000},   {0x400000, 0x800001}, {0x020000, 0x040001},  {0x420000, 0x840000},
        {0x200000, 0x400000},   {0x010000, 0x020000}, {0x040000, 0x080000},  {0x000001, 0x000002},
        {0x80000000, 0x000000}, {0x7FFFFF, 0xFFFFFE}, {0xFFFFFF, 0x1FFFFFE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(synth_detail::noise_next(c.before), c.after) << std::hex << c.before;
    }
}

// The envelope's state after one step, from each state with the gate set
// and clear, at a level between the sustain target and the top.
TEST(Envelope, GateAndStateGiveTheNextState) {
    struct Case {
        EnvState from;
        bool gate;
        EnvState to;
        std::int32_t envelope;
    };
    // Level 0x800000, target 0x400000 (sustain nibble 4); steps 0x1000
    // (attack), 0x200 (decay), 0x30 (release).
    const Case cases[] = {
        {EnvState::Attack, true, EnvState::Attack, 0x801000},
        {EnvState::Decay, true, EnvState::Decay, 0x7FFE00},
        {EnvState::Sustain, true, EnvState::Decay, 0x800000},  // off its target
        {EnvState::Release, true, EnvState::Attack, 0x801000},
        {EnvState::Attack, false, EnvState::Release, 0x7FFFD0},
        {EnvState::Decay, false, EnvState::Release, 0x7FFFD0},
        {EnvState::Sustain, false, EnvState::Release, 0x7FFFD0},
        {EnvState::Release, false, EnvState::Release, 0x7FFFD0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "from " << testing::PrintToString(c.from) << " gate " << c.gate);
        VoiceState v{};
        v.control = c.gate ? kControlGate : 0;
        v.env_state = c.from;
        v.envelope = 0x800000;
        v.attack_step = 0x1000;
        v.decay_step = 0x200;
        v.release_step = 0x30;
        v.sustain_level = 0x40;
        synth_detail::step_envelope(v);
        EXPECT_EQ(v.env_state, c.to);
        EXPECT_EQ(v.envelope, c.envelope);
    }
}

TEST(TruncateWrap16, TruncatesTowardZeroAndWraps) {
    struct Case {
        double in;
        std::int16_t out;
    };
    for (const Case c : {Case{-0.9, 0}, Case{2.7, 2}, Case{-2.7, -2}, Case{40000.0, -25536},
                         Case{-32769.0, 32767}, Case{65541.5, 5}, Case{-7439.99, -7439}}) {
        EXPECT_EQ(truncate_wrap16(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace zirpel

namespace zirpel {
namespace {

// synth_fill against the sample-by-sample definition, for register sets
// with and without sync and ring modulation.
std::vector<std::int16_t> reference_fill(Synth& synth, SidDoor& door, std::uint32_t count,
                                         MuteMask muted = 0) {
    std::vector<std::int16_t> out(count);
    synth_reference_fill(synth, door.regs, muted, out.data(), count);
    return out;
}

TEST(SynthFill, EqualsTheSampleBySampleDefinition) {
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(seed >> 16);
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::uint8_t regs[25];
        for (std::uint8_t& r : regs) r = next();
        if (round % 2 == 0) {  // half the rounds without sync and ring modulation
            for (int v = 0; v < 3; ++v) regs[v * 7 + kRegControl] &= ~(kControlSync | kControlRing);
        }
        if (round % 4 == 0) {
            // Notes that settle into sustain within the first block: fast
            // attack and decay, gate set, no test bit.
            for (int v = 0; v < 3; ++v) {
                regs[v * 7 + kRegAttackDecay] &= 0x11;
                regs[v * 7 + kRegControl] = static_cast<std::uint8_t>(
                    (regs[v * 7 + kRegControl] & ~kControlTest) | kControlGate);
            }
        }
        const std::uint32_t blocks[] = {882, 441, 1, 0, 300, 882, 882};
        // Every third round leaves some voices out of the mix.
        const auto muted = static_cast<std::uint8_t>(round % 3 == 1 ? (round * 5) & 7 : 0);

        Synth synth_;
        SidDoor door_;
        VoiceState(&voice_states)[3] = synth_.voices;
        FilterState& filter_state = synth_.filter;
        synth_configure(synth_, door_.regs, 44100);
        filter_state.out_level = filter_state.out_delta = 0.0;
        std::vector<std::int16_t> want;
        for (std::uint32_t n : blocks) {
            for (int reg = 0; reg < 25; ++reg) sid_write(door_, reg, regs[reg]);
            regs[kRegControl] ^= kControlGate;  // notes start and stop between blocks
            const std::vector<std::int16_t> part = reference_fill(synth_, door_, n, muted);
            want.insert(want.end(), part.begin(), part.end());
        }
        const VoiceState v3_want = voice_states[2];
        const VoiceState voices_want[3] = {voice_states[0], voice_states[1], voice_states[2]};

        synth_configure(synth_, door_.regs, 44100);
        filter_state.out_level = filter_state.out_delta = 0.0;
        regs[kRegControl] ^= (std::size(blocks) % 2) ? kControlGate : 0;
        std::vector<std::int16_t> got;
        for (std::uint32_t n : blocks) {
            for (int reg = 0; reg < 25; ++reg) sid_write(door_, reg, regs[reg]);
            regs[kRegControl] ^= kControlGate;
            std::vector<std::int16_t> part(n);
            synth_fill(synth_, door_.regs, muted, part.data(), n);
            got.insert(got.end(), part.begin(), part.end());
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(voice_states[2].phase, v3_want.phase);
        EXPECT_EQ(voice_states[2].envelope, v3_want.envelope);
        EXPECT_EQ(voice_states[2].noise_lfsr, v3_want.noise_lfsr);
        // The running state of every voice, the noise register of voices
        // that do not sound it included.
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const VoiceState& a = voice_states[k];
            const VoiceState& b = voices_want[k];
            EXPECT_EQ(a.phase, b.phase);
            EXPECT_EQ(a.envelope, b.envelope);
            EXPECT_EQ(a.env_state, b.env_state);
            EXPECT_EQ(a.noise_clock, b.noise_clock);
            EXPECT_EQ(a.noise_lfsr, b.noise_lfsr);
            EXPECT_EQ(a.noise_out, b.noise_out);
        }
    }
}

// A voice plays another waveform for a while, then noise: the noise it
// then sounds shows whether its register kept count of the clocks, for
// increments below and above 2^23 (one clock a sample), a standing phase,
// and a voice synced to a faster one.
TEST(SynthFill, NoiseRegisterKeepsCountUnderOtherWaveforms) {
    struct Case {
        std::uint16_t freq;
        std::uint8_t waveform;
        std::uint8_t sync;
    };
    const Case cases[] = {
        {0x0123, kControlSawtooth, 0},
        {0x5A00, kControlPulse, 0},
        {0xFFFF, kControlTriangle, 0},
        {0x0000, kControlSawtooth, 0},
        {0x1800, kControlTriangle | kControlSawtooth, 0},
        {0x0700, kControlSawtooth, kControlSync},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freq);
        std::vector<std::int16_t> runs[2];
        std::uint32_t lfsr[2] = {};
        for (int pass = 0; pass < 2; ++pass) {
            Synth synth;
            SidDoor door;
            synth_configure(synth, door.regs, 44100);
            sid_write(door, 14 + kRegFreqHi, 0x31);  // voice 3: voice 1's sync source
            sid_write(door, kRegFreqLo, static_cast<std::uint8_t>(c.freq));
            sid_write(door, kRegFreqHi, static_cast<std::uint8_t>(c.freq >> 8));
            sid_write(door, kRegAttackDecay, 0x00);
            sid_write(door, kRegSustainRelease, 0xF0);
            sid_write(door, kRegModeVol, 0x0F);
            for (std::uint8_t waves : {c.waveform, std::uint8_t{kControlNoise}}) {
                sid_write(door, kRegControl,
                          static_cast<std::uint8_t>(kControlGate | waves | c.sync));
                for (std::uint32_t n : {882u, 300u, 882u}) {
                    std::vector<std::int16_t> part(n);
                    if (pass == 0) {
                        part = reference_fill(synth, door, n);
                    } else {
                        synth_fill(synth, door.regs, 0, part.data(), n);
                    }
                    runs[pass].insert(runs[pass].end(), part.begin(), part.end());
                }
            }
            lfsr[pass] = synth.voices[0].noise_lfsr;
        }
        EXPECT_EQ(runs[1], runs[0]);
        EXPECT_EQ(lfsr[1], lfsr[0]);
    }
}

}  // namespace
}  // namespace zirpel

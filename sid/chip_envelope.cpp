// The envelope generator and the register writes that reach a voice (see
// chip_voice.h for what the chip does).
#include "sid/chip_voice.h"

namespace zirpel {

namespace {

using namespace chip;

void set_period(ChipVoice& v) {
    switch (v.env_state) {
        case ChipEnvState::Attack: v.rate_period = kRatePeriods[v.attack]; break;
        case ChipEnvState::DecaySustain: v.rate_period = kRatePeriods[v.decay]; break;
        case ChipEnvState::Release: v.rate_period = kRatePeriods[v.release]; break;
    }
}

// One tick of the rate counter: the envelope counter steps, in decay and
// release only every exp_period(level)-th tick.
void tick(ChipVoice& v) {
    if (v.env_state == ChipEnvState::Attack) {
        v.exp_counter = 0;
        if (v.envelope != 0xFF) v.envelope = static_cast<std::uint8_t>(v.envelope + 1);
        if (v.envelope == 0xFF) {
            v.env_state = ChipEnvState::DecaySustain;
            set_period(v);
        }
        return;
    }
    if (v.hold_zero) return;
    v.exp_counter = static_cast<std::uint8_t>(v.exp_counter + 1);
    if (v.exp_counter < exp_period(v.envelope)) return;
    v.exp_counter = 0;
    if (v.env_state == ChipEnvState::DecaySustain && v.envelope == v.sustain * 0x11) return;
    v.envelope = static_cast<std::uint8_t>(v.envelope - 1);
    if (v.envelope == 0) v.hold_zero = true;
}

}  // namespace

void chip_voice_write_control(ChipVoice& v, std::uint8_t control) {
    const bool gate_was = (v.control & 0x01) != 0;
    const bool gate = (control & 0x01) != 0;
    if (!gate_was && gate) {
        v.env_state = ChipEnvState::Attack;
        v.hold_zero = false;
        set_period(v);
    } else if (gate_was && !gate) {
        v.env_state = ChipEnvState::Release;
        set_period(v);
    }
    if (control & 0x08) {
        // The test bit: the accumulator held at 0, the noise register refilled.
        v.acc = 0;
        v.noise = kNoiseSeed;
    }
    v.control = control;
}

void chip_voice_write_ad(ChipVoice& v, std::uint8_t value) {
    v.attack = value >> 4;
    v.decay = value & 0x0F;
    set_period(v);
}

void chip_voice_write_sr(ChipVoice& v, std::uint8_t value) {
    v.sustain = value >> 4;
    v.release = value & 0x0F;
    set_period(v);
}

std::int64_t chip_envelope_next_step(const ChipVoice& v) {
    if (v.rate_counter < v.rate_period) return v.rate_period - v.rate_counter;
    return (kRateCounterMask + 1) - v.rate_counter + v.rate_period;
}

void chip_envelope_run(ChipVoice& v, std::int64_t n) {
    while (n > 0) {
        const std::int64_t d = chip_envelope_next_step(v);
        if (n < d) {
            v.rate_counter = static_cast<std::uint16_t>((v.rate_counter + n) & kRateCounterMask);
            return;
        }
        n -= d;
        v.rate_counter = 0;
        tick(v);
    }
}

}  // namespace zirpel

#include "sid/sid_registers.h"

#include "platform/port_output.h"

namespace zirpel {

namespace {

// The card has no handshake: the only spacing between two writes is this
// loop. The empty asm statement makes the counter opaque to the optimiser, so
// all iterations are really run.
void card_busy_wait() {
    for (int i = 0; i < kCardWaitIterations; ++i) {
        __asm__ __volatile__("" : "+r"(i));
    }
}

void card_write(const SidDoor& door, std::int32_t reg, std::uint8_t value) {
    platform::PortOutput& out = sid_port_output(door);
    out.out_byte(kCardDataPort, value);
    out.out_byte(kCardRegisterPort, static_cast<std::uint8_t>(reg));
    card_busy_wait();
}

void store_voice_register(SidVoiceRegs& v, int offset, std::uint8_t value) {
    switch (offset) {
        case kRegFreqLo: v.freq = static_cast<std::uint16_t>((v.freq & 0xFF00) | value); break;
        case kRegFreqHi:
            v.freq = static_cast<std::uint16_t>((v.freq & 0x00FF) | (value << 8));
            break;
        case kRegPulseLo:
            v.pulse_width = static_cast<std::uint16_t>((v.pulse_width & 0xFF00) | value);
            break;
        case kRegPulseHi:
            v.pulse_width = static_cast<std::uint16_t>((v.pulse_width & 0x00FF) | (value << 8));
            break;
        case kRegControl: v.control = value; break;
        case kRegAttackDecay: v.attack_decay = value; break;
        case kRegSustainRelease: v.sustain_release = value; break;
        default: break;
    }
}

}  // namespace

platform::PortOutput& sid_port_output(const SidDoor& door) {
    return door.card_output != nullptr ? *door.card_output : platform::hardware_port_output();
}

void sid_write(SidDoor& door, std::int32_t reg, std::uint8_t value) {
    if (door.hardsid_enabled != 0) {
        card_write(door, reg, value);
        return;
    }
    SidRegisterFile& r = door.regs;
    if (reg >= 0 && reg < 3 * kVoiceRegisterCount) {
        store_voice_register(r.voice[reg / kVoiceRegisterCount], reg % kVoiceRegisterCount, value);
        return;
    }
    switch (reg) {
        case kRegCutoffLo: r.cutoff_lo = value; break;
        case kRegCutoffHi: r.cutoff_hi = value; break;
        case kRegResFilt: r.res_filt = value; break;
        case kRegModeVol: r.mode_vol = value; break;
        default: break;  // 25-31 and anything else: no register
    }
}

}  // namespace zirpel

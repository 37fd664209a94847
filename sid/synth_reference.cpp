#include "sid/synth_reference.h"

namespace zirpel {

void synth_reference_fill(Synth& synth, const SidRegisterFile& regs, std::int16_t* out,
                          std::uint32_t count) {
    synth_latch(synth, regs);
    FilterState& f = synth.filter;
    for (std::uint32_t i = 0; i < count; ++i) {
        double filter_in = 0.0, direct_sum = 0.0;
        for (int voice = 1; voice <= 3; ++voice) voice_step(synth, voice, filter_in, direct_sum);
        f.hp = filter_in - f.damping * f.bp - f.lp;
        f.bp = f.bp + f.cutoff * f.hp;
        f.lp = f.lp + f.cutoff * f.bp;
        double mix = 0.0;
        if (f.lp_on) mix += f.lp;
        if (f.bp_on) mix += f.bp;
        if (f.hp_on) mix += f.hp;
        f.out_level = f.out_level + 0.8 * f.out_delta;
        const std::int16_t x = truncate_wrap16((mix + direct_sum) * f.volume_gain);
        f.out_delta = 0.1 * f.out_delta - 0.8 * (x + f.out_level);
        out[i] = truncate_wrap16(f.out_level);
    }
}

}  // namespace zirpel

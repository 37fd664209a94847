#include "sid/synth_reference.h"

namespace zirpel {

void synth_reference_fill(Synth& synth, const SidRegisterFile& regs, MuteMask muted,
                          std::int16_t* out, std::uint32_t count) {
    synth_latch(synth, regs);
    FilterState& f = synth.filter;
    for (std::uint32_t i = 0; i < count; ++i) {
        double filter_in = 0.0, direct_sum = 0.0;
        for (int voice = 1; voice <= 3; ++voice)
            voice_step(synth, muted, voice, filter_in, direct_sum);
        out[i] = synth_detail::filter_sample(f, filter_in, direct_sum);
    }
}

}  // namespace zirpel

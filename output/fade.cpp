#include "output/fade.h"

#include <cmath>

#include "engine/clock.h"

namespace zirpel {

FadeOut::FadeOut(std::int64_t total, std::int64_t length)
    : start_(total - length), length_(length) {}

FadeOut FadeOut::of_micros(std::int64_t total, std::int64_t micros) {
    const std::int64_t length = samples_from_micros_rounded(micros);
    return FadeOut(total, length < total ? length : total);
}

// t runs from just above 0 at the fade's first sample to 1 at its last; the
// gain is 1 - (3t^2 - 2t^3), flat at both ends, so neither the start nor the
// end of the fade is heard as a step.
double FadeOut::gain(std::int64_t i) const {
    if (length_ <= 0 || i < start_) return 1.0;
    const double t = static_cast<double>(i - start_ + 1) / static_cast<double>(length_);
    const double eased = t * t * (3.0 - 2.0 * t);
    return 1.0 - eased;
}

void FadeOut::apply(std::int16_t* samples, std::uint32_t count, std::int64_t at,
                    int channels) const {
    if (length_ <= 0 || at + count <= start_) return;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::int64_t i = at + k;
        if (i < start_) continue;
        for (int c = 0; c < channels; ++c) {
            std::int16_t& s =
                samples[k * static_cast<std::uint32_t>(channels) + static_cast<std::uint32_t>(c)];
            s = static_cast<std::int16_t>(std::lround(s * gain(i)));
        }
    }
}

}  // namespace zirpel

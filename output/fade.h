// The fade-out at the end of a render, and of the stream's sound before a
// cut where a tune loops: the last samples are scaled by a gain that falls
// from 1 to 0 along a smooth curve, after the synthesiser has made them, so
// every sample before the fade stays as it was.
#pragma once

#include <cstdint>

namespace zirpel {

class FadeOut {
  public:
    // A render of total samples whose last `length` samples fade (0: none).
    FadeOut(std::int64_t total, std::int64_t length);
    // The same with the length given in microseconds (to the nearest
    // sample), at most the whole render.
    static FadeOut of_micros(std::int64_t total, std::int64_t micros);

    // Scales the count frames at position `at` of the render in place, each
    // of `channels` interleaved samples.
    void apply(std::int16_t* samples, std::uint32_t count, std::int64_t at, int channels = 1) const;

    // The gain of sample i of the render: 1 before the fade, down to exactly
    // 0 at the last sample.
    double gain(std::int64_t i) const;

  private:
    std::int64_t start_, length_;
};

}  // namespace zirpel

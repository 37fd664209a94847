// Counting a tone's periods in rendered samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace zirpel::test {

// The periods of the tone in x: rising passes through +a/4 after a fall
// below -a/4 about the mean, a the peak's distance from the mean (a Schmitt
// trigger, deaf to the small steps of the DACs about the zero line).
inline int tone_periods(const std::vector<double>& x) {
    if (x.empty()) return 0;
    double mean = 0;
    for (const double v : x) mean += v;
    mean /= static_cast<double>(x.size());
    double peak = 0;
    for (const double v : x) peak = std::max(peak, std::abs(v - mean));
    int n = 0;
    bool low = false;
    for (const double v : x) {
        if (v - mean < -peak / 4) low = true;
        if (low && v - mean > peak / 4) {
            ++n;
            low = false;
        }
    }
    return n;
}

}  // namespace zirpel::test

// The libFuzzer entry point of one target (ZIRPEL_FUZZ_TARGET names its
// function). A finding is reported on standard error and aborts, so that
// libFuzzer keeps the input as a crash.
//
// With ZIRPEL_FUZZ_RATE set, one line "zirpel-fuzz-rate N" goes to standard
// error at the end of every second of the run: N inputs in that second.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/targets.h"

namespace {

struct RateLog {
    bool on = std::getenv("ZIRPEL_FUZZ_RATE") != nullptr;
    std::chrono::steady_clock::time_point second = std::chrono::steady_clock::now();
    long long count = 0;

    void tick() {
        if (!on) return;
        ++count;
        const auto now = std::chrono::steady_clock::now();
        if (now - second >= std::chrono::seconds(1)) {
            std::fprintf(stderr, "zirpel-fuzz-rate %lld\n", count);
            count = 0;
            second += std::chrono::seconds(1);
            if (now - second >= std::chrono::seconds(1)) second = now;  // a stall: start afresh
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static RateLog rate;
    const std::string finding = zirpel::fuzz::ZIRPEL_FUZZ_TARGET(data, size);
    if (!finding.empty()) {
        std::fprintf(stderr, "zirpel fuzz finding: %s\n", finding.c_str());
        std::abort();
    }
    rate.tick();
    return 0;
}

#include "fuzz/targets.h"

namespace zirpel::fuzz {

std::span<const Target> targets() {
    static const Target kTargets[] = {
        {"header_fuzzer", header_target, 2}, {"cli_fuzzer", cli_target, 2},
        {"cpu_fuzzer", cpu_target, 2},       {"synth_fuzzer", synth_target, 10},
        {"run_fuzzer", run_target, 10},      {"psid_fuzzer", psid_target, 30},
        {"loop_fuzzer", loop_target, 10},    {"songlengths_fuzzer", songlengths_target, 2},
    };
    return kTargets;
}

}  // namespace zirpel::fuzz

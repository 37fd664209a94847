// Do a tune's play calls return? For each PSID file given: the init call
// for the start song, then the play calls of the first S seconds (60 by
// default) at the tune's own pacing, on the chosen 6510; one line a file:
//   returns|stopped CALLS STOPPED_CALLS FILE
// ("stopped": at least one call ran to the cycle bound or jammed), or
//   skip REASON FILE
// for an RSID file, a play address of 0 or a file the player refuses.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "engine/clock.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/pacing.h"
#include "engine/psid_header.h"

namespace {

using namespace zirpel;

void run_file(const std::string& path, CpuKind kind, double seconds) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes(std::istreambuf_iterator<char>(in), {});
    if (bytes.size() < static_cast<std::size_t>(kPsidMinimumSize)) {
        std::printf("skip unreadable %s\n", path.c_str());
        return;
    }
    const PsidHeader header = parse_psid_header(bytes);
    if (header.magic != "PSID") {
        std::printf("skip %s %s\n", header.magic == "RSID" ? "rsid" : "magic", path.c_str());
        return;
    }
    static Engine engine;  // large: one for the whole run, reset by each load
    EngineSettings settings;
    settings.cpu = kind;
    apply_settings(engine, settings);
    if (!open_tune_file(engine, path)) {
        std::printf("skip refused %s\n", path.c_str());
        return;
    }
    if (engine.tune.play_address == 0) {
        std::printf("skip play0 %s\n", path.c_str());
        return;
    }
    run_init_routine(engine);
    pacer_start(engine);
    const auto calls =
        static_cast<std::int64_t>(std::ceil(seconds * double{kSampleRate} * kSampleFraction /
                                            static_cast<double>(engine.pacer.period)));
    std::int64_t stopped = 0;
    for (std::int64_t k = 0; k < calls; ++k) {
        run_play_routine(engine);
        if (engine.machine.cpu.pc != 0) ++stopped;
    }
    std::printf("%s %lld %lld %s\n", stopped == 0 ? "returns" : "stopped",
                static_cast<long long>(calls), static_cast<long long>(stopped), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    CpuKind kind = CpuKind::Zirpel;
    double seconds = 60;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--cpu") == 0 && i + 1 < argc) {
            ++i;
            kind = std::strcmp(argv[i], "nmos") == 0 ? CpuKind::Nmos : CpuKind::Zirpel;
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: routine_returns [--cpu zirpel|nmos] [--seconds S] FILE...\n");
            return 2;
        }
    }
    for (; i < argc; ++i) run_file(argv[i], kind, seconds);
    return 0;
}

// Any bytes as a tune file, through the whole offline path: the file check,
// then for subsong index 0, the start song and 255: tune_reset, psid_load,
// the init call and 100 play calls with their synth_fill stretches. The
// routine bounds keep every run short.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "cpu/cpu.h"
#include "player/engine.h"
#include "player/pacing.h"
#include "player/session.h"
#include "player/tune.h"
#include "sid/sid_registers.h"

namespace {

// The input as a real file: a memory file, opened by its /proc path.
const std::string& input_path() {
    static const int fd = ::memfd_create("zirpel-fuzz-tune", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return path;
}

// Each input starts from a new engine: nothing carries over between inputs.
void play_subsong(const std::string& path, int song) {
    zirpel::Engine engine;
    zirpel::tune_reset(engine);
    zirpel::psid_load(engine, path.c_str());
    if (song >= 0) engine.tune.current_song_index = static_cast<std::uint8_t>(song);
    zirpel::start_software_playback(engine);
    zirpel::pacer_start(engine);
    std::int16_t block[zirpel::kBlockSamples];
    while (engine.pacer.calls < 100) zirpel::pacer_fill(engine, block, zirpel::kBlockSamples);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = input_path();
    const int fd = std::stoi(path.substr(path.rfind('/') + 1));
    if (::ftruncate(fd, 0) != 0) return 0;
    if (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

    if (!zirpel::tune_file_check(path).ok) return 0;
    for (int song : {0, -1, 255}) play_subsong(path, song);  // -1: the start song as loaded
    return 0;
}

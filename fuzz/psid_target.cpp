// Any bytes as a tune file, through the whole offline path with the
// player's own bounds: the file check, then for subsong index 0, the start
// song and 255: tune_reset, psid_load, the init call and 100 play calls with
// their synth_fill stretches.
#include <string>

#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/loader.h"
#include "engine/pacing.h"
#include "engine/tune.h"
#include "fuzz/input_file.h"
#include "fuzz/targets.h"

namespace zirpel::fuzz {

std::string psid_target(const std::uint8_t* data, std::size_t size) {
    const std::string& path = input_as_file(data, size);
    if (!tune_file_check(path)) return {};
    for (int song : {0, -1, 255}) {  // -1: the start song as loaded
        Engine engine;
        tune_reset(engine);
        psid_load(engine, path.c_str());
        if (song >= 0) engine.tune.current_song_index = static_cast<std::uint8_t>(song);
        start_software_playback(engine);
        pacer_start(engine);
        std::int16_t block[kBlockSamples];
        while (engine.pacer.calls < 100) pacer_fill(engine, block, kBlockSamples);
    }
    return {};
}

}  // namespace zirpel::fuzz

#include "player/session.h"

#include "cpu/cpu.h"
#include "player/engine_lock.h"
#include "player/tune.h"
#include "sid/synth.h"

namespace zirpel {

TuneOpen open_tune_file(const std::string& path) {
    TuneOpen result;
    const TuneFileCheck check = tune_file_check(path);
    if (!check.ok) {
        result.reason = check.reason;
        return result;
    }
    EngineLock lock(engine_mutex());
    tune_reset();
    result.load_address = psid_load(path.c_str());
    result.ok = true;
    return result;
}

std::int32_t run_init_routine() {
    EngineLock lock(engine_mutex());
    return cpu_run_routine(tune_info.init_address, tune_info.current_song_index, 0, 0,
                           kInitCycleBound);
}

std::int32_t start_software_playback() {
    {
        EngineLock lock(engine_mutex());
        synth_configure(44100);
    }
    return run_init_routine();
}

}  // namespace zirpel

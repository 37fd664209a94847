#include "engine/session.h"

#include "cpu/cpu.h"
#include "engine/engine.h"
#include "engine/tune.h"
#include "sid/synth.h"

namespace zirpel {

void apply_settings(Engine& engine, CpuKind cpu, Pacing pacing) {
    engine.machine.cpu_kind = engine.tune.on_machine ? CpuKind::Nmos : cpu;
    engine.tune.pacing = pacing;
}

TuneOpen open_tune_file(Engine& engine, const std::string& path) {
    TuneOpen result;
    const TuneFileCheck check = tune_file_check(path);
    if (!check.ok) {
        result.reason = check.reason;
        return result;
    }
    tune_reset(engine);
    result.load_address = psid_load(engine, path.c_str());
    result.ok = true;
    return result;
}

std::int32_t run_init_routine(Engine& engine) {
    if (engine.tune.on_machine) {
        c64::c64_start(engine.c64, engine.machine, engine.tune.init_address,
                       engine.tune.current_song_index, engine.tune.machine_port);
        return 0;
    }
    return cpu_run_routine(engine.machine, engine.tune.init_address, engine.tune.current_song_index,
                           0, 0, engine.bounds.init);
}

std::int32_t run_play_routine(Engine& engine) {
    if (engine.tune.on_machine) return run_machine_frame(engine);
    return cpu_run_routine(engine.machine, engine.tune.play_address, 0, 0, 0, engine.bounds.play);
}

std::int32_t run_machine_frame(Engine& engine) {
    c64::C64& c = engine.c64;
    const std::int64_t frame = (c.now - c.origin) / c64::kCyclesPerFrame + 1;
    const std::int64_t busy = c.busy;
    c64::c64_run(c, engine.machine, c.origin + frame * c64::kCyclesPerFrame);
    c64::c64_flush_sid(c, engine.machine.sid, c.now);
    return static_cast<std::int32_t>(c.busy - busy);
}

std::int32_t start_software_playback(Engine& engine) {
    synth_configure(engine.synth, engine.machine.sid.regs, 44100);
    return run_init_routine(engine);
}

}  // namespace zirpel

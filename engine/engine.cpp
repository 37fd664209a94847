#include "engine/engine.h"

namespace zirpel {

void apply_settings(Engine& engine, const EngineSettings& settings) {
    engine.settings_ = settings;
    engine.machine.sid.card = settings.card;
}

CpuKind engine_cpu(const Engine& engine) {
    return engine.tune.on_machine ? CpuKind::Nmos : engine.settings().cpu;
}

}  // namespace zirpel

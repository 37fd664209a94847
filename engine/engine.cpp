#include "engine/engine.h"

namespace zirpel {

void apply_settings(Engine& engine, const EngineSettings& settings) {
    engine.settings_ = settings;
    engine.machine.sid.card = settings.card;
}

CpuKind engine_cpu(const Engine& engine) {
    return engine.tune.on_machine ? CpuKind::Nmos : engine.settings().cpu;
}

SidChoice engine_sid(const Engine& engine) {
    if (engine.settings().card != nullptr) return SidChoice::Zirpel;
    if (engine.settings().sid != SidChoice::Tune) return engine.settings().sid;
    return engine.tune.sid_model == 2 ? SidChoice::Mos8580 : SidChoice::Mos6581;
}

VideoClock engine_clock(const Engine& engine) {
    switch (engine.settings().clock) {
        case ClockChoice::Pal: return VideoClock::Pal;
        case ClockChoice::Ntsc: return VideoClock::Ntsc;
        case ClockChoice::Tune: break;
    }
    return engine.tune.video_clock == 2 ? VideoClock::Ntsc : VideoClock::Pal;
}

const char* engine_clock_reason(const Engine& engine) {
    switch (engine.settings().clock) {
        case ClockChoice::Pal: return "--clock pal";
        case ClockChoice::Ntsc: return "--clock ntsc";
        case ClockChoice::Tune: break;
    }
    return "the tune's";
}

}  // namespace zirpel

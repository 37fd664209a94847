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
    return engine_sid_of(engine, 0);
}

const char* sid_choice_word(SidChoice sid) {
    switch (sid) {
        case SidChoice::Zirpel: return "zirpel";
        case SidChoice::Mos6581: return "6581";
        case SidChoice::Mos8580: return "8580";
        case SidChoice::Tune: return "tune";
    }
    return "zirpel";
}

int engine_sid_count(const Engine& engine) {
    if (!engine.settings().every_sid || engine.settings().card != nullptr) return 1;
    return tune_sid_count(engine.tune);
}

SidChoice engine_sid_of(const Engine& engine, int n) {
    if (engine.settings().card != nullptr) return SidChoice::Zirpel;
    if (engine.settings().sid != SidChoice::Tune) return engine.settings().sid;
    // The first's model from the tune's own field (the loader's), the others' from the list.
    const std::uint8_t model = n == 0 ? engine.tune.sid_model : engine.tune.sid_models[n];
    return model == 2 ? SidChoice::Mos8580 : SidChoice::Mos6581;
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

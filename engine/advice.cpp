#include "engine/advice.h"

#include <memory>

#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/pacing.h"

namespace zirpel {

bool skips_undocumented_opcodes(const Engine& engine) {
    if (engine_cpu(engine) != CpuKind::Zirpel) return false;
    auto probe = std::make_unique<Engine>(engine);
    // The probe's register writes are its own: none reaches a card.
    EngineSettings settings = probe->settings();
    settings.card = nullptr;
    apply_settings(*probe, settings);
    probe->machine.undocumented_skipped = 0;
    run_init_routine(*probe);
    for (int k = 0; k < 50 && probe->tune.play_address != 0; ++k) run_play_routine(*probe);
    return probe->machine.undocumented_skipped > 0;
}

PacingAdvice pacing_advice(const Engine& engine) {
    const TuneInfo& tune = engine.tune;
    if (tune.on_machine) return PacingAdvice::None;
    const Pacing pacing = engine.settings().pacing;
    bool differs = false;
    for (int s = 0; s <= tune.last_song_index && !differs; ++s) {
        TuneInfo t = tune;
        t.current_song_index = static_cast<std::uint8_t>(s);
        differs = pacing_double_speed(t, pacing) ||
                  pacing_uses_cia(t, Pacing::Psid) != pacing_uses_cia(t, pacing);
    }
    if (!differs) return PacingAdvice::None;
    return pacing_double_speed(tune, pacing) ? PacingAdvice::DoubleSpeed : PacingAdvice::TimingBits;
}

}  // namespace zirpel

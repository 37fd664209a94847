// Stand-ins for asking the kernel for the card's ports, and the player
// engine's settings changed as a front end changes them.
#pragma once

#include <string>

#include "engine/engine.h"
#include "output/engine_lock.h"

namespace zirpel::test {

inline bool grant(std::string&) {
    return true;
}
inline bool refuse(std::string& reason) {
    reason = "Operation not permitted";
    return false;
}

inline void set_player_pacing(Pacing pacing) {
    EngineLock lock(engine_mutex());
    EngineSettings settings = player_engine().settings();
    settings.pacing = pacing;
    apply_settings(player_engine(), settings);
}

inline void set_player_cpu(CpuKind cpu) {
    EngineLock lock(engine_mutex());
    EngineSettings settings = player_engine().settings();
    settings.cpu = cpu;
    apply_settings(player_engine(), settings);
}

inline void set_player_sid(SidChoice sid) {
    EngineLock lock(engine_mutex());
    EngineSettings settings = player_engine().settings();
    settings.sid = sid;
    apply_settings(player_engine(), settings);
}

// The player's engine played as the mode says in every setting of it.
inline void set_player_mode(PlayMode mode) {
    EngineLock lock(engine_mutex());
    apply_settings(player_engine(), settings_in_mode(player_engine().settings(), mode));
}

}  // namespace zirpel::test

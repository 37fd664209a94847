#include "output/engine_lock.h"

#include "engine/engine.h"

namespace zirpel {

Engine& player_engine() {
    static Engine engine;
    return engine;
}

std::mutex& engine_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace zirpel

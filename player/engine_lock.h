// One lock over the player's engine (CPU, RAM, SID registers, the
// synthesiser): taken for each routine call, synthesiser block or card
// write, never for a whole pass, so the user-interface thread's init calls
// and the playback thread's play calls take turns. Engines of their own
// (zirpel-cli, tests) need no lock.
#pragma once

#include <mutex>

namespace zirpel {

std::mutex& engine_mutex();

using EngineLock = std::lock_guard<std::mutex>;

}  // namespace zirpel

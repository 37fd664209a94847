// The player's one engine, behind the dialog, the transport and zirpel-cli
// play, and the one lock over it (CPU, RAM, SID registers, the
// synthesiser): taken for each routine call, synthesiser block or card
// write, never for a whole pass, so the user-interface thread's init calls
// and the playback thread's play calls take turns. Engines of their own
// (zirpel-cli's other commands, tests) need no lock.
#pragma once

#include <mutex>

namespace zirpel {

struct Engine;

// The engine behind the dialog and the transport; its state lives for the
// whole run.
Engine& player_engine();

std::mutex& engine_mutex();

using EngineLock = std::lock_guard<std::mutex>;

}  // namespace zirpel

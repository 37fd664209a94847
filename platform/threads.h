// Threads for the playback paths: asked to run at real-time priority, and
// left at normal priority, silently, where the system refuses.
#pragma once

#include <functional>
#include <thread>

namespace zirpel::platform {

// Starts body on a new thread and asks for real-time scheduling for it.
// Returns whether the system granted it.
bool start_realtime_thread(std::thread& thread, std::function<void()> body);

}  // namespace zirpel::platform

#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>

namespace zirpel::platform {

bool start_realtime_thread(std::thread& thread, std::function<void()> body) {
    thread = std::thread(std::move(body));
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
    return pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param) == 0;
}

}  // namespace zirpel::platform

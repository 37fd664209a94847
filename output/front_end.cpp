#include "output/front_end.h"

namespace zirpel {

void CpuLoadReport::send(int value) {
    if (!front_.post || !front_.cpu_load) return;
    std::uint64_t ticket;
    {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        ticket = ++sent_;
    }
    const std::uint64_t generation = generation_.load();
    front_.post([this, value, ticket, generation] {
        if (generation_.load() == generation) front_.cpu_load(value);
        {
            std::lock_guard lock(mutex_);
            if (handled_ < ticket) handled_ = ticket;
        }
        done_.notify_all();
    });
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this, ticket] { return handled_ >= ticket || closing_; });
}

void CpuLoadReport::set_closing(bool closing) {
    {
        std::lock_guard lock(mutex_);
        closing_ = closing;
    }
    done_.notify_all();
}

}  // namespace zirpel

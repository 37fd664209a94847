#include "output/card_door.h"

#include "platform/port_output.h"

namespace zirpel {

namespace {

// The empty asm statement makes the counter opaque to the optimiser, so all
// iterations are really run.
void card_busy_wait() {
    for (int i = 0; i < kCardWaitIterations; ++i) {
        __asm__ __volatile__("" : "+r"(i));
    }
}

}  // namespace

void CardDoor::write(std::int32_t reg, std::uint8_t value) {
    platform::PortOutput& out = ports_ != nullptr ? *ports_ : platform::hardware_port_output();
    out.out_byte(kCardDataPort, value);
    out.out_byte(kCardRegisterPort, static_cast<std::uint8_t>(reg));
    card_busy_wait();
}

}  // namespace zirpel

// The threaded loop of the player's own 6510 (cpu/dispatch.h).
#include "cpu/dispatch.h"

namespace zirpel {

template void threaded_loop(ZirpelCore&);

}  // namespace zirpel

// The threaded loop of the NMOS 6510 (cpu/dispatch.h).
#include "cpu/dispatch.h"

namespace zirpel {

template void threaded_loop(NmosCore&);

}  // namespace zirpel

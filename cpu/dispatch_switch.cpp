// The switch loops of both 6510s (cpu/dispatch.h).
#include "cpu/dispatch.h"

namespace zirpel {

template void switch_loop(ZirpelCore&);
template void switch_loop(NmosCore&);

}  // namespace zirpel

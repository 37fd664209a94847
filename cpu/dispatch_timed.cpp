// The run loops of both 6510s on the bus that times the SID's accesses
// (cpu/dispatch.h), for routine calls while the chip model plays: only the
// loop the build chose.
#include "cpu/dispatch.h"

namespace zirpel {

#if ZIRPEL_DISPATCH_SWITCH
template void switch_loop(TimedZirpelCore&);
template void switch_loop(TimedNmosCore&);
#else
template void threaded_loop(TimedZirpelCore&);
template void threaded_loop(TimedNmosCore&);
#endif

}  // namespace zirpel

// The two loops that run the instruction set (cpu/instruction_set.h) until
// pc is $0000 or its total has reached its limit (a JAM, and on the player's
// variant a skipped undocumented opcode, set the limit to 0). Both work on a
// local copy of the core, which the compiler holds in machine registers, and
// give the same result instruction for instruction
// (tests/cpu/dispatch_test.cpp):
//
//   threaded_loop  each opcode's body is followed by its own copy of the
//                  dispatch of the next (a jump through a table of label
//                  addresses), which the host's branch predictor tells apart:
//                  the fastest, and the slowest to compile;
//   switch_loop    one switch over the opcode per instruction.
//
// The routine calls (cpu/execute.cpp) use the one the build chose
// (ZIRPEL_DISPATCH in CMakeLists.txt). Both are instantiated for the
// MachineBus in translation units of their own (cpu/dispatch_*.cpp), so that
// no one file has to compile all four.
#pragma once

#include "cpu/instruction_set.h"
#include "cpu/memory.h"
#include "cpu/variants.h"

namespace zirpel {

template <class Core>
[[gnu::noinline]] void switch_loop(Core& core) {
    Core self{core.bus};
    self.copy_state(core);
    while (self.pc != 0 && self.total < self.limit) {
        self.step();
        if constexpr (!Core::Variant::kUndocumented) ++self.steps;
    }
    core.copy_state(self);
}

template <class Core>
[[gnu::noinline]] void threaded_loop(Core& core) {
    Core self{core.bus};
    self.copy_state(core);
    // The instruction count stays in the caller's record, out of the way of
    // the registers the instructions need.
    // clang-format off
#define ZIRPEL_LABEL(h, l) &&op_##h##l,
    static void* const kTable[256] = {ZIRPEL_FOR_EACH_OPCODE(ZIRPEL_LABEL)};
#undef ZIRPEL_LABEL
#define ZIRPEL_NEXT                                                   \
    do {                                                              \
        if constexpr (!Core::Variant::kUndocumented) ++core.steps;    \
        if (self.pc == 0 || self.total >= self.limit) goto done;      \
        goto* kTable[self.fetch(0)];                                  \
    } while (0)
#define ZIRPEL_BODY(h, l)                                             \
    op_##h##l:                                                        \
        self.template op<0x##h##l>();                                 \
        ZIRPEL_NEXT;
    if (self.pc == 0 || self.total >= self.limit) goto done;
    goto* kTable[self.fetch(0)];
    ZIRPEL_FOR_EACH_OPCODE(ZIRPEL_BODY)
#undef ZIRPEL_BODY
#undef ZIRPEL_NEXT
    // clang-format on
done:
    self.steps = core.steps;
    core.copy_state(self);
}

using ZirpelCore = InstructionSet<ZirpelVariant, MachineBus>;
using NmosCore = InstructionSet<NmosVariant, MachineBus>;
// On the bus that times the SID's accesses (cpu/dispatch_timed.cpp).
using TimedZirpelCore = InstructionSet<ZirpelVariant, TimedMachineBus>;
using TimedNmosCore = InstructionSet<NmosVariant, TimedMachineBus>;

extern template void switch_loop(ZirpelCore&);
extern template void switch_loop(NmosCore&);
extern template void threaded_loop(ZirpelCore&);
extern template void threaded_loop(NmosCore&);
extern template void switch_loop(TimedZirpelCore&);
extern template void switch_loop(TimedNmosCore&);
extern template void threaded_loop(TimedZirpelCore&);
extern template void threaded_loop(TimedNmosCore&);

}  // namespace zirpel

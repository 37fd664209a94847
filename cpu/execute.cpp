#include "cpu/cpu.h"
#include "cpu/dispatch.h"

namespace zirpel {

namespace {

// The loop the build chose (ZIRPEL_DISPATCH in CMakeLists.txt).
template <class Core>
void run_loop(Core& core) {
#if ZIRPEL_DISPATCH_SWITCH
    switch_loop(core);
#else
    threaded_loop(core);
#endif
}

template <class Core, class Bus>
std::int32_t run_zirpel(Machine& m, std::int32_t cycle_bound) {
    Bus bus{m};
    Core core{bus};
    core.load(m.cpu);
    // The bound is on cycles, and as well on instructions: undocumented
    // opcodes cost nothing, so a loop made of them would never reach a cycle
    // bound. A documented instruction costs at least 2 cycles, so until the
    // first undocumented opcode (which ends the first loop) the count of
    // instructions stays below the cycle bound by itself.
    core.limit = cycle_bound;
    run_loop(core);
    if (core.skipped) {
        std::int32_t steps = core.steps;
        while (core.pc != 0 && core.total < cycle_bound && steps < cycle_bound) {
            core.step();
            ++steps;
        }
    }
    core.save(m.cpu);
    return static_cast<std::int32_t>(core.total);
}

template <class Core, class Bus>
std::int32_t run_nmos(Machine& m, std::int32_t cycle_bound) {
    Bus bus{m};
    Core core{bus};
    core.load(m.cpu);
    core.limit = cycle_bound;  // a JAM sets it to 0
    run_loop(core);
    core.save(m.cpu);
    return static_cast<std::int32_t>(core.total);
}

}  // namespace

std::int32_t cpu_execute(Machine& m) {
    MachineBus bus{m};
    ZirpelCore core{bus};
    core.load(m.cpu);
    core.step();
    core.save(m.cpu);
    m.cpu.cycles = static_cast<std::int32_t>(core.total);
    return m.cpu.cycles;
}

void cpu_power_on(Machine& m) {
    CpuRegisters& r = m.cpu;
    r.s = 0xFF;
    r.a = r.x = r.y = r.p = 0;
    r.pc = 0;
}

std::int32_t cpu_run_routine(Machine& m, CpuKind kind, std::uint16_t address, std::uint8_t a,
                             std::uint8_t x, std::uint8_t y, std::int32_t cycle_bound) {
    CpuRegisters& r = m.cpu;
    r.s = 0xFF;
    r.a = a;
    r.x = x;
    r.y = y;
    r.pc = address;
    if (kind == CpuKind::Nmos) {
        r.p = kFlagUnused;
        bus_write(m, 0x01FF, 0xFF);  // $FFFF: the final RTS adds one
        bus_write(m, 0x01FE, 0xFF);
        r.s = 0xFD;
        if (m.sid.chip_on) return run_nmos<TimedNmosCore, TimedMachineBus>(m, cycle_bound);
        return run_nmos<NmosCore, MachineBus>(m, cycle_bound);
    }
    r.p = 0;
    stack_push(m, 0);  // the return address $0000: a final RTS ends the run
    stack_push(m, 0);
    if (m.sid.chip_on) return run_zirpel<TimedZirpelCore, TimedMachineBus>(m, cycle_bound);
    return run_zirpel<ZirpelCore, MachineBus>(m, cycle_bound);
}

const char* cpu_kind_name(CpuKind kind) {
    return kind == CpuKind::Nmos ? "nmos" : "zirpel";
}

}  // namespace zirpel

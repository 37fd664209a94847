#include "c64/calls.h"

#include "c64/startup.h"
#include "cpu/instruction_set.h"
#include "cpu/variants.h"

namespace zirpel::c64 {

namespace {

constexpr int kSidLastWriteOnly = 0x18;  // $D418; the read-only registers follow

// The routine call's bus: RAM, and the chips behind $D000-$DFFF while the
// processor port banks I/O in.
struct CallBus {
    static constexpr bool kEveryBusCycle = true;
    C64& c;
    Machine& m;
    std::int64_t start = 0;  // the cycle at which the instruction began

    // The port's lines as RAM holds them: I/O is in unless both of the low
    // lines read 0, or line 2 does (the character ROM, which reads as RAM
    // here, as every ROM does on the routine-call path).
    bool io_in() const {
        const std::uint8_t dir = m.ram.bytes[0];
        const int cfg = ((m.ram.bytes[1] & dir) | ~dir) & 7;
        return (cfg & 3) != 0 && (cfg & 4) != 0;
    }

    // The SID chip model's cycle of an access at the chips' time t: the
    // model counts from where the call began on its own clock (call_base).
    std::int64_t chip_cycle(std::int64_t t) const { return m.sid.call_base + (t - c.origin); }

    [[gnu::noinline]] std::uint8_t io_read(std::uint16_t address, std::int64_t t) {
        if (!io_in()) return m.ram.bytes[address];
        switch ((address >> 8) & 0xF) {
            case 0x0:
            case 0x1:
            case 0x2:
            case 0x3: return vic_read(c.vic, address & 0x3F, t);
            case 0x4:
            case 0x5:
            case 0x6:
            case 0x7:
                if (m.sid.chip_on) {
                    return sid_bus_read_at(m.sid, chip_cycle(t), address, m.ram.bytes[address]);
                }
                if ((address & kSidRegisterMask) <= kSidLastWriteOnly) return c.sid_bus;
                return m.ram.bytes[address];
            case 0xC: return cia_read(c.cia1, address & 0xF, t);
            case 0xD: return cia_read(c.cia2, address & 0xF, t);
            case 0xE:
            case 0xF:
                // The expansion pages, where a second or third SID may sit.
                if (sid_at(m.sid, address) > 0) {
                    if (m.sid.chip_on) {
                        return sid_bus_read_at(m.sid, chip_cycle(t), address, m.ram.bytes[address]);
                    }
                    if ((address & kSidRegisterMask) <= kSidLastWriteOnly) return c.sid_bus;
                }
                return m.ram.bytes[address];
            default: return m.ram.bytes[address];  // colour RAM and the open pages
        }
    }

    void sid_store(std::uint16_t address, std::uint8_t value, std::int64_t t) {
        c.sid_bus = value;
        if (m.sid.chip_on) {
            sid_bus_write_at(m.sid, chip_cycle(t), address, value);
        } else {
            sid_bus_write(m.sid, address, value);
        }
    }

    [[gnu::noinline]] void io_write(std::uint16_t address, std::uint8_t value, std::int64_t t) {
        if (!io_in()) return;
        switch ((address >> 8) & 0xF) {
            case 0x0:
            case 0x1:
            case 0x2:
            case 0x3: vic_write(c.vic, address & 0x3F, value, t); return;
            case 0x4:
            case 0x5:
            case 0x6:
            case 0x7: sid_store(address, value, t); return;
            case 0xC: cia_write(c.cia1, address & 0xF, value, t); return;
            case 0xD: cia_write(c.cia2, address & 0xF, value, t); return;
            case 0xE:
            case 0xF:
                if (sid_at(m.sid, address) > 0) sid_store(address, value, t);
                return;
            default: return;
        }
    }

    [[gnu::always_inline]] std::uint8_t read(std::uint16_t address, std::int32_t cycle) {
        if ((address & 0xF000) == 0xD000) [[unlikely]]
            return io_read(address, start + cycle);
        return m.ram.bytes[address];
    }

    // A read whose byte is dropped matters only where it reaches a chip.
    [[gnu::always_inline]] void dummy_read(std::uint16_t address, std::int32_t cycle) {
        if ((address & 0xF000) == 0xD000) [[unlikely]]
            (void)io_read(address, start + cycle);
    }

    [[gnu::always_inline]] void write(std::uint16_t address, std::uint8_t value,
                                      std::int32_t cycle) {
        m.ram.bytes[address] = value;
        if ((address & 0xF000) == 0xD000) [[unlikely]]
            io_write(address, value, start + cycle);
    }
};

}  // namespace

void c64_calls_start(C64& c, VideoClock clock) {
    c = C64{};
    c64_set_clock(c, clock);
    const std::uint16_t latch = c64_startup_timer_latch(clock);
    cia_write(c.cia1, kCiaTimerALo, static_cast<std::uint8_t>(latch), 0);
    cia_write(c.cia1, kCiaTimerAHi, static_cast<std::uint8_t>(latch >> 8), 0);
    cia_write(c.cia1, kCiaIcr, kIcrSetClear | kIcrTimerA, 0);
    cia_write(c.cia1, kCiaControlA, kCiaStart | kCiaForceLoad, 0);
    // The start-up's last SID write, the volume.
    c.sid_bus = 0x0F;
}

std::int32_t c64_call(C64& c, Machine& m, std::uint16_t address, std::uint8_t a,
                      std::int32_t cycle_bound) {
    CpuRegisters& r = m.cpu;
    r.a = a;
    r.x = r.y = 0;
    r.pc = address;
    r.p = kFlagUnused;
    m.ram.bytes[0x01FF] = 0xFF;  // $FFFF: the final RTS adds one
    m.ram.bytes[0x01FE] = 0xFF;
    r.s = 0xFD;
    c.origin = c.now;
    CallBus bus{c, m};
    InstructionSet<NmosVariant, CallBus> cpu{bus};
    cpu.load(r);
    cpu.limit = cycle_bound;  // a JAM sets it to 0
    while (cpu.pc != 0 && cpu.total < cpu.limit) {
        bus.start = c.origin + cpu.total;
        cpu.step();
    }
    cpu.save(r);
    c.now = c.origin + cpu.total;
    return static_cast<std::int32_t>(cpu.total);
}

void c64_calls_wait_until(C64& c, std::int64_t t) {
    if (t > c.now) c.now = t;
}

}  // namespace zirpel::c64

#include "c64/machine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "cpu/instruction_set.h"
#include "cpu/nmos6510.h"
#include "cpu/variants.h"

namespace zirpel::c64 {

namespace {

bool loops_on_itself(std::uint8_t op) {
    return op == 0x4C || op == 0x6C || (op & 0x1F) == 0x10;
}

bool is_branch(std::uint8_t op) {
    return (op & 0x1F) == 0x10;
}

constexpr std::uint8_t kOpCli = 0x58, kOpSei = 0x78, kOpPlp = 0x28;

// $D418, the last of the SID's write-only registers; the paddles, OSC3 and
// ENV3 after it are read-only.
constexpr int kSidLastWriteOnly = 0x18;

// What the BASIC area reads (an RTS everywhere) and the character ROM (none).
constexpr std::array<std::uint8_t, 4096> filled_block(std::uint8_t value) {
    std::array<std::uint8_t, 4096> block{};
    for (std::uint8_t& b : block) b = value;
    return block;
}
constexpr std::array<std::uint8_t, 4096> kReturnBlock = filled_block(0x60);
constexpr std::array<std::uint8_t, 4096> kCharacterBlock = filled_block(0x00);

void update_map(C64& c) {
    const int cfg = ((c.port_data & c.port_dir) | ~c.port_dir) & 7;
    std::fill(std::begin(c.map), std::end(c.map), Block::Ram);
    if ((cfg & 3) == 3) c.map[0xA] = c.map[0xB] = Block::Basic;
    if (cfg & 2) c.map[0xE] = c.map[0xF] = Block::Kernal;
    if (cfg & 3) c.map[0xD] = (cfg & 4) ? Block::Io : Block::Chargen;
}

void update_interrupts(C64& c) {
    c.irq_due = std::min(cia_irq_time(c.cia1), vic_irq_time(c.vic));
    // The NMI input takes the edge: once CIA 2's line has gone low, the NMI
    // comes even if the line is released (its ICR read) before it is taken.
    if (c.cia2.irq_at == kNever) c.nmi_served = false;
    c.nmi_due = std::min(c.nmi_latched, c.nmi_served ? kNever : cia_irq_time(c.cia2));
}

std::uint8_t port_read(const C64& c, std::uint16_t address) {
    if (address == 0) return c.port_dir;
    // Inputs: bits 0-2 pulled up, bit 4 the cassette sense (no key pressed).
    return static_cast<std::uint8_t>((c.port_data & c.port_dir) | (~c.port_dir & 0x17));
}

// The machine as the processor's bus. Chip registers are accessed at the
// cycle within the instruction at which the 6510 accesses them, which the
// instruction set passes with each read and write.
struct Bus {
    // Every bus cycle: a dummy read of a chip register acts as on the chip
    // (an RTI run at $DD0C reads $DD0D and acknowledges CIA 2).
    static constexpr bool kEveryBusCycle = true;
    C64& c;
    Machine& m;
    std::int64_t start = 0;  // the cycle at which the instruction began
    // The cycles the VIC-II's bad lines have held the instruction off the
    // bus so far: its accesses from then on come that much later.
    std::int64_t stall = 0;
    // The next bad line's cycles without the bus, [steal_at, steal_end):
    // BA low from steal_at, reads possible again from steal_end. Both 0
    // until asked: the first access looks them up.
    std::int64_t steal_at = 0;
    std::int64_t steal_end = 0;
    // Where each 4 KiB block reads from; null for the I/O block.
    const std::uint8_t* blocks[16]{};

    Bus(C64& machine, Machine& memory) : c(machine), m(memory) { map_blocks(); }

    void map_blocks() {
        for (int b = 0; b < 16; ++b) {
            switch (c.map[b]) {
                case Block::Ram: blocks[b] = &m.ram.bytes[b << 12]; break;
                case Block::Basic: blocks[b] = kReturnBlock.data(); break;
                case Block::Kernal: blocks[b] = &kSystemRom[(b - 0xE) << 12]; break;
                case Block::Chargen: blocks[b] = kCharacterBlock.data(); break;
                case Block::Io: blocks[b] = nullptr; break;
            }
        }
    }

    [[gnu::noinline]] std::uint8_t io_read(std::uint16_t address, std::int64_t t) {
        const int offset = address & 0xFFF;
        switch (offset >> 8) {
            case 0x0:
            case 0x1:
            case 0x2:
            case 0x3: return vic_read(c.vic, address & 0x3F, t);
            case 0x4:
            case 0x5:
            case 0x6:
            case 0x7: {
                const int reg = address & kSidRegisterMask;
                if (m.sid.chip_on) {
                    return sid_bus_read_at(m.sid, t - c.origin, address, c.io[0x400 + reg]);
                }
                return reg <= kSidLastWriteOnly ? c.sid_bus : c.io[0x400 + reg];
            }
            case 0xC:
            case 0xD: {
                Cia& cia = (offset >> 8) == 0xC ? c.cia1 : c.cia2;
                if (&cia == &c.cia2 && (address & 0xF) == kCiaIcr && !c.nmi_served) {
                    cia_sync(cia, t);
                    const std::int64_t low = cia_irq_time(cia);
                    if (low <= t) c.nmi_latched = std::min(c.nmi_latched, low);
                }
                const std::uint8_t value = cia_read(cia, address & 0xF, t);
                update_interrupts(c);
                return value;
            }
            case 0xE:
            case 0xF:
                // The expansion pages, where a second or third SID may sit.
                if (sid_at(m.sid, address) > 0) {
                    const int reg = address & kSidRegisterMask;
                    if (m.sid.chip_on) return sid_bus_read_at(m.sid, t - c.origin, address, 0);
                    if (reg <= kSidLastWriteOnly) return c.sid_bus;
                }
                return c.io[offset];
            default: return c.io[offset];  // colour RAM and the open I/O pages
        }
    }

    // A SID register write, queued with its cycle and the SID it reaches.
    void sid_store(std::uint16_t address, std::uint8_t value, std::int64_t t, int sid) {
        const auto reg = static_cast<std::uint8_t>(address & kSidRegisterMask);
        c.sid_bus = value;
        c.sid_writes.push_back(SidWriteEvent{t, reg, value, static_cast<std::uint8_t>(sid)});
        if (m.sid.chip_on) queue_chip_write(sid, t - c.origin, reg, value);
    }

    void queue_chip_write(int sid, std::int64_t t, std::uint8_t reg, std::uint8_t value) {
        SidChip& chip = sid == 0 ? m.sid.chip : m.sid.extra[sid - 1].chip;
        chip_queue_write(chip, t, reg, value);
    }

    [[gnu::noinline]] void io_write(std::uint16_t address, std::uint8_t value, std::int64_t t) {
        const int offset = address & 0xFFF;
        switch (offset >> 8) {
            case 0x0:
            case 0x1:
            case 0x2:
            case 0x3:
                vic_write(c.vic, address & 0x3F, value, t);
                update_interrupts(c);
                forget_bad_line();
                return;
            case 0x4:
            case 0x5:
            case 0x6:
            case 0x7: {
                const int sid = sid_at(m.sid, address);
                if (sid == 0) c.io[0x400 + (address & kSidRegisterMask)] = value;
                sid_store(address, value, t, sid);
                return;
            }
            case 0xE:
            case 0xF:
                c.io[offset] = value;
                if (const int sid = sid_at(m.sid, address); sid > 0)
                    sid_store(address, value, t, sid);
                return;
            case 0xC:
            case 0xD:
                cia_write((offset >> 8) == 0xC ? c.cia1 : c.cia2, address & 0xF, value, t);
                update_interrupts(c);
                return;
            default: c.io[offset] = value; return;
        }
    }

    // The cycle at which the access of the instruction's cycle `cycle`
    // happens, after the cycles a bad line takes.
    [[gnu::always_inline]] std::int64_t bus_cycle(std::int32_t cycle, bool write) {
        const std::int64_t t = start + cycle + stall;
        if (t < steal_at) [[likely]]
            return t;
        return bad_line_cycle(t, write);
    }

    [[gnu::noinline]] std::int64_t bad_line_cycle(std::int64_t t, bool write) {
        if (t >= steal_end) {
            steal_at = vic_next_bad_line(c.vic, t);
            steal_end = steal_at == kNever ? kNever : steal_at + kBadLineBaCycles;
            if (t < steal_at) return t;
        }
        // BA is low: a write in its first three cycles still goes out, any
        // other access waits until the chip gives the bus back.
        if (write && t < steal_at + kBadLineWrites) return t;
        stall += steal_end - t;
        return steal_end;
    }

    // The bad line to come is looked up afresh at the next access.
    void forget_bad_line() { steal_at = steal_end = 0; }

    [[gnu::always_inline]] std::uint8_t read(std::uint16_t address, std::int32_t cycle) {
        const std::int64_t t = bus_cycle(cycle, false);
        const std::uint8_t* block = blocks[address >> 12];
        if (block != nullptr) [[likely]]
            return block[address & 0xFFF];
        return io_read(address, t);
    }

    // A read whose byte is dropped matters only where it reaches a chip.
    [[gnu::always_inline]] void dummy_read(std::uint16_t address, std::int32_t cycle) {
        const std::int64_t t = bus_cycle(cycle, false);
        if (blocks[address >> 12] == nullptr) [[unlikely]]
            (void)io_read(address, t);
    }

    // Cycles of reads without an address that matters (the player's idle
    // loop, run without memory) from cycle t on: the cycle after them.
    std::int64_t reads_end(std::int64_t t, std::int32_t n) {
        start = t;
        for (std::int32_t k = 0; k < n; ++k) (void)bus_cycle(k, false);
        const std::int64_t end = t + n + stall;
        stall = 0;
        return end;
    }

    [[gnu::always_inline]] void write(std::uint16_t address, std::uint8_t value,
                                      std::int32_t cycle) {
        const std::int64_t t = bus_cycle(cycle, true);
        if (c.map[address >> 12] == Block::Io) [[unlikely]] {
            io_write(address, value, t);
            return;
        }
        if (address <= 1) [[unlikely]] {
            write_port(address, value);
            return;
        }
        m.ram.bytes[address] = value;
    }

    // The processor port. RAM at $00/$01 holds what reading the port gives,
    // so that reads need no test.
    [[gnu::noinline]] void write_port(std::uint16_t address, std::uint8_t value) {
        if (address == 0) {
            c.port_dir = value;
        } else {
            c.port_data = value;
        }
        m.ram.bytes[0] = port_read(c, 0);
        m.ram.bytes[1] = port_read(c, 1);
        update_map(c);
        map_blocks();
    }
};

void push(Machine& m, std::uint8_t value) {
    m.ram.bytes[kStackPage + m.cpu.s] = value;
    m.cpu.s = static_cast<std::uint8_t>(m.cpu.s - 1);
}

}  // namespace

std::uint8_t c64_peek(const C64& c, const Machine& m, std::uint16_t address) {
    switch (c.map[address >> 12]) {
        case Block::Ram:
            if (address <= 1) return port_read(c, address);
            return m.ram.bytes[address];
        case Block::Basic: return 0x60;
        case Block::Kernal: return kSystemRom[address & 0x1FFF];
        case Block::Chargen: return 0;
        case Block::Io: return c.io[address & 0xFFF];
    }
    return 0;
}

void c64_set_clock(C64& c, VideoClock clock) {
    c.clock = clock;
    vic_set_clock(c.vic, clock);
    cia_set_clock(c.cia1, clock);
    cia_set_clock(c.cia2, clock);
}

void c64_start(C64& c, Machine& m, std::uint16_t init, std::uint8_t song, std::uint8_t port,
               VideoClock clock) {
    c = C64{};
    c64_set_clock(c, clock);
    // Room for the writes of many frames: the render thread does not allocate.
    c.sid_writes.reserve(8192);
    update_map(c);  // at power-on every port line is an input, pulled up: all ROMs in
    m.ram.bytes[0] = port_read(c, 0);
    m.ram.bytes[1] = port_read(c, 1);
    {
        Bus bus{c, m};
        InstructionSet<NmosVariant, Bus> cpu{bus};
        cpu.load(nmos_reset(bus));
        // The ROM's reset copies its start-up tables, waits for the raster
        // to tell the clock and, on PAL, for the raster flag of line $137,
        // some 6,000 instructions; the bound only guards against a ROM that
        // never gets there.
        for (int i = 0; i < 100000 && cpu.pc != kRomReady; ++i) {
            bus.start = cpu.total;
            cpu.step();
        }
        c.now = cpu.total;
        cpu.save(m.cpu);
        bus.write_port(1, port);
    }
    push(m, static_cast<std::uint8_t>((kRomAfterInit - 1) >> 8));
    push(m, static_cast<std::uint8_t>(kRomAfterInit - 1));
    m.cpu.pc = init;
    m.cpu.a = song;
    m.cpu.x = m.cpu.y = 0;
    m.cpu.p = kFlagUnused;
    c.origin = c.now;
    c.vic.origin = c.now - kInitFrameCycle;  // the beam at the frame's cycle 96 as init starts
    c.poll_i = false;
    c.busy = 0;
    // The reset's SID writes (the volume at 15) are in the registers when
    // init is entered.
    c64_flush_sid(c, m.sid, c.now);
    update_interrupts(c);
}

void c64_run(C64& c, Machine& m, std::int64_t until, bool stop_at_init_return) {
    Bus bus{c, m};
    // The processor's registers stay in the core for the whole run.
    InstructionSet<NmosVariant, Bus> cpu{bus};
    cpu.load(m.cpu);
    // The rounds of a loop on itself change nothing until an interrupt: go
    // on to the last of them before the interrupt is taken, or before
    // `until`.
    auto idle_until_woken = [&](std::int64_t end, std::int64_t round) {
        std::int64_t wake = c.nmi_due;
        if (!c.poll_i) wake = std::min(wake, c.irq_due);
        const std::int64_t target = wake == kNever ? until : std::min(wake + c.poll_lead, until);
        // A bad line on the way holds the loop off the bus: its rounds are
        // skipped only up to the last one that ends before BA goes low, and
        // those after are run.
        if (target <= end) return end;
        const std::int64_t skipped = end + (target - end + round - 1) / round * round;
        const std::int64_t bad = vic_next_bad_line(c.vic, end);
        if (skipped > bad) return end + (bad - end) / round * round;
        return skipped;
    };
    auto interrupt = [&](std::uint16_t vector) {
        bus.start = c.now;
        const std::int64_t before = cpu.total;
        cpu.interrupt(vector);
        c.now += cpu.total - before + bus.stall;
        c.busy += cpu.total - before;
        bus.stall = 0;
        c.poll_i = true;
        c.poll_lead = 2;
    };
    while (c.now < until) {
        if (c.jammed) {
            c.now = until;  // a jammed 6510 takes no interrupt: only a reset frees it
            break;
        }
        if (c.nmi_due <= c.now - c.poll_lead) {
            if (c.nmi_latched != kNever) {
                c.nmi_latched = kNever;
            } else {
                c.nmi_served = true;
            }
            cia_sync(c.cia2, c.now);  // the line's state, low, in the chip's record
            update_interrupts(c);
            interrupt(kNmiVector);
            continue;
        }
        if (!c.poll_i && c.irq_due <= c.now - c.poll_lead) {
            interrupt(kIrqVector);
            continue;
        }
        const std::uint16_t pc0 = cpu.pc;
        if (c.init_returned != kNever && (pc0 == kRomAfterInit || pc0 == kRomIdle)) [[unlikely]] {
            // The player's loop after init, CLI then JMP to itself, is run
            // here rather than from memory: a tune that banks the system ROM
            // out still returns into it.
            c.poll_i = (cpu.rest & kFlagInterrupt) != 0;
            c.poll_lead = 2;
            if (pc0 == kRomAfterInit) {
                cpu.rest &= static_cast<std::uint8_t>(~kFlagInterrupt);
                cpu.pc = kRomIdle;
                c.now = bus.reads_end(c.now, 2);
            } else {
                c.now = idle_until_woken(bus.reads_end(c.now, 3), 3);
            }
            continue;
        }
        const std::uint8_t i0 = cpu.rest & kFlagInterrupt;
        bus.start = c.now;
        const std::int64_t before = cpu.total;
        cpu.step();
        const std::int64_t cycles = cpu.total - before + bus.stall;
        const std::int64_t own_cycles = cpu.total - before;  // without a bad line's
        bus.stall = 0;
        std::int64_t end = c.now + cycles;
        const std::uint8_t i1 = cpu.rest & kFlagInterrupt;
        c.poll_i = i1 != 0;
        // A taken branch within its page polls the interrupt lines where the
        // untaken one does, at its second cycle, and not again: a line that
        // goes low in its last two cycles waits for the next instruction.
        c.poll_lead = own_cycles == 3 && is_branch(c64_peek(c, m, pc0)) ? 3 : 2;
        if (i0 != i1) [[unlikely]] {
            // The interrupt poll falls before the last cycle: after CLI, SEI
            // and PLP it still sees the I flag as it was.
            const std::uint8_t op = c64_peek(c, m, pc0);
            if (op == kOpCli || op == kOpSei || op == kOpPlp) c.poll_i = i0 != 0;
        }
        if (cpu.pc == pc0) [[unlikely]] {
            if (cpu.jammed) {
                c.jammed = true;
            } else if (loops_on_itself(c64_peek(c, m, pc0))) {
                end = idle_until_woken(end, own_cycles);
                c.now = end;
                continue;
            }
        }
        c.busy += own_cycles;  // the processor's own: a bad line's cycles are the VIC-II's
        c.now = end;
        if (cpu.pc == kRomAfterInit && c.init_returned == kNever) [[unlikely]] {
            c.init_returned = c.now;
            if (stop_at_init_return) break;
        }
    }
    cpu.save(m.cpu);
}

void c64_flush_sid(C64& c, SidDoor& door, std::int64_t t) {
    std::size_t k = 0;
    while (k < c.sid_writes.size() && c.sid_writes[k].t < t) {
        const SidWriteEvent& w = c.sid_writes[k];
        if (w.sid == 0) {
            sid_write(door, w.reg, w.value);
        } else {
            sid_write_register(door.extra[w.sid - 1].regs, w.reg, w.value);
        }
        ++k;
    }
    c.sid_writes.erase(c.sid_writes.begin(), c.sid_writes.begin() + static_cast<std::ptrdiff_t>(k));
}

std::int64_t c64_sample_cycle(const C64& c, std::int64_t s) {
    return (s * clock_hz(c.clock) + kSampleRate - 1) / kSampleRate;
}

namespace {

// Renders n samples at out and adds the volume register's part to them.
// `may_settle`: the stage may be found settled here. That is asked only where
// a run of samples starts whatever blocks the caller fills (a write's sample,
// a multiple of kBlockSamples), so that the samples do not depend on them.
void render(const SidRegisterFile& regs, Synth& synth, double& volume_in, double& volume_out,
            MuteMask muted, std::int16_t* out, std::uint32_t n, bool may_settle) {
    if (n == 0) return;
    synth_fill(synth, regs, muted, out, n);
    const double level = (regs.mode_vol & kModeVolumeMask) * kVolumeStepLevel;
    // Settled, the stage adds nothing once rounded.
    if (may_settle && level == volume_in && std::abs(volume_out) < 0.5) {
        volume_out = 0.0;
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        volume_out = kVolumeBlockPole * (volume_out + level - volume_in);
        volume_in = level;
        const double mixed = out[i] + std::nearbyint(volume_out);
        out[i] = static_cast<std::int16_t>(std::clamp(mixed, -32768.0, 32767.0));
    }
}

bool same_registers(const SidRegisterFile& a, const SidRegisterFile& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

namespace {

// One SID's n samples on the synthesiser from sample c.samples on, each of
// its writes queued before end_cycle taking effect from its own sample on
// (the others' left in the queue for theirs).
void render_sid(C64& c, int sid, SidRegisterFile& regs, Synth& synth, double& volume_in,
                double& volume_out, MuteMask muted, std::int16_t* out, std::uint32_t n,
                std::int64_t end_cycle) {
    // Samples [from, to) of this fill, cut at the multiples of kBlockSamples.
    auto render_span = [&](std::uint32_t from, std::uint32_t to, bool after_write) {
        while (from < to) {
            const std::int64_t at = c.samples + from;
            const std::int64_t block_end = (at / kBlockSamples + 1) * kBlockSamples;
            const auto upto =
                static_cast<std::uint32_t>(std::min<std::int64_t>(to, block_end - c.samples));
            render(regs, synth, volume_in, volume_out, muted, out + from, upto - from,
                   after_write || at % kBlockSamples == 0);
            after_write = false;
            from = upto;
        }
    };
    std::uint32_t done = 0;
    bool after_write = false;  // `done` is the sample of a write
    for (std::size_t k = 0; k < c.sid_writes.size() && c.sid_writes[k].t < end_cycle; ++k) {
        const SidWriteEvent& w = c.sid_writes[k];
        if (w.sid != sid) continue;
        // A write that leaves the registers as they are needs no new block.
        SidRegisterFile probe = regs;
        sid_write_register(probe, w.reg, w.value);
        if (same_registers(probe, regs)) continue;
        const std::int64_t at = std::max<std::int64_t>(w.t - c.origin, 0);
        const std::int64_t sample = at * kSampleRate / clock_hz(c.clock) - c.samples;
        if (sample > done) {
            const auto upto = static_cast<std::uint32_t>(std::min<std::int64_t>(sample, n));
            render_span(done, upto, after_write);
            done = upto;
        }
        regs = probe;
        after_write = true;
    }
    if (done < n) render_span(done, n, after_write);
}

}  // namespace

std::int32_t c64_fill(C64& c, Machine& m, Synth& synth, MuteMask muted, std::int16_t* out,
                      std::uint32_t n) {
    return c64_fill_sids(c, m, synth, nullptr, muted, out, nullptr, n);
}

std::int32_t c64_fill_sids(C64& c, Machine& m, Synth& synth, Synth* extra_synths, MuteMask muted,
                           std::int16_t* out, std::int16_t* const* extra_out, std::uint32_t n) {
    const std::int64_t busy0 = c.busy;
    const std::int64_t end_sample = c.samples + n;
    const std::int64_t end_cycle = c.origin + c64_sample_cycle(c, end_sample);
    c64_run(c, m, end_cycle);
    const int extras = extra_out == nullptr ? 0 : m.sid.extra_count;
    if (m.sid.chip_on) {
        // The chips have had each write queued with its cycle; the register
        // files follow.
        c64_flush_sid(c, m.sid, end_cycle);
        chip_fill(m.sid.chip, muted, out, n);
        for (int k = 0; k < extras; ++k) chip_fill(m.sid.extra[k].chip, muted, extra_out[k], n);
        c.samples = end_sample;
        return static_cast<std::int32_t>(c.busy - busy0);
    }
    for (int k = 0; k < extras; ++k) {
        render_sid(c, k + 1, m.sid.extra[k].regs, extra_synths[k], c.extra_volume[k].in,
                   c.extra_volume[k].out, muted, extra_out[k], n, end_cycle);
    }
    render_sid(c, 0, m.sid.regs, synth, c.volume_in, c.volume_out, muted, out, n, end_cycle);
    // Every write of the fill is in its SID's registers now (an extra SID's
    // that nobody renders among them).
    std::size_t k = 0;
    while (k < c.sid_writes.size() && c.sid_writes[k].t < end_cycle) {
        const SidWriteEvent& w = c.sid_writes[k];
        if (w.sid > extras) sid_write_register(m.sid.extra[w.sid - 1].regs, w.reg, w.value);
        ++k;
    }
    c.sid_writes.erase(c.sid_writes.begin(), c.sid_writes.begin() + static_cast<std::ptrdiff_t>(k));
    c.samples = end_sample;
    return static_cast<std::int32_t>(c.busy - busy0);
}

}  // namespace zirpel::c64

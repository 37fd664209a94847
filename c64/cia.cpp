#include "c64/cia.h"

namespace zirpel::c64 {

namespace {

bool counts_cycles_a(const CiaTimer& t) {
    return (t.control & (kCiaStart | kCiaInModeA)) == kCiaStart;
}

bool counts_cycles_b(const CiaTimer& t) {
    return (t.control & (kCiaStart | kCiaInModeB)) == kCiaStart;
}

bool counts_underflows_b(const CiaTimer& t) {
    return (t.control & kCiaStart) != 0 && (t.control & 0x40) != 0;
}

// The underflows of a timer within a stretch of time: the first at `first`,
// then every `period` cycles, `count` in all.
struct Underflows {
    std::int64_t first = kNever;
    std::int64_t count = 0;
    std::int64_t period = 0;
};

// Counts a cycle-counting timer forward to cycle t.
Underflows run_cycles(CiaTimer& timer, std::int64_t t) {
    Underflows u;
    if (t <= timer.at) return u;
    const std::int64_t first = timer.at + timer.counter + 1;
    if (first > t) {
        timer.counter = static_cast<std::uint16_t>(timer.counter - (t - timer.at));
        timer.at = t;
        return u;
    }
    u.first = first;
    u.count = 1;
    timer.counter = timer.latch;
    timer.at = first;
    if (timer.control & kCiaOneShot) {
        timer.control &= static_cast<std::uint8_t>(~kCiaStart);
        return u;
    }
    u.period = std::int64_t{timer.latch} + 1;
    const std::int64_t more = (t - first) / u.period;
    u.count += more;
    timer.at = first + more * u.period;
    // The rest of the stretch, shorter than one period, counts down.
    timer.counter = static_cast<std::uint16_t>(timer.latch - (t - timer.at));
    timer.at = t;
    return u;
}

// Counts timer B by `a`, timer A's underflows.
Underflows run_on_underflows(CiaTimer& timer, const Underflows& a) {
    Underflows u;
    if (a.count == 0) return u;
    if (a.count <= timer.counter) {
        timer.counter = static_cast<std::uint16_t>(timer.counter - a.count);
        return u;
    }
    u.first = a.first + timer.counter * a.period;
    u.count = 1;
    std::int64_t rest = a.count - timer.counter - 1;
    timer.counter = timer.latch;
    if (timer.control & kCiaOneShot) {
        timer.control &= static_cast<std::uint8_t>(~kCiaStart);
        return u;
    }
    const std::int64_t period = std::int64_t{timer.latch} + 1;
    u.count += rest / period;
    rest %= period;
    timer.counter = static_cast<std::uint16_t>(timer.latch - rest);
    return u;
}

void raise(Cia& cia, int which, std::int64_t when) {
    const auto bit = static_cast<std::uint8_t>(1 << which);
    if (cia.flags & bit) return;
    cia.flags |= bit;
    cia.flag_time[which] = when;
    if ((cia.mask & bit) && cia.irq_at == kNever) cia.irq_at = when + 1;
}

std::uint8_t port_value(std::uint8_t data, std::uint8_t direction) {
    // Inputs float high: no key, joystick or serial line pulls them down.
    return static_cast<std::uint8_t>((data & direction) | ~direction);
}

void write_control(CiaTimer& timer, std::uint8_t value, std::int64_t t) {
    const std::uint8_t old = timer.control;
    timer.control = static_cast<std::uint8_t>(value & ~kCiaForceLoad);
    if (value & kCiaForceLoad) {
        timer.counter = timer.latch;
        timer.at = t + 1;
    } else if ((old ^ timer.control) & (kCiaStart | kCiaInModeB)) {
        timer.at = t + 1;
    }
}

std::int64_t mains_cycles(const Cia& cia, std::int64_t t) {
    return t * cia.mains_hz / cia.clock_hz;
}

std::int64_t tod_now(const Cia& cia, std::int64_t t) {
    const CiaTod& tod = cia.tod;
    if (!tod.running) return tod.tenths;
    const std::int64_t per_tenth = (cia.a.control & kCiaTod50Hz) ? 5 : 6;
    return tod.tenths + (mains_cycles(cia, t) - tod.since) / per_tenth;
}

std::uint8_t bcd(std::int64_t v) {
    return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10));
}

std::int64_t from_bcd(std::uint8_t v) {
    return (v >> 4) * 10 + (v & 0x0F);
}

// One of the four registers of a time in tenths: hours 1-12 with the PM
// flag in bit 7.
std::uint8_t tod_field(std::int64_t tenths, int reg) {
    const std::int64_t seconds = tenths / 10;
    switch (reg) {
        case kCiaTodTenths: return static_cast<std::uint8_t>(tenths % 10);
        case kCiaTodSeconds: return bcd(seconds % 60);
        case kCiaTodMinutes: return bcd(seconds / 60 % 60);
        default: {
            const std::int64_t h24 = seconds / 3600 % 24;
            const std::int64_t h12 = h24 % 12 == 0 ? 12 : h24 % 12;
            return static_cast<std::uint8_t>(bcd(h12) | (h24 >= 12 ? 0x80 : 0));
        }
    }
}

std::uint8_t tod_read(Cia& cia, int reg, std::int64_t t) {
    CiaTod& tod = cia.tod;
    if (reg == kCiaTodHours && !tod.latched) {
        tod.latched = true;
        tod.latch = tod_now(cia, t);
    }
    const std::int64_t value = tod.latched ? tod.latch : tod_now(cia, t);
    if (reg == kCiaTodTenths) tod.latched = false;
    return tod_field(value, reg);
}

void tod_write(Cia& cia, int reg, std::uint8_t value, std::int64_t t) {
    if (cia.b.control & kCiaTodAlarm) return;  // the alarm raises no interrupt here
    CiaTod& tod = cia.tod;
    std::int64_t fields[4];
    const std::int64_t now = tod_now(cia, t);
    for (int r = 0; r < 4; ++r) fields[r] = tod_field(now, kCiaTodTenths + r);
    fields[reg - kCiaTodTenths] = value;
    const std::int64_t h12 = from_bcd(static_cast<std::uint8_t>(fields[3] & 0x1F)) % 12;
    const std::int64_t h24 = h12 + ((fields[3] & 0x80) ? 12 : 0);
    tod.tenths = (fields[0] & 0x0F) +
                 10 * (from_bcd(static_cast<std::uint8_t>(fields[1])) +
                       60 * (from_bcd(static_cast<std::uint8_t>(fields[2])) + 60 * h24));
    // Writing the hours stops the clock; writing the tenths starts it.
    if (reg == kCiaTodHours) tod.running = false;
    if (reg == kCiaTodTenths) tod.running = true;
    tod.since = mains_cycles(cia, t);
}

}  // namespace

void cia_sync(Cia& cia, std::int64_t t) {
    if (t <= cia.synced) return;
    Underflows a;
    if (counts_cycles_a(cia.a)) a = run_cycles(cia.a, t);
    if (a.count > 0) raise(cia, 0, a.first);
    Underflows b;
    if (counts_cycles_b(cia.b)) {
        b = run_cycles(cia.b, t);
    } else if (counts_underflows_b(cia.b)) {
        b = run_on_underflows(cia.b, a);
    }
    if (b.count > 0) raise(cia, 1, b.first);
    cia.synced = t;
}

std::uint8_t cia_read(Cia& cia, int reg, std::int64_t t) {
    cia_sync(cia, t);
    switch (reg) {
        case kCiaPortA: return port_value(cia.regs[kCiaPortA], cia.regs[kCiaDirA]);
        case kCiaPortB: return port_value(cia.regs[kCiaPortB], cia.regs[kCiaDirB]);
        case kCiaTimerALo: return static_cast<std::uint8_t>(cia.a.counter);
        case kCiaTimerAHi: return static_cast<std::uint8_t>(cia.a.counter >> 8);
        case kCiaTimerBLo: return static_cast<std::uint8_t>(cia.b.counter);
        case kCiaTimerBHi: return static_cast<std::uint8_t>(cia.b.counter >> 8);
        case kCiaIcr: {
            std::uint8_t value = cia.flags;
            if (cia.flags & cia.mask) value |= kIcrAny;
            cia.flags = 0;
            cia.flag_time[0] = cia.flag_time[1] = kNever;
            cia.irq_at = kNever;
            return value;
        }
        case kCiaTodTenths:
        case kCiaTodSeconds:
        case kCiaTodMinutes:
        case kCiaTodHours: return tod_read(cia, reg, t);
        case kCiaControlA: return cia.a.control;
        case kCiaControlB: return cia.b.control;
        default: return cia.regs[reg & 0xF];
    }
}

void cia_write(Cia& cia, int reg, std::uint8_t value, std::int64_t t) {
    cia_sync(cia, t);
    switch (reg) {
        case kCiaTimerALo:
        case kCiaTimerBLo: {
            CiaTimer& timer = reg == kCiaTimerALo ? cia.a : cia.b;
            timer.latch = static_cast<std::uint16_t>((timer.latch & 0xFF00) | value);
            return;
        }
        case kCiaTimerAHi:
        case kCiaTimerBHi: {
            CiaTimer& timer = reg == kCiaTimerAHi ? cia.a : cia.b;
            timer.latch = static_cast<std::uint16_t>((timer.latch & 0x00FF) | (value << 8));
            // A stopped timer takes the new latch value at once.
            if ((timer.control & kCiaStart) == 0) timer.counter = timer.latch;
            return;
        }
        case kCiaIcr:
            if (value & kIcrSetClear) {
                cia.mask |= value & 0x1F;
            } else {
                cia.mask &= static_cast<std::uint8_t>(~value);
            }
            if ((cia.flags & cia.mask) && cia.irq_at == kNever) cia.irq_at = t + 1;
            return;
        case kCiaTodTenths:
        case kCiaTodSeconds:
        case kCiaTodMinutes:
        case kCiaTodHours: tod_write(cia, reg, value, t); return;
        case kCiaControlA:
            if ((value ^ cia.a.control) & kCiaTod50Hz) {
                // The divider changes: the time so far is kept.
                cia.tod.tenths = tod_now(cia, t);
                cia.tod.since = mains_cycles(cia, t);
            }
            write_control(cia.a, value, t);
            return;
        case kCiaControlB: write_control(cia.b, value, t); return;
        default: cia.regs[reg & 0xF] = value; return;
    }
}

std::int64_t cia_irq_time(const Cia& cia) {
    if (cia.irq_at != kNever) return cia.irq_at;
    std::int64_t due = kNever;
    const bool a_runs = counts_cycles_a(cia.a);
    const std::int64_t a_next = a_runs ? cia.a.at + cia.a.counter + 1 : kNever;
    if ((cia.mask & kIcrTimerA) && a_runs) due = a_next + 1;
    if (cia.mask & kIcrTimerB) {
        std::int64_t b_next = kNever;
        if (counts_cycles_b(cia.b)) {
            b_next = cia.b.at + cia.b.counter + 1;
        } else if (counts_underflows_b(cia.b) && a_runs) {
            if (cia.b.counter == 0) {
                b_next = a_next;
            } else if ((cia.a.control & kCiaOneShot) == 0) {
                b_next = a_next + std::int64_t{cia.b.counter} * (std::int64_t{cia.a.latch} + 1);
            }
        }
        if (b_next != kNever && b_next + 1 < due) due = b_next + 1;
    }
    return due;
}

void cia_set_clock(Cia& cia, VideoClock clock) {
    cia.clock_hz = clock_hz(clock);
    cia.mains_hz = mains_hz(clock);
}

}  // namespace zirpel::c64

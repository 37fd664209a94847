// The 6526 CIA's two interval timers and its interrupt control register,
// with the ports, serial and time-of-day registers kept as plain latches.
//
// Theory of operation. Each timer is a 16-bit down-counter with a 16-bit
// latch. While it runs it counts once per cycle (timer B may count timer A's
// underflows instead); from the value 0 the next count is an underflow: the
// counter is reloaded from the latch, the timer's interrupt flag is set and,
// in one-shot mode, the timer stops. A latch value L thus gives one underflow
// every L + 1 cycles. Starting a timer (or force-loading it) takes effect on
// the next cycle; the first count follows one cycle later. The chip pulls its
// interrupt line one cycle after a flag that is enabled in the mask is set,
// and releases it when the interrupt control register is read, which also
// clears every flag.
//
// The model is lazy: the timers are brought forward to a given cycle only
// when a register is accessed or an interrupt is due, so a running timer
// costs nothing between accesses.
//
// Usage:
//   Cia cia{};                             // power-on state: timers stopped, latches $FFFF
//   cia_write(cia, 0x0E, 0x11, now);       // start timer A with a force load
//   std::int64_t t = cia_irq_time(cia);    // when the interrupt line goes low (kNever: not)
//   std::uint8_t icr = cia_read(cia, 0x0D, now);  // acknowledge
#pragma once

#include <cstdint>
#include <limits>

#include "engine/clock.h"

namespace zirpel::c64 {

inline constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

// Register numbers within the 16-byte window.
inline constexpr int kCiaPortA = 0x0;
inline constexpr int kCiaPortB = 0x1;
inline constexpr int kCiaDirA = 0x2;
inline constexpr int kCiaDirB = 0x3;
inline constexpr int kCiaTimerALo = 0x4;
inline constexpr int kCiaTimerAHi = 0x5;
inline constexpr int kCiaTimerBLo = 0x6;
inline constexpr int kCiaTimerBHi = 0x7;
inline constexpr int kCiaTodTenths = 0x8;
inline constexpr int kCiaTodSeconds = 0x9;
inline constexpr int kCiaTodMinutes = 0xA;
inline constexpr int kCiaTodHours = 0xB;
inline constexpr int kCiaIcr = 0xD;
inline constexpr int kCiaControlA = 0xE;
inline constexpr int kCiaControlB = 0xF;

// Control register bits.
inline constexpr std::uint8_t kCiaStart = 0x01;
inline constexpr std::uint8_t kCiaOneShot = 0x08;
inline constexpr std::uint8_t kCiaForceLoad = 0x10;  // a strobe: never stored
inline constexpr std::uint8_t kCiaInModeA = 0x20;    // timer A counts CNT edges
inline constexpr std::uint8_t kCiaInModeB = 0x60;    // timer B: 00 cycles, 01 CNT, 1x A underflows
inline constexpr std::uint8_t kCiaTod50Hz = 0x80;    // control A: the TOD input is 50 Hz
inline constexpr std::uint8_t kCiaTodAlarm = 0x80;   // control B: TOD writes set the alarm

// The time-of-day clock counts tenths of a second from the mains frequency,
// 50 Hz on a PAL machine: a tenth every 5 cycles of it, or every 6 when the
// chip is set for 60 Hz.
inline constexpr std::int64_t kMainsHz = 50;

// Interrupt control register bits.
inline constexpr std::uint8_t kIcrTimerA = 0x01;
inline constexpr std::uint8_t kIcrTimerB = 0x02;
inline constexpr std::uint8_t kIcrSetClear = 0x80;  // write: set (1) or clear (0) the mask bits
inline constexpr std::uint8_t kIcrAny = 0x80;       // read: an enabled flag is set

struct CiaTimer {
    std::uint16_t latch = 0xFFFF;
    std::uint16_t counter = 0xFFFF;  // the value at cycle `at`
    std::uint8_t control = 0;        // the control register without the force-load strobe
    std::int64_t at = 0;             // counting (if running) goes on from here
};

struct CiaTod {
    std::int64_t tenths = 0;  // the time in tenths of a second since 0:00:00.0
    std::int64_t since = 0;   // ... at this mains cycle (when running)
    bool running = true;
    bool latched = false;  // reading the hours holds the time until tenths are read
    std::int64_t latch = 0;
};

struct Cia {
    CiaTimer a, b;
    CiaTod tod;
    std::uint8_t regs[16]{};  // last values written (ports, directions, TOD, serial)
    std::uint8_t flags = 0;   // interrupt flags, bits 0-4
    std::uint8_t mask = 0;    // interrupt enable mask, bits 0-4
    std::int64_t flag_time[2] = {kNever, kNever};  // when the timer A and B flags were set
    std::int64_t irq_at = kNever;                  // the interrupt line is low from this cycle on
    std::int64_t synced = 0;                       // the timers are brought forward to this cycle
    // The machine's clock and its land's mains, which the time of day
    // counts: 985,248 Hz and 50 Hz on a PAL machine, 1,022,727 Hz and 60 Hz
    // on an NTSC one (cia_set_clock()). The timers count cycles, whatever
    // the clock.
    std::int64_t clock_hz = kPalClockHz;
    std::int64_t mains_hz = kMainsHz;
};

void cia_set_clock(Cia& cia, VideoClock clock);

// Brings the timers forward to cycle t (t at or after the last sync).
void cia_sync(Cia& cia, std::int64_t t);

std::uint8_t cia_read(Cia& cia, int reg, std::int64_t t);
void cia_write(Cia& cia, int reg, std::uint8_t value, std::int64_t t);

// The cycle from which the interrupt line is low as the chip stands: at or
// before the last sync when it is low already, kNever when no enabled timer
// will underflow.
std::int64_t cia_irq_time(const Cia& cia);

// The PAL machine's clock rate, for the TOD's mains input.
inline constexpr std::int64_t kCiaClockHz = kPalClockHz;

}  // namespace zirpel::c64

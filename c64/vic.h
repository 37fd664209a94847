// The VIC-II of a PAL or an NTSC C64 as far as a music routine sees it: the
// raster counter, its compare interrupt, and the cycles its bad lines take
// from the processor. Nothing is drawn.
//
// Theory of operation. The beam of a PAL chip (6569) runs 312 lines of 63
// cycles, 19,656 cycles a frame; that of an NTSC chip (6567R8) 263 lines of
// 65 cycles, 17,095 a frame (vic_set_clock()). The raster counter ($D012,
// bit 8 in $D011 bit 7) gives the line.
// When the counter reaches the line written into the compare register (the
// same two places), the raster flag in $D019 is set: at the first cycle of
// the line, for line 0 one cycle later. The chip's interrupt line is low
// while a flag is set whose bit is enabled in $D01A; writing a 1 to a flag
// bit in $D019 clears it. The other registers keep what was last written.
//
// Usage:
//   Vic vic{};                       // the frame starts at cycle 0
//   vic_write(vic, 0x1A, 0x01, now); // enable the raster interrupt
//   std::int64_t t = vic_irq_time(vic);
#pragma once

#include <cstdint>

#include "c64/cia.h"

namespace zirpel::c64 {

// The PAL chip's beam, which a Vic has until told otherwise.
inline constexpr std::int64_t kCyclesPerLine = 63;
inline constexpr std::int64_t kLinesPerFrame = 312;
inline constexpr std::int64_t kCyclesPerFrame = kCyclesPerLine * kLinesPerFrame;  // 19656

inline constexpr int kVicControl1 = 0x11;
inline constexpr int kVicRaster = 0x12;
inline constexpr int kVicIrqFlags = 0x19;
inline constexpr int kVicIrqEnable = 0x1A;
inline constexpr std::uint8_t kVicRasterIrq = 0x01;

struct Vic {
    std::uint8_t regs[64]{};                    // last values written
    std::uint16_t compare = 0;                  // the raster compare line
    std::uint8_t flags = 0;                     // $D019 bits 0-3
    std::uint8_t enable = 0;                    // $D01A bits 0-3
    std::int64_t origin = 0;                    // a cycle at which line 0 begins
    std::int64_t synced = 0;                    // flags are brought forward to this cycle
    std::int64_t irq_at = kNever;               // the interrupt line is low from here on
    std::int64_t line_cycles = kCyclesPerLine;  // the beam: cycles a line
    std::int64_t lines = kLinesPerFrame;        // and lines a frame
};

// The beam of the clock's chip: 312 lines of 63 cycles (PAL) or 263 of 65
// (NTSC).
void vic_set_clock(Vic& vic, VideoClock clock);

// The cycles of one frame of the beam.
inline std::int64_t vic_frame_cycles(const Vic& vic) {
    return vic.line_cycles * vic.lines;
}

// The line and the cycle within it at cycle t.
std::int64_t vic_line(const Vic& vic, std::int64_t t);

// The first raster compare match strictly after cycle t, kNever if the
// compare line does not exist.
std::int64_t vic_next_match(const Vic& vic, std::int64_t t);

// The first cycle of the line in which BA goes low, cycle 12, of the first
// bad line whose stolen cycles do not all lie before cycle t; kNever while
// the display is off. The processor may read again from this + 43.
std::int64_t vic_next_bad_line(const Vic& vic, std::int64_t t);
inline constexpr std::int64_t kBadLineBaCycles = 43;  // cycles 12 to 54 of the line
inline constexpr std::int64_t kBadLineWrites = 3;     // cycles 12 to 14 still take writes

void vic_sync(Vic& vic, std::int64_t t);
std::uint8_t vic_read(Vic& vic, int reg, std::int64_t t);
void vic_write(Vic& vic, int reg, std::uint8_t value, std::int64_t t);
std::int64_t vic_irq_time(const Vic& vic);

}  // namespace zirpel::c64

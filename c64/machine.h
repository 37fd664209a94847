// A PAL or NTSC C64 for tunes that need the whole machine: the accurate NMOS
// 6510 running continuously at the machine's clock (985,248 Hz or
// 1,022,727 Hz) with its IRQ and NMI, CIA 1 (IRQ) and
// CIA 2 (NMI), the VIC-II's raster interrupt, the processor port banking the
// ROMs and I/O in and out, and Zirpel's own system ROM (c64/system-rom.asm).
//
// The RAM, the processor's registers and the SID door are the engine's
// Machine; this record holds the rest. Register writes to the SID are not
// passed on at once but queued with their cycle, so that the sound can take
// them where they happen: c64_fill() renders up to each write's sample,
// applies it, and goes on; c64_flush_sid() applies them without rendering.
//
// Usage:
//   Machine m{};  C64 c{};
//   ... the tune's bytes into m.ram ...
//   c64_start(c, m, init, song, port);   // reset, then init entered at kInitFrameCycle
//   c64_fill(c, m, synth, 0, out, 882);  // run the machine 20 ms, rendering as it goes
//
// Time: `origin` is the cycle at which init was entered, kInitFrameCycle
// cycles into a frame of the beam, the start of the player's frame 0 and of
// sample 0; cycle origin + t belongs to sample
// floor(t * 44100 / clock), the clock's rate in Hz.
#pragma once

#include <cstdint>
#include <vector>

#include "c64/cia.h"
#include "c64/vic.h"
#include "cpu/memory.h"
#include "engine/clock.h"
#include "sid/synth.h"

namespace zirpel::c64 {

// Entry points of the system ROM that the player uses.
inline constexpr std::uint16_t kRomReady = 0xFCE5;      // the reset ends in a loop here
inline constexpr std::uint16_t kRomAfterInit = 0xFCE8;  // init's return address + 1
inline constexpr std::uint16_t kRomIdle = 0xFCE9;       // the loop after init

// The cycle of the VIC-II's frame at which init is entered: 96, line 1 at
// cycle 33 on PAL (line 1 at cycle 31 on NTSC). On a C64 a loaded program
// starts wherever the start-up and the loader left the beam, so there is no
// one right value; this one is fitted to the reference register dumps
// (../shared/sidref) of the 37 complete tunes on the machine, whose lines,
// like the player's dump, are the registers at each frame's line 0. Over 84 to 104
// cycles 33 of them agree in at least 99 % of their frames, against 32 when
// init starts at the frame's first cycle: Lemmings end screen 0.848 -> 0.993
// (0.998 at 84, 90, 94 and 100), I Ball 0.947 -> 0.971 (0.955 at 84 and 88,
// 0.970 at 90 and 92), Hard Rock 0.994 -> 1.000 (only at 96 and 98; 0.993 to
// 0.996 elsewhere), Digidag 1.000 -> 0.9987 and Atari Bacardis 0.9967 ->
// 0.9973 over the whole range.
inline constexpr std::int64_t kInitFrameCycle = 96;

// The processor port's usual setting: BASIC, KERNAL and I/O banked in.
inline constexpr std::uint8_t kPortAllRoms = 0x37;

// What a 4 KiB block of the address space reads from.
enum class Block : std::uint8_t { Ram, Basic, Kernal, Io, Chargen };

struct SidWriteEvent {
    std::int64_t t;  // the cycle of the write
    std::uint8_t reg;
    std::uint8_t value;
    std::uint8_t sid = 0;  // which SID: 0 the first, 1 and 2 the door's extra ones
};

// The DC-blocking stage through which a SID's volume step is heard.
struct VolumeStage {
    double in = 0.0;   // the volume step as the stage last saw it
    double out = 0.0;  // the stage's output
};

struct C64 {
    VideoClock clock = VideoClock::Pal;  // the VIC-II's beam and the chips' rate follow it
    Cia cia1, cia2;
    Vic vic;
    std::uint8_t port_dir = 0;   // $00
    std::uint8_t port_data = 0;  // $01
    Block map[16]{};             // the banking the port selects
    std::uint8_t io[0x1000]{};   // last bytes written to $D000-$DFFF
    // The last byte written to any SID register: the SID's registers $00-$18
    // are write-only, and a read of one gives the byte its data bus last
    // held, the last one written to the chip.
    std::uint8_t sid_bus = 0;
    std::int64_t now = 0;           // the cycle at which the next instruction starts
    std::int64_t origin = 0;        // the cycle at which init was entered: time 0 of the run
    std::int64_t busy = 0;          // the 6510's cycles outside idle loops, interrupts included,
                                    // not those a bad line holds it off the bus
    std::int64_t irq_due = kNever;  // the combined IRQ line is low from here on
    std::int64_t nmi_due = kNever;  // the next NMI edge
    bool nmi_served = false;        // the NMI of CIA 2's current low line was taken
    std::int64_t nmi_latched = kNever;  // an edge seen, its line released before the NMI
    bool poll_i = true;                 // the I flag as the last interrupt poll saw it
    // How many cycles before the next instruction's start the interrupt
    // lines were last polled: 2, the start of the last instruction's last
    // cycle but one; 3 after a taken branch that stays in its page, which
    // polls as the untaken branch does, before its extra cycle.
    std::int64_t poll_lead = 2;
    bool jammed = false;
    std::int64_t init_returned = kNever;    // the cycle at which init returned to the ROM
    std::int64_t samples = 0;               // samples rendered so far
    std::vector<SidWriteEvent> sid_writes;  // queued, in order of time
    double volume_in = 0.0;                 // the volume step as the DC-blocking stage last saw it
    double volume_out = 0.0;                // that stage's output
    VolumeStage extra_volume[kMaxExtraSids];  // the same for the door's extra SIDs
};

// The 6581's output carries a DC level that follows the master volume, so
// that writing the volume register moves the output: tunes play samples
// that way. c64_fill() adds this part, the volume step times
// kVolumeStepLevel through a DC-blocking first-order high-pass (the
// coupling capacitor of the audio output), to the synthesiser's samples.
inline constexpr double kVolumeStepLevel = 320.0;
inline constexpr double kVolumeBlockPole = 0.998;

// Puts the machine into its power-on state, runs the system ROM's reset
// until it is ready, then enters the tune's init routine at cycle
// kInitFrameCycle of a frame of the beam: A = song, X = Y = 0, I clear, return address into the
// ROM's idle loop; the processor port set to `port` (e.g. $37, or $35 for a
// tune that lies under the KERNAL). RAM keeps what was loaded, except for
// what the reset writes: the start-up facts of zero page and pages 2 and 3
// (c64/system-rom.asm) and the stack. The reset leaves the SID's volume at 15, in the registers
// before init is entered, and the VIC-II's raster flag as a C64's KERNAL does: set on PAL,
// clear on NTSC.
// The clock decides the VIC-II's beam and the rate the CIAs' time of day and
// the samples are counted at; the ROM's reset tells it from the raster, as
// the KERNAL does, and sets $02A6 and CIA 1's latch for it.
void c64_start(C64& c, Machine& m, std::uint16_t init, std::uint8_t song, std::uint8_t port,
               VideoClock clock = VideoClock::Pal);

// Power-on chips of the clock's machine: the VIC-II's beam and the CIAs'
// rates.
void c64_set_clock(C64& c, VideoClock clock);

// Runs whole instructions (and interrupts) until the machine has reached
// cycle `until`. With stop_at_init_return, stops early when init returns.
void c64_run(C64& c, Machine& m, std::int64_t until, bool stop_at_init_return = false);

// Applies the queued SID writes of cycles before t to the SID door.
void c64_flush_sid(C64& c, SidDoor& door, std::int64_t t);

// Runs the machine for the next n samples and renders them (the voices of
// `muted` left out), each SID write taking effect from its own sample on. Returns the cycles run
// outside idle loops.
std::int32_t c64_fill(C64& c, Machine& m, Synth& synth, MuteMask muted, std::int16_t* out,
                      std::uint32_t n);

// The same with the door's extra SIDs (m.sid.extra_count of them) playing
// too: the first SID's samples into out as c64_fill() renders them, extra SID
// k's through extra_synths[k] into extra_out[k], each from its own writes.
std::int32_t c64_fill_sids(C64& c, Machine& m, Synth& synth, Synth* extra_synths, MuteMask muted,
                           std::int16_t* out, std::int16_t* const* extra_out, std::uint32_t n);

// The first cycle (after origin) that belongs to sample s at the machine's
// clock.
std::int64_t c64_sample_cycle(const C64& c, std::int64_t s);

// The byte the processor reads at address, as the banking stands, without
// side effects on the chips (chip registers read as last written).
std::uint8_t c64_peek(const C64& c, const Machine& m, std::uint16_t address);

// The system ROM image, $E000-$FFFF.
extern const std::uint8_t kSystemRom[8192];

}  // namespace zirpel::c64

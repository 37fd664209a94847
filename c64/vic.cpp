#include "c64/vic.h"

#include <algorithm>

namespace zirpel::c64 {

namespace {

std::int64_t frame_position(const Vic& vic, std::int64_t t) {
    const std::int64_t frame = vic_frame_cycles(vic);
    std::int64_t p = (t - vic.origin) % frame;
    if (p < 0) p += frame;
    return p;
}

// The offset of the compare line's match within a frame.
std::int64_t match_offset(const Vic& vic, std::uint16_t line) {
    return line * vic.line_cycles + (line == 0 ? 1 : 0);
}

void update_line(Vic& vic, std::int64_t t) {
    if ((vic.flags & vic.enable) == 0) {
        vic.irq_at = kNever;
    } else if (vic.irq_at == kNever) {
        vic.irq_at = t;
    }
}

}  // namespace

std::int64_t vic_line(const Vic& vic, std::int64_t t) {
    return frame_position(vic, t) / vic.line_cycles;
}

void vic_set_clock(Vic& vic, VideoClock clock) {
    vic.line_cycles = raster_line_cycles(clock);
    vic.lines = raster_lines(clock);
}

std::int64_t vic_next_match(const Vic& vic, std::int64_t t) {
    if (vic.compare >= vic.lines) return kNever;
    const std::int64_t offset = match_offset(vic, vic.compare);
    const std::int64_t frame_start = t - frame_position(vic, t);
    std::int64_t m = frame_start + offset;
    if (m <= t) m += vic_frame_cycles(vic);
    return m;
}

std::int64_t vic_next_bad_line(const Vic& vic, std::int64_t t) {
    constexpr std::int64_t kFirst = 0x30, kLast = 0xF7, kBaOffset = 11;  // cycle 12 of the line
    const std::uint8_t control = vic.regs[kVicControl1];
    if ((control & 0x10) == 0) return kNever;
    const std::int64_t scroll = control & 7;
    const std::int64_t p = frame_position(vic, t);
    const std::int64_t frame_start = t - p;
    std::int64_t line = p / vic.line_cycles;
    // The window of the current line is still ahead or under way.
    if (p - line * vic.line_cycles >= kBaOffset + kBadLineBaCycles) ++line;
    for (int frames = 0; frames < 2; ++frames) {
        std::int64_t first = std::max(line, kFirst);
        first += (scroll - (first & 7) + 8) & 7;
        if (first <= kLast) {
            return frame_start + frames * vic_frame_cycles(vic) + first * vic.line_cycles +
                   kBaOffset;
        }
        line = 0;
    }
    return kNever;
}

void vic_sync(Vic& vic, std::int64_t t) {
    if (t <= vic.synced) return;
    const std::int64_t m = vic_next_match(vic, vic.synced);
    if (m <= t && (vic.flags & kVicRasterIrq) == 0) {
        vic.flags |= kVicRasterIrq;
        if ((vic.enable & kVicRasterIrq) && vic.irq_at == kNever) vic.irq_at = m;
    }
    vic.synced = t;
}

std::uint8_t vic_read(Vic& vic, int reg, std::int64_t t) {
    vic_sync(vic, t);
    const std::int64_t line = vic_line(vic, t);
    switch (reg) {
        case kVicControl1:
            return static_cast<std::uint8_t>((vic.regs[kVicControl1] & 0x7F) |
                                             ((line & 0x100) ? 0x80 : 0));
        case kVicRaster: return static_cast<std::uint8_t>(line);
        case kVicIrqFlags:
            return static_cast<std::uint8_t>(vic.flags | 0x70 |
                                             ((vic.flags & vic.enable) ? 0x80 : 0));
        case kVicIrqEnable: return static_cast<std::uint8_t>(vic.enable | 0xF0);
        default:
            if (reg >= 0x2F) return 0xFF;  // no register behind these
            return vic.regs[reg];
    }
}

void vic_write(Vic& vic, int reg, std::uint8_t value, std::int64_t t) {
    vic_sync(vic, t);
    switch (reg) {
        case kVicControl1:
        case kVicRaster: {
            vic.regs[reg] = value;
            const std::uint16_t before = vic.compare;
            vic.compare = static_cast<std::uint16_t>(((vic.regs[kVicControl1] & 0x80) << 1) |
                                                     vic.regs[kVicRaster]);
            // Moving the compare line onto the current line matches at once.
            if (vic.compare != before && vic.compare == vic_line(vic, t)) {
                vic.flags |= kVicRasterIrq;
            }
            break;
        }
        case kVicIrqFlags: vic.flags &= static_cast<std::uint8_t>(~value & 0x0F); break;
        case kVicIrqEnable: vic.enable = value & 0x0F; break;
        default: vic.regs[reg] = value; return;
    }
    update_line(vic, t);
}

std::int64_t vic_irq_time(const Vic& vic) {
    if (vic.irq_at != kNever) return vic.irq_at;
    if ((vic.enable & kVicRasterIrq) == 0 || (vic.flags & kVicRasterIrq)) return kNever;
    return vic_next_match(vic, vic.synced);
}

}  // namespace zirpel::c64

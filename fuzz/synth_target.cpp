// The synthesiser fed a stream of register writes and block lengths, once
// through synth_fill() and once through the sample-by-sample definition:
// every sample and the whole state after every block must be the same.
//
// The input: byte 0 picks the sample rate (bits 0-2) and the voices left
// out of the mix (bits 3-5); then commands:
//   0x00-0xDF  r v      write v to register r & 0x1F (25-31: no register)
//   0xE0-0xFF  h l      render a block of ((h & 0x1F) << 8 | l) samples
// Past kMaxSamples the stream is cut off.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/targets.h"
#include "sid/sid_registers.h"
#include "sid/synth.h"
#include "sid/synth_reference.h"

namespace zirpel::fuzz {

namespace {

constexpr std::uint32_t kRates[8] = {44100, 48000, 22050, 96000, 8000, 11025, 32000, 192000};
constexpr std::uint32_t kMaxSamples = 16384;

bool same_double(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;  // NaNs with the same bits are the same
}

std::string compare_state(const Synth& a, const Synth& b) {
    for (int k = 0; k < 3; ++k) {
        const VoiceState& v = a.voices[k];
        const VoiceState& w = b.voices[k];
        const struct {
            const char* name;
            long long a, b;
        } fields[] = {
            {"increment", v.increment, w.increment},
            {"pulse threshold", v.pulse_threshold, w.pulse_threshold},
            {"control", v.control, w.control},
            {"filtered", v.filtered, w.filtered},
            {"attack step", v.attack_step, w.attack_step},
            {"decay step", v.decay_step, w.decay_step},
            {"sustain level", v.sustain_level, w.sustain_level},
            {"release step", v.release_step, w.release_step},
            {"phase", v.phase, w.phase},
            {"envelope", v.envelope, w.envelope},
            {"envelope state", static_cast<long long>(v.env_state),
             static_cast<long long>(w.env_state)},
            {"noise clock", v.noise_clock, w.noise_clock},
            {"noise register", v.noise_lfsr, w.noise_lfsr},
            {"noise output", v.noise_out, w.noise_out},
        };
        for (const auto& f : fields) {
            if (f.a != f.b) {
                return "voice " + std::to_string(k + 1) + " " + f.name + ": " +
                       std::to_string(f.a) + " in blocks, " + std::to_string(f.b) +
                       " sample by sample";
            }
        }
    }
    const FilterState& f = a.filter;
    const FilterState& g = b.filter;
    const struct {
        const char* name;
        double a, b;
    } doubles[] = {
        {"cutoff", f.cutoff, g.cutoff},
        {"volume gain", f.volume_gain, g.volume_gain},
        {"damping", f.damping, g.damping},
        {"high-pass", f.hp, g.hp},
        {"band-pass", f.bp, g.bp},
        {"low-pass", f.lp, g.lp},
        {"output level", f.out_level, g.out_level},
        {"output delta", f.out_delta, g.out_delta},
    };
    for (const auto& d : doubles) {
        if (!same_double(d.a, d.b)) {
            return std::string("filter ") + d.name + ": " + std::to_string(d.a) + " in blocks, " +
                   std::to_string(d.b) + " sample by sample";
        }
    }
    if (f.lp_on != g.lp_on || f.bp_on != g.bp_on || f.hp_on != g.hp_on ||
        f.voice3_on != g.voice3_on) {
        return "filter modes differ";
    }
    return {};
}

}  // namespace

std::string synth_target(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    SidDoor door;
    Synth blocks;
    const auto muted = static_cast<MuteMask>((data[0] >> 3) & 7);
    synth_configure(blocks, door.regs, kRates[data[0] & 7]);
    Synth samples = blocks;
    static std::vector<std::int16_t> got(8192), want(8192);
    std::uint32_t total = 0;
    int block = 0;  // blocks rendered
    for (std::size_t i = 1; i + 1 < size && total <= kMaxSamples; i += 2) {
        const std::uint8_t op = data[i];
        if (op < 0xE0) {
            sid_write(door, op & 0x1F, data[i + 1]);
            continue;
        }
        const std::uint32_t n = static_cast<std::uint32_t>(op & 0x1F) << 8 | data[i + 1];
        ++block;
        synth_fill(blocks, door.regs, muted, got.data(), n);
        synth_reference_fill(samples, door.regs, muted, want.data(), n);
        for (std::uint32_t s = 0; s < n; ++s) {
            if (got[s] != want[s]) {
                return "block " + std::to_string(block) + " of " + std::to_string(n) +
                       " samples, sample " + std::to_string(s) + ": " + std::to_string(got[s]) +
                       " in blocks, " + std::to_string(want[s]) + " sample by sample";
            }
        }
        if (std::string e = compare_state(blocks, samples); !e.empty()) {
            return "after block " + std::to_string(block) + ": " + e;
        }
        total += n;
    }
    return {};
}

}  // namespace zirpel::fuzz

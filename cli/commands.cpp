#include "cli/commands.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/wav_file.h"
#include "cpu/cpu.h"
#include "player/engine.h"
#include "player/pacing.h"
#include "player/psid_header.h"
#include "player/session.h"
#include "player/tune.h"
#include "sid/sid_registers.h"

namespace zirpel::cli {

int report_failure(const std::string& file, const std::string& reason) {
    std::fprintf(stderr, "zirpel-cli: %s: %s\n", file.c_str(), reason.c_str());
    return 1;
}

bool open_and_select(Engine& engine, const Options& options) {
    const TuneOpen opened = open_tune_file(engine, options.file);
    if (!opened.ok) {
        report_failure(options.file, opened.reason);
        return false;
    }
    // The C64 machine runs on the accurate 6510 whatever was asked for.
    engine.machine.cpu_kind = engine.tune.on_machine ? CpuKind::Nmos : options.cpu;
    TuneInfo& tune_info = engine.tune;
    if (options.song) {
        const int songs = tune_info.last_song_index + 1;
        if (*options.song > songs) {
            report_failure(options.file, "the tune has " + std::to_string(songs) + " subsong" +
                                             (songs == 1 ? "" : "s") + "; there is no subsong " +
                                             std::to_string(*options.song));
            return false;
        }
        tune_info.current_song_index = static_cast<std::uint8_t>(*options.song - 1);
    }
    return true;
}

namespace {

std::string hex4(std::uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "$%04x", v);
    return buf;
}

std::string calls_per_second(std::int64_t period) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f play calls a second (one per %.2f samples)",
                  44100.0 * kSampleFraction / static_cast<double>(period),
                  static_cast<double>(period) / kSampleFraction);
    return buf;
}

// The pacing of every subsong; start_period is the start song's period as
// its init call leaves it.
void print_pacing(const PsidHeader& header, const TuneInfo& tune_info, std::int64_t start_period) {
    if (tune_info.speed_byte == 0 || tune_info.speed_byte == 1) {
        std::printf("Pacing:       %s\n", calls_per_second(start_period).c_str());
        return;
    }
    // Other speed bytes: bit min(subsong, 7) picks 50 Hz or the CIA timer.
    std::string cia, vbi;
    const int songs = tune_info.last_song_index + 1;
    for (int s = 0; s < songs && s < 8; ++s) {
        TuneInfo t = tune_info;
        t.current_song_index = static_cast<std::uint8_t>(s);
        std::string& list = pacing_uses_cia(t) ? cia : vbi;
        list += (list.empty() ? "" : ", ") + std::to_string(s + 1);
    }
    if (songs > 8) {
        TuneInfo t = tune_info;
        t.current_song_index = 7;
        (pacing_uses_cia(t) ? cia : vbi) += " and up";
    }
    std::printf("Pacing:       speed field $%08" PRIx32 ", speed byte $%02x read bit by bit:\n",
                header.speed, tune_info.speed_byte);
    if (!vbi.empty())
        std::printf("              subsongs %s: 50 play calls a second\n", vbi.c_str());
    if (!cia.empty()) {
        std::printf(
            "              subsongs %s: the CIA 1 timer A, as each routine call leaves it\n",
            cia.c_str());
    }
    if (pacing_uses_cia(tune_info)) {
        std::printf("              start song after its init call: %s\n",
                    calls_per_second(start_period).c_str());
    }
}

// Whether the player's own 6510 skips undocumented opcodes in the init call
// or the first second of play calls, run on a copy of the engine.
bool skips_undocumented_opcodes(const Engine& engine) {
    if (engine.machine.cpu_kind != CpuKind::Zirpel) return false;
    Engine probe = engine;
    probe.machine.undocumented_skipped = 0;
    run_init_routine(probe);
    for (int k = 0; k < 50 && probe.tune.play_address != 0; ++k) run_play_routine(probe);
    return probe.machine.undocumented_skipped > 0;
}

std::vector<unsigned char> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int run_info(const Options& options) {
    Engine engine;
    if (!open_and_select(engine, options)) return 1;
    const std::vector<unsigned char> bytes = read_all(options.file);
    if (bytes.size() < static_cast<std::size_t>(kPsidMinimumSize)) {
        return report_failure(options.file, "cannot be read");
    }
    const PsidHeader h = parse_psid_header(bytes);
    const TuneInfo& tune_info = engine.tune;
    const bool skips_undocumented = skips_undocumented_opcodes(engine);
    // A CIA-paced subsong's latch is known only after its init call.
    if (pacing_uses_cia(tune_info)) start_software_playback(engine);
    const std::int64_t start_period = pacing_period(tune_info, engine.machine.ram);
    const int songs = tune_info.last_song_index + 1;

    std::printf("File:         %s\n", options.file.c_str());
    std::printf("Format:       %s version %u\n", h.magic.c_str(), h.version);
    if (h.has_texts) {
        std::printf("Title:        %s\n", h.title.c_str());
        std::printf("Author:       %s\n", h.author.c_str());
        std::printf("Released:     %s\n", h.released.c_str());
    }
    std::printf("Load address: %s\n", hex4(h.data_load_address).c_str());
    std::printf("Init address: %s\n", hex4(tune_info.init_address).c_str());
    std::printf("Play address: %s\n", hex4(tune_info.play_address).c_str());
    std::printf("Songs:        %d\n", songs);
    std::printf("Start song:   %d\n", tune_info.current_song_index + 1);
    std::printf("Speed field:  $%08" PRIx32 "\n", h.speed);
    std::printf("Data:         %lld bytes at %s-%s\n", h.data_size,
                hex4(h.data_load_address).c_str(),
                hex4(static_cast<std::uint16_t>(h.data_load_address + h.data_size - 1)).c_str());
    if (h.has_flags) {
        const unsigned clock = (h.flags >> 2) & 3, model = (h.flags >> 4) & 3;
        static const char* const kClocks[] = {"unknown", "PAL", "NTSC", "PAL and NTSC"};
        static const char* const kModels[] = {"unknown", "6581", "8580", "6581 and 8580"};
        std::printf("Made for:     %s clock, SID %s (played here as PAL, 6581)\n", kClocks[clock],
                    kModels[model]);
    }
    if (tune_info.on_machine) {
        std::printf("Runs on:      the C64 machine (PAL, 985248 Hz), NMOS 6510: %s\n",
                    tune_info.rsid ? "an RSID tune" : "a PSID tune without a play routine");
        std::printf("Pacing:       the tune's own interrupts (CIA timers, raster)\n");
    } else {
        print_pacing(h, tune_info, start_period);
    }
    std::printf(
        "Processor:    %s\n",
        engine.machine.cpu_kind == CpuKind::Nmos
            ? (tune_info.on_machine ? "nmos (an accurate NMOS 6510, as the C64 machine needs)"
                                    : "nmos (an accurate NMOS 6510)")
            : "zirpel (the player's own 6510)");

    std::vector<std::string> notes;
    if (h.magic != "PSID" && h.magic != "RSID") {
        notes.push_back(
            "the magic is neither PSID nor RSID; the file is loaded as a PSID tune all the same.");
    }

    if (h.load_address_field != 0) {
        notes.push_back("the header's load address field is " + hex4(h.load_address_field) +
                        "; it is ignored, and the first two data bytes give the load address " +
                        hex4(h.data_load_address) + ".");
    }
    if (h.data_offset > 0xFF) {
        notes.push_back("the data offset field is " + std::to_string(h.data_offset) +
                        "; only its low byte counts, so the data is read from offset " +
                        std::to_string(h.data_offset & 0xFF) + ".");
    }
    if (h.songs > 0xFF || h.songs == 0) {
        notes.push_back("the song count field is " + std::to_string(h.songs) +
                        "; only its low byte counts: " + std::to_string(songs) + " subsongs.");
    }
    if (h.start_song > 0xFF || h.start_song == 0 || tune_info.current_song_index >= songs) {
        notes.push_back("the start song field is " + std::to_string(h.start_song) +
                        "; the player starts at subsong " +
                        std::to_string(tune_info.current_song_index + 1) + ".");
    }
    if (h.data_load_address + h.data_size > 0x10000) {
        notes.push_back("the data runs past $ffff and goes on at $0000.");
    }
    if (tune_info.rsid && h.has_flags && (h.flags & 0x02) != 0) {
        notes.push_back(
            "the tune is a BASIC program, started with RUN on a real C64; the machine here has "
            "no BASIC interpreter, so it is unlikely to play.");
    }
    if (skips_undocumented) {
        notes.push_back(
            "the init or first play calls run undocumented opcodes, which the player's own 6510 "
            "skips: plays differently from a real 6510; try --cpu nmos.");
    }
    for (const std::string& n : notes) std::printf("Note:         %s\n", n.c_str());
    return 0;
}

namespace {

class Progress {
  public:
    explicit Progress(std::int64_t total) : total_(total), shown_(::isatty(2) != 0) {}
    void update(std::int64_t done) {
        if (!shown_) return;
        const int percent = static_cast<int>(done * 100 / total_);
        if (percent == last_) return;
        last_ = percent;
        const int width = 40, filled = percent * width / 100;
        std::fprintf(stderr, "\rrendering [%.*s%*s] %3d%%", filled,
                     "########################################", width - filled, "", percent);
        if (done == total_) std::fputc('\n', stderr);
        std::fflush(stderr);
    }

  private:
    std::int64_t total_;
    bool shown_;
    int last_ = -1;
};

}  // namespace

int run_render(const Options& options) {
    if (is_batch_render(options)) return run_render_batch(options);
    const std::int64_t blocks = (options.micros + 19'999) / 20'000;  // ceil(S x 50)
    const std::int64_t samples = blocks * kBlockSamples;
    if (36 + samples * 2 > 0xFFFFFFFFLL) {
        return report_failure(options.output, "too long for a WAV file (at most 13 hours)");
    }
    Engine engine;
    if (!open_and_select(engine, options)) return 1;
    start_software_playback(engine);
    pacer_start(engine);

    WavFile wav;
    if (!wav.open(options.output, 44100, static_cast<std::uint32_t>(samples))) {
        return report_failure(options.output, wav.error());
    }
    Progress progress(blocks);
    std::int16_t block[kBlockSamples];
    for (std::int64_t b = 0; b < blocks; ++b) {
        pacer_fill(engine, block, kBlockSamples);
        if (!wav.write(block, kBlockSamples)) return report_failure(options.output, wav.error());
        progress.update(b + 1);
    }
    if (!wav.commit()) return report_failure(options.output, wav.error());
    return 0;
}

namespace {

// The dump of a tune on the C64 machine: one line per PAL frame, its
// registers as the frame starts at raster line 0 and the cycles the tune ran
// in it outside idle loops; first the init call, with its cycles until it
// returned (or, if it never does, all the cycles run).
template <class Line>
void dump_machine_frames(Engine& engine, std::int64_t frames, Line& line) {
    std::printf(
        "# K CYCLES REGS: K = 0 init call (cycles until it returned), 1.. PAL frames of %lld "
        "cycles from raster line 0 (cycles outside idle loops); REGS = SID registers 0-24 as "
        "the frame starts\n",
        static_cast<long long>(c64::kCyclesPerFrame));
    start_software_playback(engine);
    c64::C64& c = engine.c64;
    Machine& m = engine.machine;
    std::int64_t init_cycles = -1;
    SidRegisterFile init_regs{};
    auto run_to = [&](std::int64_t t) {
        while (c.now < t) {
            c64::c64_run(c, m, t, init_cycles < 0);
            if (init_cycles < 0 && c.init_returned != c64::kNever) {
                c64::c64_flush_sid(c, m.sid, c.init_returned);
                init_cycles = c.init_returned - c.origin;
                init_regs = m.sid.regs;
            }
        }
    };
    std::vector<std::pair<std::int64_t, SidRegisterFile>> lines;
    for (std::int64_t k = 1; k <= frames; ++k) {
        const std::int64_t start = c.origin + k * c64::kCyclesPerFrame;
        run_to(start);
        c64::c64_flush_sid(c, m.sid, start);
        const SidRegisterFile at_start = m.sid.regs;
        const std::int64_t busy = c.busy;
        run_to(start + c64::kCyclesPerFrame);
        lines.emplace_back(c.busy - busy, at_start);
    }
    if (init_cycles < 0) {
        c64::c64_flush_sid(c, m.sid, c.now);
        init_cycles = c.now - c.origin;
        init_regs = m.sid.regs;
    }
    line(0, init_cycles, init_regs);
    for (std::size_t k = 0; k < lines.size(); ++k)
        line(static_cast<std::int64_t>(k + 1), lines[k].first, lines[k].second);
}

}  // namespace

int run_dump(const Options& options) {
    Engine engine;
    if (!open_and_select(engine, options)) return 1;
    const SidRegisterFile& r = engine.machine.sid.regs;
    const TuneInfo& tune_info = engine.tune;
    auto line = [&](std::int64_t k, std::int64_t cycles, const SidRegisterFile& r) {
        char regs[51];
        char* p = regs;
        auto put = [&p](unsigned v) {
            static const char kHex[] = "0123456789abcdef";
            *p++ = kHex[(v >> 4) & 0xF];
            *p++ = kHex[v & 0xF];
        };
        for (const SidVoiceRegs& v : r.voice) {
            put(v.freq & 0xFF);
            put(v.freq >> 8);
            put(v.pulse_width & 0xFF);
            put(v.pulse_width >> 8);
            put(v.control);
            put(v.attack_decay);
            put(v.sustain_release);
        }
        put(r.cutoff_lo);
        put(r.cutoff_hi);
        put(r.res_filt);
        put(r.mode_vol);
        *p = '\0';
        std::printf("%" PRId64 " %" PRId64 " %s\n", k, cycles, regs);
    };
    std::printf("# zirpel-cli dump of %s, subsong %d of %d, 6510: %s\n", options.file.c_str(),
                tune_info.current_song_index + 1, tune_info.last_song_index + 1,
                cpu_kind_name(engine.machine.cpu_kind));
    if (tune_info.on_machine) {
        dump_machine_frames(engine, options.frames, line);
    } else {
        std::printf(
            "# K CYCLES REGS: K = 0 init call, 1.. play calls; REGS = SID registers 0-24\n");
        line(0, start_software_playback(engine), r);
        for (std::int64_t k = 1; k <= options.frames; ++k) line(k, run_play_routine(engine), r);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        return report_failure("standard output", "cannot be written");
    }
    return 0;
}

}  // namespace zirpel::cli

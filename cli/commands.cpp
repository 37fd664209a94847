#include "cli/commands.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/info_report.h"
#include "cli/open_tune.h"
#include "cli/render.h"
#include "cli/report.h"
#include "cli/song_length.h"
#include "cli/temp_files.h"
#include "cpu/cpu.h"
#include "engine/advice.h"
#include "engine/clock.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/pacing.h"
#include "engine/psid_header.h"
#include "engine/tune.h"
#include "sid/sid_registers.h"

namespace zirpel::cli {

namespace {

std::string hex4(std::uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "$%04x", v);
    return buf;
}

// The notes on where the player treats the file differently from what it
// asks, in plain words.
std::vector<std::string> info_notes(const PsidHeader& h, const TuneInfo& tune_info, int songs) {
    std::vector<std::string> notes;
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
    // A second or third SID's byte that names no address: no such SID.
    const std::uint8_t sid_bytes[2] = {h.second_sid, h.third_sid};
    const char* const nth[2] = {"second", "third"};
    for (int n = 0; n < h.sid_bytes; ++n) {
        const std::uint8_t b = sid_bytes[n];
        if (b == 0) continue;
        char text[200];
        if (psid_sid_address(b) == 0) {
            std::snprintf(text, sizeof text,
                          "the %s SID's address byte is $%02x, which names no SID (an even $42-$7f "
                          "or $e0-$fe for $d420-$d7e0 or $de00-$dfe0): ignored.",
                          nth[n], b);
            notes.emplace_back(text);
        } else if (n == 1 && b == h.second_sid) {
            std::snprintf(text, sizeof text,
                          "the third SID's address byte $%02x names the second SID's address: "
                          "ignored.",
                          b);
            notes.emplace_back(text);
        }
    }
    if (h.data_load_address + h.data_size > 0x10000) {
        notes.push_back("the data runs past $ffff and goes on at $0000.");
    }
    if (tune_info.rsid && h.has_flags && (h.flags & 0x02) != 0) {
        notes.push_back(
            "the tune is a BASIC program, started with RUN on a real C64; the machine here has "
            "no BASIC interpreter, so it is unlikely to play.");
    }
    return notes;
}

// Opens one file and gathers what `info` says about it, run on the given
// 6510.
Result<InfoReport> gather_info(const std::string& file, const Options& options) {
    Engine engine;
    const TuneInfo& tune_info = engine.tune;
    if (const Result<std::uint16_t> opened = open_tune_file(engine, file); !opened) {
        return Failure{opened.error()};
    }
    apply_settings(engine, options.settings);
    const std::optional<PsidHeader> header = read_header(file);
    if (!header) return Failure{"cannot be read"};
    InfoReport report;
    report.file = file;
    report.header = *header;
    report.init_address = tune_info.init_address;
    report.play_address = tune_info.play_address;
    report.songs = tune_info.last_song_index + 1;
    report.start_song = tune_info.current_song_index + 1;
    report.speed_byte = tune_info.speed_byte;
    report.notes = info_notes(report.header, tune_info, report.songs);
    report.processor = cpu_kind_name(engine_cpu(engine));
    report.sid = sid_choice_word(engine_sid(engine));
    const VideoClock clock = engine_clock(engine);
    report.clock = clock_name(clock);
    report.clock_reason = engine_clock_reason(engine);
    report.clock_hz = clock_hz(clock);
    report.c64_startup = engine.settings().c64_startup || tune_info.on_machine;
    const int playing = engine_sid_count(engine);
    for (int n = 0; n < tune_sid_count(tune_info); ++n) {
        InfoSid s;
        s.address = tune_info.sid_addresses[n];
        s.model = tune_info.sid_models[n];
        s.plays = n < playing;
        if (s.plays) s.played_as = sid_choice_word(engine_sid_of(engine, n));
        report.sids.push_back(s);
    }
    if (tune_sid_count(tune_info) > playing) {
        report.notes.push_back(
            card_output(engine)
                ? "the card plays the first SID only."
                : "the header names more SIDs than the first, which alone plays: --mode c64 plays "
                  "each at its address, in stereo.");
    }
    report.on_machine = tune_info.on_machine;
    report.rsid = tune_info.rsid;
    if (skips_undocumented_opcodes(engine)) {
        report.notes.push_back(
            "the init or first play calls run undocumented opcodes, which the player's own 6510 "
            "skips: plays differently from a real 6510; try --cpu nmos.");
    }
    const Pacing pacing = engine.settings().pacing;
    report.pacing = pacing_name(pacing);
    // The player's own reading calls at 50 a second on either clock, the
    // PSID format's once a frame of the clock's VIC-II.
    report.vbi_calls = pacing == Pacing::Psid ? vbi_calls_a_second(clock) : 50.0;
    report.timing_bits = pacing_timing_bits(pacing);
    for (int s = 0; s < report.songs; ++s) {
        TuneInfo t = tune_info;
        t.current_song_index = static_cast<std::uint8_t>(s);
        report.cia_timed.push_back(pacing_uses_cia(t, pacing));
    }
    if (const PacingAdvice advice = pacing_advice(engine); advice != PacingAdvice::None) {
        report.notes.push_back(
            advice == PacingAdvice::DoubleSpeed
                ? "speed byte 1 plays every subsong at 100 calls a second; the PSID format reads "
                  "the speed field bit by bit, a set bit timing its subsong by the CIA timer (60 "
                  "calls a second unless the init call sets the timer), a clear one at 50: "
                  "--pacing psid plays it so."
                : "the PSID format reads every bit of the speed field, and times some subsongs "
                  "otherwise than the speed byte does here: --pacing psid plays it so.");
    }
    if (pacing_uses_cia(tune_info, pacing)) {
        start_software_playback(engine);  // the latch is known only after the init call
        report.period_after_init = true;
    }
    report.period = pacing_period(engine);
    return report;
}

// The length for info's JSON: a computed loop or ending is a scan's.
InfoReport::Length json_length(const ResolvedLength& length) {
    InfoReport::Length l;
    l.known = length.source != "none";
    l.millis = millis_from_samples(length.samples);
    l.source = length.source == "database" || length.source == "none" ? length.source : "scan";
    l.why = describe_length(length);
    return l;
}

}  // namespace

int run_info(const Options& options) {
    bool failed = false;
    bool first = true;
    for (const std::string& file : options.files) {
        const Result<InfoReport> report = gather_info(file, options);
        if (!report) {
            failed = true;
            if (options.json) {
                std::printf("%s\n", info_error_json(file, report.error()).c_str());
            } else {
                std::fflush(stdout);
                report_failure(file, report.error());
            }
            continue;
        }
        if (options.json) {
            InfoReport with_length = *report;
            if (const Result<ResolvedLength> length = start_song_length(file, options)) {
                report_notes(length->notes);
                with_length.length = json_length(*length);
            }
            std::printf("%s\n", info_json(with_length).c_str());
        } else {
            std::printf("%s%s", first ? "" : "\n", info_text(*report).c_str());
            if (const Result<ResolvedLength> length = start_song_length(file, options)) {
                report_notes(length->notes);
                std::printf("Length:       %s\n", describe_length(*length).c_str());
            }
        }
        first = false;
    }
    return finish_standard_output(failed ? 1 : 0);
}

namespace {

// The bar of a render on a terminal's standard error.
class ProgressBar {
  public:
    ProgressBar() : shown_(::isatty(2) != 0) {}
    void update(std::int64_t done, std::int64_t total) {
        if (!shown_) return;
        const int percent = static_cast<int>(done * 100 / total);
        if (percent == last_) return;
        last_ = percent;
        const int width = 40, filled = percent * width / 100;
        std::fprintf(stderr, "\rrendering [%.*s%*s] %3d%%", filled,
                     "########################################", width - filled, "", percent);
        if (done == total) std::fputc('\n', stderr);
        std::fflush(stderr);
    }

  private:
    bool shown_;
    int last_ = -1;
};

// The output name: -o as given, or the tune's file name without its
// extension in the current folder, with the subsong when --song is given.
std::string output_path(const Options& options) {
    if (!options.output.empty()) return options.output;
    std::string name = std::filesystem::path(options.file).stem().string();
    if (options.song) name += "-" + std::to_string(*options.song);
    return name + format_extension(options.format);
}

}  // namespace

namespace {

int render_one(const Options& options) {
    const auto engine = std::make_unique<Engine>();
    if (Result<void> opened = open_tune(*engine, options.file, options); !opened) {
        return report_failure(options.file, opened.error());
    }
    // What to write: --seconds, the length, or loops; from --start on.
    std::vector<Note> notes;
    const Result<RenderSpan> span = render_span(*engine, options.file, options, notes);
    report_notes(notes);
    if (!span) return report_failure(options.file, span.error());
    const RenderPlan plan = plan_render(options, output_path(options), *span,
                                        tags_of(options.file, engine->tune), options.file);
    ProgressBar bar;
    const Result<void> done =
        render(*engine, plan,
               [&bar](std::int64_t blocks, std::int64_t total) { bar.update(blocks, total); });
    if (!done) return report_named_failure(done.error());
    return 0;
}

}  // namespace

int run_render(const Options& options) {
    // SIGTERM, SIGINT and SIGHUP take the temporary files with them.
    return run_removing_temp_files_on_signal(
        [&options] { return options.batch ? run_render_batch(options) : render_one(options); });
}

int run_dump(const Options& options) {
    Engine engine;
    if (Result<void> opened = open_tune(engine, options.file, options); !opened) {
        return report_failure(options.file, opened.error());
    }
    const TuneInfo& tune_info = engine.tune;
    // The first SID's 50 digits, then each other SID's after a space.
    auto line = [](std::int64_t k, std::int64_t cycles, const DumpRegs& r) {
        char regs[3 * 51];
        char* p = regs;
        auto put = [&p](unsigned v) {
            static const char kHex[] = "0123456789abcdef";
            *p++ = kHex[(v >> 4) & 0xF];
            *p++ = kHex[v & 0xF];
        };
        for (int n = 0; n < r.count; ++n) {
            if (n > 0) *p++ = ' ';
            for (const std::uint8_t b : sid_register_bytes(r.sid[n])) put(b);
        }
        *p = '\0';
        std::printf("%" PRId64 " %" PRId64 " %s\n", k, cycles, regs);
    };
    std::printf("# zirpel-cli dump of %s, subsong %d of %d, 6510: %s\n", options.file.c_str(),
                tune_info.current_song_index + 1, tune_info.last_song_index + 1,
                cpu_kind_name(engine_cpu(engine)));
    std::printf("%s\n", dump_legend(engine).c_str());
    dump_frames(engine, options.frames, line);
    return finish_standard_output(0);
}

}  // namespace zirpel::cli

// Writes a fuzz target's seed corpus into a folder:
//   header_fuzzer, run_fuzzer, psid_fuzzer: the demo tune, and the demo tune
//     with its header changed field by field and its data cut short, and
//     two files that are no tunes;
//   synth_fuzzer: the register files the demo tune's play calls leave, each
//     followed by a block, at several rates and block lengths;
//   cpu_fuzzer: states and short programs for every opcode;
//   cli_fuzzer: command lines of every verb;
//   loop_fuzzer: note streams that loop, end and never repeat;
//   songlengths_fuzzer: song-length databases, good and broken.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/tune.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void write(const std::string& dir, const std::string& name, const Bytes& b) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes with16(Bytes b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
    return b;
}

void tune_files(const Bytes& demo, const std::string& dir) {
    write(dir, "demo.sid", demo);
    struct Field {
        const char* name;
        std::size_t at;
        std::uint16_t values[4];
    };
    const Field fields[] = {
        {"version", 4, {1, 3, 0, 0xFFFF}},         {"dataoffset", 6, {0x76, 0x0176, 0x16, 0x00FF}},
        {"loadfield", 8, {0x1000, 0xFFFF, 1, 0}},  {"init", 10, {0, 0xFFFF, 0x1003, 0xD400}},
        {"play", 12, {0, 0xFFFF, 0x1000, 0x0100}}, {"songs", 14, {0, 1, 300, 256}},
        {"start", 16, {0, 2, 255, 0x0102}},        {"speedhi", 18, {0xFFFF, 0x0100, 0, 0}},
        {"speedlo", 20, {1, 2, 0xFF, 0x8000}},
    };
    for (const Field& f : fields) {
        for (int i = 0; i < 4; ++i) {
            write(dir, std::string(f.name) + "-" + std::to_string(i) + ".sid",
                  with16(demo, f.at, f.values[i]));
        }
    }
    for (std::size_t cut : {22, 23, 0x76, 0x7C, 0x7D, 0x7E, 0x100}) {
        write(dir, "cut-" + std::to_string(cut) + ".sid",
              Bytes(demo.begin(), demo.begin() + static_cast<long>(cut)));
    }
    Bytes wrap = demo;  // load address $fff0: the data runs on at $0000
    wrap[0x7C] = 0xF0;
    wrap[0x7D] = 0xFF;
    write(dir, "wrap.sid", wrap);
    Bytes cia = with16(demo, 20, 1);  // subsong 1 timed by the CIA latch the init sets
    write(dir, "cia.sid", cia);
    Bytes rsid = demo;  // the same tune for the C64 machine: RSID, then play address 0
    rsid[0] = 'R';
    write(dir, "rsid.sid", rsid);
    write(dir, "play0.sid", with16(demo, 12, 0));
    // Files that are no tunes, which the file check refuses: text, and
    // the demo tune with a magic one letter off.
    const std::string text = "# Zirpel\n\nZirpel plays Commodore 64 music on Linux.\n";
    write(dir, "text.md", Bytes(text.begin(), text.end()));
    Bytes near = demo;
    near[3] = 'E';
    write(dir, "magic-psie.sid", near);
    Bytes latin1 = demo;  // a title with letters beyond ASCII
    const char title[] = "Zirpel \xE4\xF6\xFC \xDF \xA9";
    std::memcpy(&latin1[0x16], title, sizeof title);
    write(dir, "latin1.sid", latin1);
}

// The register file as 25 writes, then a block of n samples.
void append_frame(Bytes& out, const zirpel::SidRegisterFile& r, std::uint32_t n) {
    const auto regs = zirpel::sid_register_bytes(r);
    for (int reg = 0; reg < 25; ++reg) {
        out.push_back(static_cast<std::uint8_t>(reg));
        out.push_back(regs[reg]);
    }
    out.push_back(static_cast<std::uint8_t>(0xE0 | n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
}

bool synth_streams(const char* demo_path, const std::string& dir) {
    for (int song = 0; song < 2; ++song) {
        zirpel::Engine engine;
        if (!zirpel::open_tune_file(engine, demo_path)) return false;
        engine.tune.current_song_index = static_cast<std::uint8_t>(song);
        zirpel::start_software_playback(engine);
        // Stretches of the tune: frames 0-9 and 400-409, in blocks of 882,
        // of 441 + 441, and of 1, 300 and 581 samples.
        const std::uint32_t splits[3][3] = {{882, 0, 0}, {441, 441, 0}, {1, 300, 581}};
        Bytes streams[2][3];
        for (int frame = 0; frame < 410; ++frame) {
            if (frame > 0) zirpel::run_play_routine(engine);
            if (frame >= 10 && frame < 400) continue;
            for (int s = 0; s < 3; ++s) {
                for (std::uint32_t n : splits[s]) {
                    if (n > 0) append_frame(streams[frame >= 400][s], engine.machine.sid.regs, n);
                }
            }
        }
        for (int part = 0; part < 2; ++part) {
            for (int s = 0; s < 3; ++s) {
                Bytes b{static_cast<std::uint8_t>(s == 2 ? 2 : 0)};  // 44100 Hz, once 22050
                b.insert(b.end(), streams[part][s].begin(), streams[part][s].end());
                write(dir,
                      "demo-song" + std::to_string(song) + "-part" + std::to_string(part) +
                          "-split" + std::to_string(s),
                      b);
            }
        }
    }
    return true;
}

// Note streams for the loop finder (see fuzz/loop_target.cpp): a melody
// that loops after an intro, with and without an exact repeat; one that
// fades to silence; one that never comes back to a frame.
void note_streams(const std::string& dir) {
    const auto stream = [](std::uint8_t limits, std::uint8_t prefix, std::uint8_t plays,
                           const std::vector<Bytes>& frames) {
        Bytes b{limits, 40, 3, prefix, plays};
        for (const Bytes& f : frames) b.insert(b.end(), f.begin(), f.end());
        return b;
    };
    std::vector<Bytes> melody{{0x00, 0x00, 0x00}};
    for (int k = 0; k < 4; ++k) melody.push_back({0x07, static_cast<std::uint8_t>(9 + k), 0xF9});
    for (int k = 0; k < 24; ++k) {
        melody.push_back({static_cast<std::uint8_t>(k % 6 == 5 ? 0x06 : 0x07),
                          static_cast<std::uint8_t>(20 + (k / 3) * 7 % 40), 0xF4});
    }
    write(dir, "loop-after-intro", stream(0x18, 4, 5, melody));
    write(dir, "loop-exact-repeat", stream(0x19, 4, 3, melody));
    std::vector<Bytes> ending{{0x00, 0x00, 0x00}};
    for (int k = 0; k < 30; ++k) {
        ending.push_back({static_cast<std::uint8_t>(k < 20 ? 0x01 : 0x00), 50,
                          static_cast<std::uint8_t>((15 - k / 2) << 4 | 0x06)});
    }
    write(dir, "fade-to-silence", stream(0x08, 30, 0, ending));
    std::vector<Bytes> rising{{0x00, 0x00, 0x00}};
    for (int k = 0; k < 200; ++k) rising.push_back({0x07, static_cast<std::uint8_t>(1 + k), 0xF2});
    write(dir, "never-repeats", stream(0x08, 200, 0, rising));
}

// Song-length databases as the collections wrote them, and broken ones:
// each way of writing a length, comments, CRLF, a byte-order mark, entries
// that are skipped, a line too long to be one, no [Database] line.
void databases(const std::string& dir) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    const std::string texts[] = {
        "[Database]\n; /MUSICIANS/X/Someone/Tune.sid\n" + key + "=3:12 0:45 1:02\n",
        "[Database]\n" + key + "=3:12.500 0:45.1 0:01.02\n",
        "[Database]\n; /A/Tune.sid\n" + key + "=3:12(G) 0:45(M) 1:00\n",
        "\r\n[Database]\r\n\r\n; /A/Tune.sid\r\n" + key + "=1:00\r\n",
        "\xEF\xBB\xBF[Database]\n0123456789ABCDEF0123456789ABCDEF = 1:00  2:00 \n",
        "[Database]\nnonsense line\n0123=1:00\n" + key + "=1:00 x:yy\n" + key + "=\n",
        "[Database]\n\x1B]0;title\x07=1:00\n" + key + "=\x1B[2J\n",
        "[Database]\n" + key + "=" + std::string(4200, '1') + "\n" + key + "=9999:59.999\n",
        key + "=1:00\n[Database]\n",
        "",
    };
    int i = 0;
    for (const std::string& t : texts)
        write(dir, "db-" + std::to_string(i++) + ".md5", Bytes(t.begin(), t.end()));
}

void command_lines(const std::string& dir) {
    const std::vector<std::vector<std::string>> lines = {
        {"info", "tune.sid"},
        {"info", "--json", "a.sid", "b.sid", "--", "-c.sid"},
        {"render", "tune.sid", "-o", "out.wav", "--song", "3", "--seconds", "12.5"},
        {"render", "--seconds", "0.000001", "-o", "-x.wav", "--", "-tune.sid"},
        {"render", "tune.sid", "-o", "out.flac", "--seconds", "1:02:03.5", "--fade", "0:05"},
        {"render", "tune.sid", "--mute", "1,3", "--stems", "--tags", "--force"},
        {"render", "a.sid", "b.sid", "--jobs", "4", "--solo", "2", "-o", "folder"},
        {"render", "tune.sid", "-o", "-", "--seconds", "13:31:35.76"},
        {"dump", "tune.sid", "--frames", "0", "--song", "256"},
        {"play", "--song", "1", "tune.sid", "--seconds", "24:00:00"},
        {"play", "tune.sid", "--mute", "2"},
        {"render", "tune.sid", "--cpu", "nmos", "--pacing", "psid"},
        {"length", "--pacing", "psid", "a.sid", "--all-songs"},
        {"length", "a.sid", "b.sid", "--format", "md5", "--songlengths", "db.md5", "--cpu", "nmos"},
        {"render", "a.sid", "b.sid", "-o", "folder", "--format", "flac", "--tags", "--stems"},
        {"render", "tune.sid", "--format", "flac", "--song", "2", "--force"},
        {"render", "tune.sid", "-o", "x.wav", "--format", "flac"},
        {"render", "tune.sid", "--seconds", "length", "--start", "1:00", "--songlengths", "db"},
        {"render", "tune.sid", "--loops", "3", "--fade", "5", "-o", "x.flac"},
        {"info", "a.sid", "--songlengths", "db.md5", "--pacing", "psid"},
        {"help", "length"},
        {"config"},
        {"info", "a.sid", "--no-config", "--cpu", "nmos"},
        {"render", "tune.sid", "--mode", "c64", "--cpu", "zirpel", "--sid", "zirpel"},
        {"dump", "tune.sid", "--mode", "c64", "--cpu", "zirpel"},
        {"--help"},
        {"--version"},
        {"help", "render"},
        {"render", "--help"},
        {"render", "tune.sid"},
        {"dump", "a.sid", "b.sid"},
        {"59.999999"},
        {"0:59:59"},
    };
    int i = 0;
    for (const auto& line : lines) {
        Bytes b;
        for (std::size_t k = 0; k < line.size(); ++k) {
            if (k > 0) b.push_back(0);
            b.insert(b.end(), line[k].begin(), line[k].end());
        }
        write(dir, "args-" + std::to_string(i++), b);
    }
}

// For each opcode, a state and a short program that starts with it; then
// the stack at both ends, decimal mode, pc wrapping past $FFFF and
// JMP ($xxFF).
void cpu_states(const std::string& dir) {
    std::uint32_t x = 12345;
    auto next = [&x] {
        x = static_cast<std::uint32_t>(x * 1103515245ull + 12345u);  // modulo 2^32
        return static_cast<std::uint8_t>(x >> 16);
    };
    for (int opcode = 0; opcode < 256; ++opcode) {
        // One list, read left to right (an insert of the program after the
        // state trips GCC 12 into a false -Warray-bounds).
        const Bytes b{0x00,   0x10,   next(), next(), next(),
                      next(), next(), 3,      8,      static_cast<std::uint8_t>(opcode),
                      next(), next(), 0xE8,   0x88,   0x69,
                      next(), 0xEA};
        write(dir, "opcode-" + std::to_string(opcode), b);
    }
    const Bytes special[] = {
        {0x00, 0x20, 1, 2, 3, 0x00, 0x00, 4, 3, 0x48, 0x48, 0x68},  // PHA at s = 0
        {0x00, 0x20, 1, 2, 3, 0xFF, 0x00, 4, 3, 0x68, 0x60, 0x40},  // PLA, RTS, RTI at s = $FF
        {0x00, 0x20, 0x99, 2, 3, 0x80, 0x09, 2, 4, 0x69, 0x01, 0xE9, 0x01},  // ADC, SBC with D set
        {0xFF, 0xFF, 1, 2, 3, 0x80, 0x00, 2, 3, 0xAD, 0x34, 0x12},           // LDA abs across $FFFF
        {0x00, 0x20, 1, 2, 3, 0x80, 0x00, 1, 3, 0x6C, 0xFF, 0x10},           // JMP ($10FF)
        {0x00, 0x20, 0xFF, 0x20, 3, 0x80, 0x00, 2, 6, 0x9D, 0xF0, 0xD3, 0xFE, 0x00, 0xD4},
    };
    int i = 0;
    for (const Bytes& b : special) write(dir, "special-" + std::to_string(i++), b);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_corpus TARGET DEMO.sid OUT_DIR\n");
        return 2;
    }
    const std::string target = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    const Bytes demo((std::istreambuf_iterator<char>(in)), {});
    if (demo.size() < 0x7E) {
        std::fprintf(stderr, "make_corpus: %s: not the demo tune\n", argv[2]);
        return 1;
    }
    const std::string dir = argv[3];
    if (target == "header_fuzzer" || target == "run_fuzzer" || target == "psid_fuzzer") {
        tune_files(demo, dir);
    } else if (target == "synth_fuzzer") {
        if (!synth_streams(argv[2], dir)) {
            std::fprintf(stderr, "make_corpus: %s cannot be opened as a tune\n", argv[2]);
            return 1;
        }
    } else if (target == "cpu_fuzzer") {
        cpu_states(dir);
    } else if (target == "cli_fuzzer") {
        command_lines(dir);
    } else if (target == "loop_fuzzer") {
        note_streams(dir);
    } else if (target == "songlengths_fuzzer") {
        databases(dir);
    } else {
        std::fprintf(stderr, "make_corpus: no seeds for '%s'\n", argv[1]);
        return 2;
    }
    return 0;
}

// Writes the fuzzer's seed corpus: the demo tune, and the demo tune with its
// header changed field by field and its data cut short.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_corpus DEMO.sid OUT_DIR\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const Bytes demo((std::istreambuf_iterator<char>(in)), {});
    if (demo.size() < 0x7E) {
        std::fprintf(stderr, "make_corpus: %s: not the demo tune\n", argv[1]);
        return 1;
    }
    const std::string dir = argv[2];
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
    return 0;
}

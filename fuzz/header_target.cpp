// The header parser, the file check and the loader's reading of the header
// against the bytes themselves.
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/loader.h"
#include "engine/psid_header.h"
#include "engine/tune.h"
#include "fuzz/input_file.h"
#include "fuzz/targets.h"

namespace zirpel::fuzz {

namespace {

std::string mismatch(const char* what, long long got, long long want) {
    return std::string(what) + ": " + std::to_string(got) + ", expected " + std::to_string(want);
}

// The fields a written header carries over; the data behind it does not.
std::string compare_fields(const PsidHeader& a, const PsidHeader& b) {
    if (a.magic != b.magic) return "magic '" + a.magic + "' written back as '" + b.magic + "'";
    const struct {
        const char* name;
        long long a, b;
    } numbers[] = {
        {"version", a.version, b.version},
        {"data offset", a.data_offset, b.data_offset},
        {"load address field", a.load_address_field, b.load_address_field},
        {"init address", a.init_address, b.init_address},
        {"play address", a.play_address, b.play_address},
        {"songs", a.songs, b.songs},
        {"start song", a.start_song, b.start_song},
        {"speed", a.speed, b.speed},
        {"has texts", a.has_texts, b.has_texts},
        {"has flags", a.has_flags, b.has_flags},
        {"flags", a.flags, b.flags},
        {"SID bytes", a.sid_bytes, b.sid_bytes},
        {"second SID", a.second_sid, b.second_sid},
        {"third SID", a.third_sid, b.third_sid},
        {"file size", a.file_size, b.file_size},
    };
    for (const auto& n : numbers) {
        if (n.a != n.b) return mismatch((std::string("written back: ") + n.name).c_str(), n.b, n.a);
    }
    if (a.title != b.title) return "title '" + a.title + "' written back as '" + b.title + "'";
    if (a.author != b.author) return "author '" + a.author + "' written back as '" + b.author + "'";
    if (a.released != b.released) {
        return "released '" + a.released + "' written back as '" + b.released + "'";
    }
    return {};
}

}  // namespace

std::string header_target(const std::uint8_t* data, std::size_t size) {
    const std::string& path = input_as_file(data, size);
    const Result<void> check = tune_file_check(path);

    // The check's rule, from the bytes: 22 bytes at least and 1 MiB at
    // most, "PSID" or "RSID" in the first four, and the data (at the low
    // byte of the data offset) with its two load-address bytes.
    const bool long_enough = size >= static_cast<std::size_t>(kPsidMinimumSize);
    const bool not_too_long = size <= static_cast<std::size_t>(kTuneFileLargest);
    const bool magic =
        long_enough && (std::memcmp(data, "PSID", 4) == 0 || std::memcmp(data, "RSID", 4) == 0);
    const bool want_ok =
        long_enough && not_too_long && magic && size >= data[kPsidDataOffsetLow] + 2u;
    if (check.ok() != want_ok) {
        return std::string("file check ") +
               (check.ok() ? "passes" : "refuses (" + check.error() + ")") + " a file of " +
               std::to_string(size) + " bytes";
    }
    if (!check) return check.error().empty() ? "refused without a reason" : "";

    const std::vector<unsigned char> bytes(data, data + size);
    const PsidHeader h = parse_psid_header(bytes);
    const std::size_t data_at = data[kPsidDataOffsetLow];
    if (h.file_size != static_cast<long long>(size))
        return mismatch("file size", h.file_size, size);
    if (h.data_size != static_cast<long long>(size - data_at - 2)) {
        return mismatch("data size", h.data_size, static_cast<long long>(size - data_at - 2));
    }

    // The loader reads what the parser shows.
    Engine engine;
    tune_reset(engine);
    const std::uint16_t load = psid_load(engine, path.c_str());
    const TuneInfo& t = engine.tune;
    if (load != h.data_load_address) return mismatch("load address", load, h.data_load_address);
    // A tune for the C64 machine with init address 0 starts at its load address.
    const std::uint16_t init = t.on_machine && h.init_address == 0 ? load : h.init_address;
    if (t.init_address != init) return mismatch("loaded init address", t.init_address, init);
    if (t.on_machine != tune_needs_machine(h.magic == "RSID", h.play_address)) {
        return "the loader and the header disagree on the C64 machine";
    }
    if (t.play_address != h.play_address) {
        return mismatch("loaded play address", t.play_address, h.play_address);
    }
    if (t.last_song_index != static_cast<std::uint8_t>(h.songs - 1)) {
        return mismatch("last song index", t.last_song_index, (h.songs - 1) & 0xFF);
    }
    if (t.current_song_index != static_cast<std::uint8_t>(h.start_song - 1)) {
        return mismatch("current song index", t.current_song_index, (h.start_song - 1) & 0xFF);
    }
    if (t.speed_byte != static_cast<std::uint8_t>(h.speed)) {
        return mismatch("speed byte", t.speed_byte, h.speed & 0xFF);
    }

    // The SIDs the loader names are those of the header's bytes: the first,
    // then each good address in turn, a third at the second's none.
    std::uint16_t sids[3] = {0xD400, 0, 0};
    int named = 1;
    const std::uint8_t bytes_of[2] = {h.second_sid, h.third_sid};
    for (int k = 0; k < h.sid_bytes; ++k) {
        const std::uint16_t address = psid_sid_address(bytes_of[k]);
        if (address != 0 && (named == 1 || address != sids[1])) sids[named++] = address;
    }
    for (int k = 0; k < 3; ++k) {
        if (t.sid_addresses[k] != sids[k]) {
            return mismatch(("SID " + std::to_string(k + 1) + "'s address").c_str(),
                            t.sid_addresses[k], sids[k]);
        }
    }

    // RAM holds the data from the load address on, wrapping past $FFFF, the
    // later bytes over the earlier ones; the rest is zero.
    const std::uint8_t* tune_data = data + data_at + 2;
    const std::size_t n = size - data_at - 2;
    static std::uint8_t want[65536];
    std::memset(want, 0, sizeof want);
    for (std::size_t i = n > 65536 ? n - 65536 : 0; i < n; ++i) {
        want[(load + i) & 0xFFFF] = tune_data[i];
    }
    if (std::memcmp(engine.machine.ram.bytes, want, sizeof want) != 0) {
        for (std::size_t a = 0; a < 65536; ++a) {
            if (engine.machine.ram.bytes[a] != want[a]) {
                return mismatch(("RAM at " + std::to_string(a)).c_str(),
                                engine.machine.ram.bytes[a], want[a]);
            }
        }
    }

    // The header written back from its fields parses to the same fields.
    const std::vector<std::uint8_t> written = psid_header_bytes(h, size);
    if (written.size() != size) return mismatch("written header size", written.size(), size);
    return compare_fields(
        h, parse_psid_header(std::vector<unsigned char>(written.begin(), written.end())));
}

}  // namespace zirpel::fuzz

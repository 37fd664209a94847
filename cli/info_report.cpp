#include "cli/info_report.h"

#include <cinttypes>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "engine/clock.h"
#include "engine/pacing.h"

namespace zirpel::cli {

namespace {

const char* const kClocks[] = {"unknown", "PAL", "NTSC", "PAL and NTSC"};
const char* const kModels[] = {"unknown", "6581", "8580", "6581 and 8580"};

std::string hex4(std::uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "$%04x", v);
    return buf;
}

double calls_a_second(std::int64_t period) {
    return static_cast<double>(kSampleRate) * kSampleFraction / static_cast<double>(period);
}

std::string calls_per_second(std::int64_t period) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f play calls a second (one per %.2f samples)",
                  calls_a_second(period), static_cast<double>(period) / kSampleFraction);
    return buf;
}

bool per_subsong(const InfoReport& r) {
    if (r.pacing == "psid") return r.header.speed != 0;
    return r.speed_byte != 0 && r.speed_byte != 1;
}

std::uint16_t data_end(const PsidHeader& h) {
    return static_cast<std::uint16_t>(h.data_load_address + h.data_size - 1);
}

// printf into a string.
template <typename... Args>
void add(std::string& out, const char* format, Args... args) {
    const int size = std::snprintf(nullptr, 0, format, args...);
    if (size <= 0) return;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(size) + 1);
    std::snprintf(&out[at], static_cast<std::size_t>(size) + 1, format, args...);
    out.resize(at + static_cast<std::size_t>(size));
}

void add_pacing(std::string& out, const InfoReport& r) {
    if (!per_subsong(r)) {
        add(out, "Pacing:       %s\n", calls_per_second(r.period).c_str());
        return;
    }
    // Bit min(subsong, bits - 1) picks 50 Hz or the CIA timer.
    const int bits = r.timing_bits;
    std::string cia, vbi;
    for (int s = 0; s < r.songs && s < bits; ++s) {
        std::string& list = r.cia_timed[static_cast<std::size_t>(s)] ? cia : vbi;
        list += (list.empty() ? "" : ", ") + std::to_string(s + 1);
    }
    if (r.songs > bits) (r.cia_timed[static_cast<std::size_t>(bits - 1)] ? cia : vbi) += " and up";
    if (r.pacing == "psid") {
        add(out,
            "Pacing:       speed field $%08" PRIx32 " read bit by bit, as in the PSID format:\n",
            r.header.speed);
    } else {
        add(out, "Pacing:       speed field $%08" PRIx32 ", speed byte $%02x read bit by bit:\n",
            r.header.speed, r.speed_byte);
    }
    // "subsong 3", "subsongs 1, 2".
    auto songs = [](const std::string& list) {
        return (list.find_first_of(", ") == std::string::npos ? "subsong " : "subsongs ") + list;
    };
    if (!vbi.empty()) {
        // 50 for the player's own reading, 50.12 or 59.83 for a frame.
        const bool whole = r.vbi_calls == static_cast<double>(static_cast<int>(r.vbi_calls));
        add(out,
            whole ? "              %s: %.0f play calls a second\n"
                  : "              %s: %.2f play calls a second\n",
            songs(vbi).c_str(), r.vbi_calls);
    }
    if (!cia.empty()) {
        add(out, "              %s: the CIA 1 timer A, as each routine call leaves it\n",
            songs(cia).c_str());
    }
    if (r.period_after_init) {
        add(out, "              start song after its init call: %s\n",
            calls_per_second(r.period).c_str());
    }
}

}  // namespace

std::string info_text(const InfoReport& r) {
    const PsidHeader& h = r.header;
    std::string out;
    add(out, "File:         %s\n", r.file.c_str());
    add(out, "Format:       %s version %u\n", h.magic.c_str(), h.version);
    if (h.has_texts) {
        add(out, "Title:        %s\n", h.title.c_str());
        add(out, "Author:       %s\n", h.author.c_str());
        add(out, "Released:     %s\n", h.released.c_str());
    }
    add(out, "Load address: %s\n", hex4(h.data_load_address).c_str());
    add(out, "Init address: %s\n", hex4(r.init_address).c_str());
    add(out, "Play address: %s\n", hex4(r.play_address).c_str());
    add(out, "Songs:        %d\n", r.songs);
    add(out, "Start song:   %d\n", r.start_song);
    add(out, "Speed field:  $%08" PRIx32 "\n", h.speed);
    add(out, "Data:         %lld bytes at %s-%s\n", h.data_size, hex4(h.data_load_address).c_str(),
        hex4(data_end(h)).c_str());
    if (h.has_flags) {
        const unsigned clock = (h.flags >> 2) & 3, model = (h.flags >> 4) & 3;
        add(out, "Made for:     %s clock, SID %s (played here as %s, %s)\n", kClocks[clock],
            kModels[model], r.clock.c_str(), r.sid == "zirpel" ? "6581" : r.sid.c_str());
    }
    add(out, "Clock:        %s (%s), %u Hz\n", r.clock.c_str(), r.clock_reason.c_str(),
        static_cast<unsigned>(r.clock_hz));
    if (r.on_machine) {
        add(out, "Runs on:      the C64 machine (%s, %u Hz), NMOS 6510: %s\n", r.clock.c_str(),
            static_cast<unsigned>(r.clock_hz),
            r.rsid ? "an RSID tune" : "a PSID tune without a play routine");
        out += "Pacing:       the tune's own interrupts (CIA timers, raster)\n";
    } else {
        add_pacing(out, r);
    }
    add(out, "Processor:    %s\n",
        r.processor != "nmos" ? "zirpel (the player's own 6510)"
        : r.on_machine        ? "nmos (an accurate NMOS 6510, as the C64 machine needs)"
                              : "nmos (an accurate NMOS 6510)");
    add(out, "SID:          %s\n",
        r.sid == "zirpel" ? "zirpel (the player's own synthesiser)"
        : r.sid == "8580" ? "8580 (the SID chip model as an 8580)"
                          : "6581 (the SID chip model as a 6581)");
    // The SIDs, when the header names more than one.
    for (std::size_t n = 0; r.sids.size() > 1 && n < r.sids.size(); ++n) {
        const InfoSid& s = r.sids[n];
        add(out, "SID %zu:        %s, made for %s, %s%s\n", n + 1, hex4(s.address).c_str(),
            kModels[s.model & 3], s.plays ? "played as " : "not played",
            s.plays ? s.played_as.c_str() : "");
    }
    for (const std::string& n : r.notes) add(out, "Note:         %s\n", n.c_str());
    return out;
}

namespace {

std::string dump(const nlohmann::ordered_json& j) {
    // File names need not be UTF-8: bytes that are not come out as U+FFFD.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string info_json(const InfoReport& r) {
    using nlohmann::ordered_json;
    const PsidHeader& h = r.header;
    ordered_json header = {
        {"magic", h.magic},
        {"version", h.version},
        {"data_offset", h.data_offset},
        {"load_address", h.load_address_field},
        {"init_address", h.init_address},
        {"play_address", h.play_address},
        {"songs", h.songs},
        {"start_song", h.start_song},
        {"speed", h.speed},
    };
    if (h.has_texts) {
        header["title"] = h.title;
        header["author"] = h.author;
        header["released"] = h.released;
    }
    if (h.has_flags) {
        header["flags"] = h.flags;
        header["clock"] = kClocks[(h.flags >> 2) & 3];
        header["sid_model"] = kModels[(h.flags >> 4) & 3];
    }
    ordered_json cia = ordered_json::array(), vbi = ordered_json::array();
    for (int s = 0; s < r.songs; ++s) {
        (r.cia_timed[static_cast<std::size_t>(s)] ? cia : vbi).push_back(s + 1);
    }
    ordered_json pacing = {
        {"rule", r.pacing},
        {"speed_byte", r.speed_byte},
        {"by_subsong", per_subsong(r)},
        {"subsongs_50hz", vbi},
        {"subsongs_cia_timer", cia},
        {"start_song_calls_per_second", calls_a_second(r.period)},
        {"start_song_samples_per_call", static_cast<double>(r.period) / kSampleFraction},
    };
    ordered_json sids = ordered_json::array();
    for (const InfoSid& s : r.sids) {
        ordered_json sid = {
            {"address", s.address}, {"model", kModels[s.model & 3]}, {"plays", s.plays}};
        if (s.plays) sid["played_as"] = s.played_as;
        sids.push_back(sid);
    }
    const ordered_json j = {
        {"file", r.file},
        {"header", header},
        {"load_address", h.data_load_address},
        {"init_address", r.init_address},
        {"play_address", r.play_address},
        {"songs", r.songs},
        {"start_song", r.start_song},
        {"data_size", h.data_size},
        {"data_end", data_end(h)},
        {"file_size", h.file_size},
        {"pacing", pacing},
        {"clock", {{"plays", r.clock}, {"why", r.clock_reason}, {"hz", r.clock_hz}}},
        {"machine", r.on_machine},
        {"processor", r.processor},
        {"sid", r.sid},
        {"c64_startup", r.c64_startup},
        {"sids", sids},
        {"notes", r.notes},
    };
    if (!r.length) return dump(j);
    ordered_json with_length = j;
    with_length["length"] = {
        {"ms", r.length->known ? ordered_json(r.length->millis) : ordered_json(nullptr)},
        {"source", r.length->source},
        {"why", r.length->why},
    };
    return dump(with_length);
}

std::string info_error_json(const std::string& file, const std::string& reason) {
    return dump(nlohmann::ordered_json{{"file", file}, {"error", reason}});
}

}  // namespace zirpel::cli

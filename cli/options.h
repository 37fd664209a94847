// Command-line parsing for zirpel-cli.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cpu/memory.h"

namespace zirpel::cli {

enum class Verb { Help, Version, Info, Render, Dump, Play };

struct Options {
    Verb verb = Verb::Help;
    std::string file;
    std::string output;                // render: -o
    std::optional<int> song;           // 1-based; absent: the file's start song
    std::int64_t micros = 10'000'000;  // --seconds, in microseconds
    bool seconds_given = false;
    std::int64_t frames = 1500;      // dump: --frames
    std::vector<std::string> files;  // render: every file given, file the first
    int jobs = 0;                    // render: --jobs; 0: one thread per core
    CpuKind cpu = CpuKind::Zirpel;   // --cpu zirpel|nmos
};

struct ParseResult {
    bool ok = false;
    Options options;
    std::string error;  // for a usage error
};

ParseResult parse_options(const std::vector<std::string>& args);

// "12.5" -> 12500000; nullopt for anything but a positive decimal number of at
// most a day, with at most six decimals.
std::optional<std::int64_t> parse_seconds(const std::string& text);

extern const char* const kUsage;

}  // namespace zirpel::cli

// The fuzz targets' work, one function per target, shared by the libFuzzer
// entry points (fuzz_main.cpp) and the regression tests, which run every
// input kept in fuzz/regressions/<name>/ through the same function.
//
// A target takes any bytes and returns an empty string, or one line saying
// what went wrong: two implementations that must agree and do not, or a
// promise of the code that does not hold. A crash, undefined behaviour or a
// hang shows itself to the caller (the sanitizers, libFuzzer's timeout, the
// test's clock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zirpel::fuzz {

using TargetFunction = std::string (*)(const std::uint8_t* data, std::size_t size);

// The file check's rule (the size, the magic, the data offset), the
// PSID/RSID header parser, and the loader's reading of the same fields: no
// code runs.
std::string header_target(const std::uint8_t* data, std::size_t size);

// The file as a tune: load, then the init call and a few play calls with
// synthesis under small cycle bounds, for three subsongs; a snapshot of the
// engine carries on exactly as the engine; the start song's length scan
// reports a place inside what it scanned.
std::string run_target(const std::uint8_t* data, std::size_t size);

// The whole offline path with the player's own bounds: load, init, 100
// play calls with synthesis, for subsongs 0, the start song and 255.
std::string psid_target(const std::uint8_t* data, std::size_t size);

// A stream of register writes and block lengths through synth_fill() and
// through the sample-by-sample definition: the same samples, the same state.
std::string synth_target(const std::uint8_t* data, std::size_t size);

// The 6510 on random states and programs against its reference.
std::string cpu_target(const std::uint8_t* data, std::size_t size);

// zirpel-cli's argument parsing: arguments separated by NUL bytes.
std::string cli_target(const std::uint8_t* data, std::size_t size);

// The song-length finder on note streams of a prefix and a repeated
// pattern: what it finds lies inside the stream.
std::string loop_target(const std::uint8_t* data, std::size_t size);

// The song-length database reader on any text: the file and the text read
// the same; its entries and warnings are sound and read back the same.
std::string songlengths_target(const std::uint8_t* data, std::size_t size);

struct Target {
    const char* name;  // also the folder of its regressions and findings
    TargetFunction run;
    int timeout_seconds;  // one input running longer is a hang
};

// Every target, in the order make fuzz runs them.
std::span<const Target> targets();

}  // namespace zirpel::fuzz

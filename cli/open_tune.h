// The tune a command works on: the file opened into an engine with the
// options' settings and subsong, and its header's texts.
#pragma once

#include <optional>
#include <string>

#include "cli/audio_tags.h"
#include "engine/psid_header.h"
#include "engine/result.h"

namespace zirpel {
struct Engine;
struct TuneInfo;
}  // namespace zirpel

namespace zirpel::cli {

struct Options;

// Opens the file into the engine with the options' settings (--cpu,
// --pacing, the muted voices) and selects the subsong: --song, or the
// file's start song. Fails when the file is refused or the subsong does not
// exist; the reason reads after the file's name.
Result<void> open_tune(Engine& engine, const std::string& file, const Options& options);

// The file's header; none when the file is too short to hold one.
std::optional<PsidHeader> read_header(const std::string& file);

// What the audio files say about the tune: the header's texts and the
// subsong selected in tune_info.
AudioTags tags_of(const std::string& file, const TuneInfo& tune_info);

}  // namespace zirpel::cli

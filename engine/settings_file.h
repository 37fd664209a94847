// The settings the player keeps between runs, and the file they live in:
// $XDG_CONFIG_HOME/zirpel/zirpel.conf, or ~/.config/zirpel/zirpel.conf
// without it. The file is an INI file as QSettings writes one, the keys
// under [General], each named after the zirpel-cli option that sets the same
// thing: "cpu=nmos", "pacing=psid". The dialog writes it when a setting is
// switched and reads it at its start; zirpel-cli takes its defaults from it.
// Both go through this file, so they agree on every key and value.
//
// Each remembered setting is one row of setting_rows(): a key, the words it
// takes (or a range of numbers) and how it reads and writes EngineSettings.
// A new setting is a new row; the reader, the writer, `zirpel-cli config`
// and the dialog follow it.
//
//   SettingsRead read = read_settings_file(path);
//   if (std::string w = settings_warning(read); !w.empty()) warn(path + ": " + w);
//   apply_settings(engine, read.settings);
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/result.h"
#include "engine/settings.h"

namespace zirpel {

struct SettingRow {
    const char* key;  // "cpu": the zirpel-cli option without its dashes
    // The words the key takes, between bars ("zirpel|nmos"), each standing
    // for its place; or null for a whole number from min to max.
    const char* choices;
    int (*get)(const EngineSettings&);  // the place of the value (or the number)
    void (*set)(EngineSettings&, int);
    int min = 0, max = 0;
};

std::span<const SettingRow> setting_rows();

// The value of a row as the file writes it: "nmos".
std::string setting_text(const SettingRow& row, const EngineSettings& settings);

// What a file gave: the settings it sets over the ones it was read over,
// which rows it set, and what in it was not taken, each in a few words
// ("unknown key 'volume' (line 3)").
struct SettingsRead {
    EngineSettings settings;
    bool found = false;                 // the file is there
    std::string error;                  // it is there but cannot be read: all defaults
    std::vector<bool> from_file;        // per row of setting_rows()
    std::vector<std::string> problems;  // in what it holds, each left out
};

// Reads the file over `base`. A file that is not there is no problem; one
// that cannot be read is an error; an unknown key, a bad value or a line
// that is no key=value a problem, and is otherwise ignored.
SettingsRead read_settings_file(const std::string& path, const EngineSettings& base = {});

// The error or the problems as one line, empty when there are none:
// "unknown key 'volume' (line 3); 'cpu=6502' takes zirpel or nmos (line 4):
// ignored".
std::string settings_warning(const SettingsRead& read);

// Writes the rows' values of `settings` into the file, creating it and its
// folders when needed. Only the keys whose values change are rewritten:
// comments, other groups, keys this version does not know and values it
// cannot read stay as they are. The file is replaced in one rename, so a
// failed write leaves the old one.
Result<void> write_settings_file(const std::string& path, const EngineSettings& settings);

// Where the file is: under XDG_CONFIG_HOME when that is an absolute path,
// otherwise under HOME's .config. Fails when neither is set.
Result<std::string> settings_file_path();

}  // namespace zirpel

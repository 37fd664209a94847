// zirpel-cli config, and the settings file's defaults under every other
// command's options.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/report.h"
#include "cli/settings_defaults.h"
#include "engine/settings_file.h"

namespace zirpel::cli {

namespace {

// Whether the command plays or looks at a tune, and so takes the settings.
bool takes_settings(Verb verb) {
    return verb != Verb::Help && verb != Verb::Version && verb != Verb::Config;
}

}  // namespace

Result<Options> parse_with_settings_file(const std::vector<std::string>& args,
                                         std::vector<Note>& notes) {
    Result<Options> parsed = parse_options(args);
    if (!parsed || parsed->no_config || !takes_settings(parsed->verb)) return parsed;
    // Without a home there is no file to read: the defaults, as with none.
    const Result<std::string> path = settings_file_path();
    if (!path) return parsed;
    const SettingsRead read = read_settings_file(*path);
    if (const std::string warning = settings_warning(read); !warning.empty()) {
        notes.push_back({*path, warning});
    }
    // The same command line again over the file's settings; it read once, so
    // it reads again.
    return parse_options(args, read.settings);
}

int run_config(const Options&) {
    const Result<std::string> path = settings_file_path();
    if (!path) return report_failure("the settings file", "cannot be found: " + path.error());
    const SettingsRead read = read_settings_file(*path);
    std::printf("Settings file: %s%s\n", path->c_str(),
                read.found ? "" : " (not there yet: the defaults apply)");
    for (std::size_t i = 0; i < setting_rows().size(); ++i) {
        const SettingRow& row = setting_rows()[i];
        std::printf("%s=%s%s\n", row.key, setting_text(row, read.settings).c_str(),
                    read.from_file[i] ? "" : " (default)");
    }
    std::fflush(stdout);
    if (const std::string warning = settings_warning(read); !warning.empty()) {
        report_notes({{*path, warning}});
    }
    if (std::ferror(stdout)) return report_failure("standard output", "cannot be written");
    return 0;
}

}  // namespace zirpel::cli

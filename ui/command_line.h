// The player's command line: `zirpel [FILE]`, `zirpel --help`,
// `zirpel --version`; and the start-up before any window: a missing
// display is said in one line instead of Qt's abort.
#pragma once

#include <string>
#include <vector>

namespace zirpel::ui {

struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    std::string file;   // Run: the tune to open and play, empty for none
    std::string error;  // UsageError: what is wrong, in one line
};

CommandLine parse_command_line(const std::vector<std::string>& args);

extern const char* const kProgramUsage;
// Two lines: the program and its version, then its version information.
std::string program_version_text();

// The whole program: help and version print without a display; otherwise
// the dialog runs, opening the file argument once it shows. The exit code:
// 0, 1 when there is no display, 2 for a usage error.
int run_program(int argc, char** argv);

}  // namespace zirpel::ui

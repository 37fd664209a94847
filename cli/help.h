// zirpel-cli's help texts and its manual page, both made from the option
// and command tables (cli/options.h) and the few paragraphs of prose the
// page has besides (cli/help.cpp): an option or a command is described in
// one place, and --help, `COMMAND --help`, `help COMMAND` and the page
// follow it. The build writes the page with cli/make_man_page.cpp.
#pragma once

#include <optional>
#include <string>

#include "cli/options.h"

namespace zirpel::cli {

// What --help prints: the overview, or the command's own help.
std::string help_text(std::optional<Verb> command);

// The manual page zirpel-cli(1) in roff, for the program of that version.
std::string man_page(const std::string& version);

}  // namespace zirpel::cli

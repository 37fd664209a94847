// zirpel-cli's command line read over the settings file's defaults
// (engine/settings_file.h): the file gives the settings it keeps, the
// options still win, and --no-config leaves the file unread.
//
//   std::vector<Note> notes;
//   Result<Options> parsed = parse_with_settings_file(args, notes);
//   report_notes(notes);  // what in the file was not taken, in one line
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/report.h"
#include "engine/result.h"

namespace zirpel::cli {

Result<Options> parse_with_settings_file(const std::vector<std::string>& args,
                                         std::vector<Note>& notes);

}  // namespace zirpel::cli

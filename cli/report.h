// What zirpel-cli says on standard error. Only the edge prints: main, the
// command functions (run_info, run_render, ...) and the batch's console.
// The helpers they call hand back a Result (engine/result.h) and print
// nothing themselves.
//
//   Result<Options> parsed = parse_options(args);
//   if (!parsed) return report_usage(parsed.error());
//   Result<void> opened = open_tune(engine, file, options);
//   if (!opened) return report_failure(file, opened.error());
#pragma once

#include <string>

namespace zirpel::cli {

// "zirpel-cli: SUBJECT: reason"; returns 1, the exit code of failed work.
int report_failure(const std::string& subject, const std::string& reason);

// "zirpel-cli: ERROR; try 'zirpel-cli --help'"; returns 2, the exit code of
// a usage error.
int report_usage(const std::string& error);

}  // namespace zirpel::cli

// The zirpel-cli commands. Each returns the process exit code: 0 done,
// 1 the work failed (a message on standard error), 2 a usage error.
#pragma once

#include "cli/options.h"

namespace zirpel {
struct Engine;
}

namespace zirpel::cli {

int run_info(const Options& options);
int run_render(const Options& options);
int run_dump(const Options& options);
int run_play(const Options& options);

// Opens the tune and selects the subsong (--song or the file's start
// song). False, with the message given, when the file is refused or the
// subsong does not exist.
bool open_and_select(Engine& engine, const Options& options);

}  // namespace zirpel::cli

// The zirpel-cli commands. Each returns the process exit code: 0 done,
// 1 the work failed (a message on standard error), 2 a usage error.
#pragma once

#include "cli/options.h"

namespace zirpel::cli {

int run_info(const Options& options);
int run_render(const Options& options);
int run_dump(const Options& options);
int run_play(const Options& options);    // play.cpp
int run_length(const Options& options);  // length_command.cpp

}  // namespace zirpel::cli

// The zirpel-cli commands. Each returns the process exit code: 0 done,
// 1 the work failed, 2 a usage error. They are the edge: what they print
// on standard output is the command's work, and the failures and notes
// their helpers hand back they tell on standard error (cli/report.h).
#pragma once

#include "cli/options.h"

namespace zirpel::cli {

int run_info(const Options& options);    // commands.cpp
int run_render(const Options& options);  // commands.cpp; several files: cli/batch.h
int run_dump(const Options& options);    // commands.cpp
int run_play(const Options& options);    // play.cpp
int run_length(const Options& options);  // length_command.cpp
int run_config(const Options& options);  // config_command.cpp

}  // namespace zirpel::cli

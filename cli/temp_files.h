// The temporary files of the renders under way (an output is written under
// OUT.partXXXXXX beside its place and renamed there once complete), and the
// signals that end zirpel-cli while they exist: SIGTERM, SIGINT and SIGHUP
// remove them before the program ends.
//
//   std::string temp = path + ".partXXXXXX";
//   Result<int> fd = temp_file_create(temp);      // mkstemp, and known
//   ... write ...
//   temp_file_place(temp, path, replace);         // renamed into place
//   temp_file_remove(temp);                       // or gone, on failure
//
//   return run_removing_temp_files_on_signal([&] { return render_all(); });
//
// Each file is made, placed and removed under one lock, which the cleanup
// on a signal takes too: it sees every temporary file that exists, and none
// is made after it.
#pragma once

#include <functional>
#include <string>

#include "engine/result.h"

namespace zirpel::cli {

// mkstemp() on `path_template` (its last six characters XXXXXX): the
// descriptor of the new file, its name in path_template. Fails once the
// cleanup has run.
Result<int> temp_file_create(std::string& path_template);

// Renames a finished temporary file to path; unless replace, atomically
// only when no file of that name exists (errno EEXIST otherwise). Returns
// whether it was placed; it is no longer temporary either way.
bool temp_file_place(const std::string& temp_path, const std::string& path, bool replace);

// Removes a temporary file that will not be placed.
void temp_file_remove(const std::string& temp_path);

// Runs work on a thread of its own (it may start more) while this thread
// waits for it and for SIGTERM, SIGINT and SIGHUP, which no other thread
// then takes. On one of them every temporary file is removed and the
// process ends by that signal, so its exit status is 128 + the signal;
// otherwise work's exit code is returned. A signal the program was started
// with ignored (nohup, a background job) stays ignored.
int run_removing_temp_files_on_signal(const std::function<int()>& work);

// Ends the process by `signal` as its default action does, after a front
// end has cleaned up what it had to (the exit status 128 + signal, which a
// shell reads as interrupted).
[[noreturn]] void end_by_signal(int signal);

}  // namespace zirpel::cli

// What zirpel-cli says on standard error. Only the edge prints: main, the
// command functions (run_info, run_render, ...) and the batch's console.
// The helpers they call hand back a Result (engine/result.h) and the notes
// below, and print nothing themselves.
//
//   Result<Options> parsed = parse_options(args);
//   if (!parsed) return report_usage(parsed.error());
//   Result<void> opened = open_tune(engine, file, options);
//   if (!opened) return report_failure(file, opened.error());
#pragma once

#include <string>
#include <vector>

namespace zirpel::cli {

// "zirpel-cli: SUBJECT: reason"; returns 1, the exit code of failed work.
int report_failure(const std::string& subject, const std::string& reason);

// The same for a reason that already begins with its subject ("OUT.wav:
// cannot be written: ..."), as a render's does, which may fail on any of
// its outputs; returns 1.
int report_named_failure(const std::string& subject_and_reason);

// Flushes standard output, where a command's work goes: `code` when all of
// it was written, otherwise "zirpel-cli: standard output: cannot be
// written: REASON" (a full disk, a closed pipe) and 1.
int finish_standard_output(int code);

// Writes the text (help, the version) to standard output and flushes it:
// 0, or the failure as finish_standard_output() tells it and 1.
int print_to_standard_output(const std::string& text);

// "zirpel-cli: ERROR; try 'zirpel-cli --help'"; returns 2, the exit code of
// a usage error.
int report_usage(const std::string& error);

// A line about a file that does not stop the work: a warning, shown as
// "zirpel-cli: SUBJECT: text", or a plain notice, shown as "SUBJECT: text"
// ("tune.sid: length 3:12.340 (loop: ...)").
struct Note {
    std::string subject, text;
    bool warning = true;
};

void report_notes(const std::vector<Note>& notes);

}  // namespace zirpel::cli

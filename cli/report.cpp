#include "cli/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zirpel::cli {

int report_failure(const std::string& subject, const std::string& reason) {
    return report_named_failure(subject + ": " + reason);
}

int report_named_failure(const std::string& subject_and_reason) {
    std::fprintf(stderr, "zirpel-cli: %s\n", subject_and_reason.c_str());
    return 1;
}

namespace {

int cannot_write_standard_output(int why) {
    return report_failure(
        "standard output",
        why != 0 ? std::string("cannot be written: ") + std::strerror(why) : "cannot be written");
}

}  // namespace

int finish_standard_output(int code) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int why = errno;
    if (flushed && std::ferror(stdout) == 0) return code;
    // An earlier write failed and took its reason with it, unless the
    // flush failed again just now.
    return cannot_write_standard_output(why);
}

int print_to_standard_output(const std::string& text) {
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    const int why = errno;
    if (!written) return cannot_write_standard_output(why);
    return finish_standard_output(0);
}

int report_usage(const std::string& error) {
    std::fprintf(stderr, "zirpel-cli: %s; try 'zirpel-cli --help'\n", error.c_str());
    return 2;
}

void report_notes(const std::vector<Note>& notes) {
    for (const Note& n : notes) {
        std::fprintf(stderr, "%s%s: %s\n", n.warning ? "zirpel-cli: " : "", n.subject.c_str(),
                     n.text.c_str());
    }
}

}  // namespace zirpel::cli

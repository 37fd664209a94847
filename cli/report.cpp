#include "cli/report.h"

#include <cstdio>

namespace zirpel::cli {

int report_failure(const std::string& subject, const std::string& reason) {
    return report_named_failure(subject + ": " + reason);
}

int report_named_failure(const std::string& subject_and_reason) {
    std::fprintf(stderr, "zirpel-cli: %s\n", subject_and_reason.c_str());
    return 1;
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

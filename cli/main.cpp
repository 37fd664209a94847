// zirpel-cli: the command-line front end of the player.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/help.h"
#include "cli/options.h"
#include "cli/report.h"
#include "cli/settings_defaults.h"
#include "zirpel_version.h"

int main(int argc, char** argv) {
    using namespace zirpel::cli;
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<Note> notes;
    const zirpel::Result<Options> parsed = parse_with_settings_file(args, notes);
    if (!parsed) return report_usage(parsed.error());
    report_notes(notes);
    const Options& o = *parsed;
    switch (o.verb) {
        case Verb::Help: return print_to_standard_output(help_text(o.help_for));
        case Verb::Version:
            return print_to_standard_output(
                std::string("zirpel-cli ") + ZIRPEL_VERSION_STRING + "\n" + ZIRPEL_PRODUCT_NAME +
                " " + ZIRPEL_FILE_VERSION_TEXT + " (" + ZIRPEL_FILE_DESCRIPTION +
                "), file version " + ZIRPEL_FILE_VERSION + ", " + ZIRPEL_LEGAL_COPYRIGHT + "\n");
        case Verb::Info: return run_info(o);
        case Verb::Render: return run_render(o);
        case Verb::Dump: return run_dump(o);
        case Verb::Play: return run_play(o);
        case Verb::Length: return run_length(o);
        case Verb::Config: return run_config(o);
    }
    return 2;
}

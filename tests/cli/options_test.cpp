// zirpel-cli's command line as a user meets it: times in the forms people
// write them, their limits, one-line usage errors, help for each command and
// the manual page.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "engine/psid_fixture.h"
#include "run_process.h"
#include "test_files.h"
#include "zirpel_version.h"

namespace zirpel::test {
namespace {

ProcessResult cli(const std::vector<std::string>& args) {
    return run_process(ZIRPEL_CLI, args);
}

std::vector<std::uint8_t> quiet_tune() {
    return PsidBuilder{}.bytes();
}

// A render's length shows the time it was given, rounded up to 20 ms blocks.
TEST(CliTimes, EachFormRendersItsLength) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", quiet_tune());
    struct Case {
        const char* text;
        std::uint32_t blocks;
    };
    const Case cases[] = {
        {"2", 100},
        {"1.5", 75},
        {".02", 1},
        {"0.000001", 1},
        {"1.", 50},
        {"0:02", 100},
        {"0:01.25", 63},
        {"00:01.999999", 100},
        {"0:00:02", 100},
        {"0:00:01.5", 75},
        {"0:00:00.000001", 1},
    };
    for (const Case& c : cases) {
        const std::string wav = dir.file("out.wav");
        const ProcessResult r = cli({"render", tune, "-o", wav, "--seconds", c.text});
        ASSERT_EQ(r.exit_code, 0) << c.text << ": " << r.err;
        EXPECT_EQ(read_file(wav).size(), 44u + c.blocks * 882 * 2) << c.text;
    }
}

// Times up to the limit are accepted: the command gets as far as the file,
// which is missing (exit 1, not a usage error).
TEST(CliTimes, TheLimitsThemselvesAreAccepted) {
    TempDir dir;
    const std::string missing = dir.file("missing.sid");
    const std::vector<std::vector<std::string>> cases = {
        {"render", missing, "--seconds", "13:31:35.76"},
        {"render", missing, "--seconds", "48695.76"},
        {"render", missing, "-o", dir.file("x.flac"), "--seconds", "24:00:00"},
        {"render", missing, "-o", dir.file("x.FLAC"), "--seconds", "1440:00"},
        {"play", missing, "--seconds", "24:00:00"},
        {"render", missing, "--seconds", "3", "--fade", "3"},
        {"render", missing, "--fade", "0:10"},
        {"render", missing, "--fade", "0"},
        // FLAC by --format: the default name, and several files.
        {"render", missing, "--format", "flac", "--seconds", "24:00:00"},
        {"render", missing, missing, "-o", dir.file("out"), "--format", "flac", "--seconds",
         "24:00:00"},
    };
    for (const auto& args : cases) {
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exit_code, 1) << args[3] << ": " << r.err;
        EXPECT_NE(r.err.find("No such file"), std::string::npos) << r.err;
    }
}

TEST(CliTimes, BadTimesSayWhatIsWrongAndTheRealLimit) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", quiet_tune());
    const std::string syntax = "takes S, M:SS or H:MM:SS (with an optional fraction), not '";
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::string flac = dir.file("x.flac");
    const Case cases[] = {
        {{"--seconds", "abc"}, "--seconds " + syntax + "abc'"},
        {{"--seconds", ""}, "--seconds " + syntax + "'"},
        {{"--seconds", "1:5"}, syntax + "1:5'"},
        {{"--seconds", "1:60"}, syntax + "1:60'"},
        {{"--seconds", "1:60:00"}, syntax + "1:60:00'"},
        {{"--seconds", "1:00:00:00"}, syntax + "1:00:00:00'"},
        {{"--seconds", ":30"}, syntax + ":30'"},
        {{"--seconds", "1::00"}, syntax + "1::00'"},
        {{"--seconds", "1:00:"}, syntax + "1:00:'"},
        {{"--seconds", "1.2345678"}, syntax + "1.2345678'"},
        {{"--seconds", "1.5.0"}, syntax + "1.5.0'"},
        {{"--seconds", "1,5"}, syntax + "1,5'"},
        {{"--seconds", "-1"}, syntax + "-1'"},
        {{"--seconds", "0"}, "--seconds must be longer than 0, not '0'"},
        {{"--seconds", "0:00.000"}, "--seconds must be longer than 0, not '0:00.000'"},
        {{"--seconds", "13:31:35.760001"},
         "--seconds is at most 13:31:35.76 (a WAV file holds at most 4 GiB), not "
         "'13:31:35.760001'"},
        {{"--seconds", "812:00"}, "--seconds is at most 13:31:35.76"},
        {{"--seconds", "999999999999"}, "--seconds is at most 13:31:35.76"},
        {{"-o", flac, "--seconds", "24:00:00.5"},
         "--seconds is at most 24:00:00 (a day), not '24:00:00.5'"},
        {{"--fade", "11"}, "--fade is at most 10 (the render's length), not '11'"},
        {{"--fade", "2.5", "--seconds", "0:02"}, "--fade is at most 2 (the render's length)"},
        {{"--seconds", "1:30", "--fade", "1:30.1"}, "--fade is at most 1:30 (the render's length)"},
        {{"--fade", "x"}, "--fade " + syntax + "x'"},
        {{"--seconds"}, "--seconds needs a time"},
        {{"--fade"}, "--fade needs a time"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", tune};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exit_code, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    const ProcessResult play = cli({"play", tune, "--seconds", "24:00:01"});
    EXPECT_EQ(play.exit_code, 2);
    EXPECT_NE(play.err.find("--seconds is at most 24:00:00 (a day), not '24:00:01'"),
              std::string::npos)
        << play.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.wav")));
}

TEST(CliUsage, ErrorsAreOneLineEndingInTheHelpHint) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", quiet_tune());
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"render", tune, "--mute", "4"}, "--mute takes voices 1, 2 and 3, such as 1,3, not '4'"},
        {{"render", tune, "--mute", "1,,2"}, "--mute takes voices"},
        {{"render", tune, "--solo", ""}, "--solo takes voices"},
        {{"render", tune, "--solo"}, "--solo needs voices"},
        {{"render", tune, "--mute", "1", "--solo", "2"}, "--mute and --solo do not go together"},
        {{"render", tune, "--stems", "-o", "-"}, "--stems writes files"},
        {{"dump", tune, "--mute", "1"}, "unknown option '--mute' for 'dump'"},
        {{"info", tune, "--force"}, "unknown option '--force' for 'info'"},
        {{"play", tune, "--fade", "1"}, "unknown option '--fade' for 'play'"},
        {{"render", tune, "--json"}, "unknown option '--json' for 'render'"},
        {{"dump", tune, tune}, "more than one file given"},  // play takes several since
        {{"play", tune, "--song", "2", "--all-songs"}, "--song and --all-songs exclude each other"},
        {{"render", tune, tune, "-o", "-"}, "-o - takes one file"},
        {{"render", tune, tune, "-o", "x.flac"}, "-o x.flac names one FLAC file"},
        {{"render", tune, "-o", "x.wav", "--format", "flac"},
         "--format flac does not go with -o x.wav, which names a wav file"},
        {{"render", tune, "--format", "wav", "-o", "x.FLAC"},
         "--format wav does not go with -o x.FLAC, which names a flac file"},
        {{"render", tune, "-o", "-", "--format", "flac"},
         "--format flac does not go with -o -, which is a WAV stream"},
        {{"render", tune, "--format", "ogg"}, "--format takes wav or flac, not 'ogg'"},
        {{"render", tune, "--format"}, "--format needs wav or flac"},
        {{"length", tune, "--format", "wav"}, "--format knows only 'md5', not 'wav'"},
        {{"info", tune, "--format", "flac"}, "unknown option '--format' for 'info'"},
        {{"render", tune, "--all-songs"}, "unknown option '--all-songs' for 'render'"},
        {{"render", tune, "--song", "--", "x"}, "--song needs a number"},
        {{"help", "frobnicate"}, "unknown command 'frobnicate'"},
        {{"render"}, "'render' needs a FILE"},
        // "--" ends the options wherever it stands, also where a file name
        // was due: the --help after it is a file, not a request for help.
        {{"render", tune, "-o", "--", "--help"}, "-o needs a file name"},
        {{"render", tune, "--songlengths", "--", "--help"}, "--songlengths needs a file name"},
        {{"length", tune, "--songlengths", "--", "-h"}, "--songlengths needs a file name"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = cli(c.args);
        EXPECT_EQ(r.exit_code, 2) << c.says;
        EXPECT_EQ(r.err.rfind("zirpel-cli: ", 0), 0u) << r.err;
        EXPECT_TRUE(r.err.ends_with("; try 'zirpel-cli --help'\n")) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// The options a help text shows, such as "--fade" and "-o".
std::set<std::string> options_in(const std::string& text) {
    std::set<std::string> found;
    const std::regex option(R"((^|[\s\[|])(--?[a-z][a-z0-9-]*))");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
        found.insert((*it)[2].str());
    }
    return found;
}

// What a command writes on standard output and cannot (a full disk): the
// reason in one line and exit code 1, for the help and the version as for
// the work of info, dump and length.
TEST(CliUsage, StandardOutputThatCannotBeWrittenFailsWithTheReason) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    TempDir dir;
    const std::string tune = dir.write("t.sid", quiet_tune());
    for (const std::string& args :
         {std::string("--help"), std::string("--version"), std::string("help render"),
          std::string("render --help"), "info " + tune, "dump " + tune, "length " + tune}) {
        SCOPED_TRACE(args);
        const ProcessResult r =
            run_process("/bin/sh", {"-c", std::string(ZIRPEL_CLI) + " " + args + " > /dev/full"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err,
                  "zirpel-cli: standard output: cannot be written: No space left on device\n");
    }
}

TEST(CliUsage, EachCommandHasItsOwnHelp) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", quiet_tune());
    struct Case {
        const char* command;
        std::vector<std::string> has;
    };
    const Case cases[] = {
        {"info",
         {"--json", "--songlengths", "--scan-budget", "--cpu", "--pacing", "--sid", "--c64-startup",
          "--clock", "--no-config", "--mode"}},
        {"render", {"-o",
                    "--song",
                    "--seconds",
                    "--fade",
                    "--mute",
                    "--solo",
                    "--stems",
                    "--tags",
                    "--force",
                    "--format",
                    "--jobs",
                    "--cpu",
                    "--pacing",
                    "--loops",
                    "--start",
                    "--songlengths",
                    "--scan-budget",
                    "--sid",
                    "--c64-startup",
                    "--clock",
                    "--no-config",
                    "--mode"}},
        {"dump",
         {"--song", "--frames", "--cpu", "--c64-startup", "--clock", "--no-config", "--mode"}},
        {"length",
         {"--song", "--all-songs", "--format", "--songlengths", "--scan-budget", "--cpu",
          "--pacing", "--sid", "--c64-startup", "--clock", "--no-config", "--mode"}},
        {"play",
         {"--song", "--seconds", "--mute", "--solo", "--songlengths", "--scan-budget", "--cpu",
          "--pacing", "--sid", "--c64-startup", "--clock", "--no-config", "--mode", "--loops",
          "--all-songs", "--shuffle", "--seed", "--repeat"}},
        {"config", {}},
    };
    const ProcessResult overview = cli({"--help"});
    EXPECT_EQ(overview.exit_code, 0);
    for (const Case& c : cases) {
        const ProcessResult r = cli({c.command, "--help"});
        EXPECT_EQ(r.exit_code, 0) << c.command;
        EXPECT_EQ(r.out.rfind(std::string("Usage: zirpel-cli ") + c.command, 0), 0u) << r.out;
        std::set<std::string> expected(c.has.begin(), c.has.end());
        EXPECT_EQ(options_in(r.out), expected) << c.command;
        EXPECT_NE(r.out, overview.out);
        // Asked the other ways, the same text.
        EXPECT_EQ(cli({"help", c.command}).out, r.out);
        EXPECT_EQ(cli({c.command, tune, "-h"}).out, r.out);
        EXPECT_EQ(cli({c.command, tune, "--bogus", "--help"}).out, r.out);
    }
}

// The man page as written, its minus signs as dashes.
std::string man_page() {
    const std::vector<std::uint8_t> bytes = read_file(ZIRPEL_MAN_PAGE);
    return std::regex_replace(std::string(bytes.begin(), bytes.end()), std::regex(R"(\\-)"), "-");
}

// The help texts and the page are made from the option table: each option
// stands, with its value, in the usage and the list of every command that
// takes it, and in the page with those commands; no name stands twice for
// one command.
TEST(CliUsage, EveryOptionOfTheTableIsInItsCommandsHelpAndInThePage) {
    const std::string page = man_page();
    ASSERT_FALSE(page.empty());
    for (const cli::CommandRow& c : cli::command_table()) {
        SCOPED_TRACE(c.name);
        const std::string help = cli({c.name, "--help"}).out;
        EXPECT_EQ(cli({"help", c.name}).out, help);
        EXPECT_NE(page.find(std::string(".TP\n.B ") + c.name + "\n"), std::string::npos);
        std::set<std::string> names;
        for (const cli::OptionRow& o : cli::option_table()) {
            if ((o.commands & cli::command_bit(c.verb)) == 0) continue;
            EXPECT_TRUE(names.insert(o.name).second) << o.name << " twice";
            const std::string shown = std::string(o.name) + (*o.value ? " " : "") + o.value;
            EXPECT_NE(help.find("[" + shown + "]"), std::string::npos) << shown << "\n" << help;
            const std::size_t line = help.find("\n  " + shown);
            ASSERT_NE(line, std::string::npos) << shown << "\n" << help;
            const char after = help[line + 3 + shown.size()];
            EXPECT_TRUE(after == ' ' || after == '\n') << shown;
        }
    }
    for (const cli::OptionRow& o : cli::option_table()) {
        SCOPED_TRACE(o.name);
        const std::string head =
            *o.value ? std::string(".TP\n.BI ") + o.name + " \" " + o.value + "\"\n("
                     : std::string(".TP\n.B ") + o.name + "\n(";
        const std::size_t at = page.find(head);
        ASSERT_NE(at, std::string::npos) << head;
        const std::size_t from = at + head.size();
        std::string commands = page.substr(from, page.find(')', from) - from);
        for (const cli::CommandRow& c : cli::command_table()) {
            const bool takes = (o.commands & cli::command_bit(c.verb)) != 0;
            EXPECT_EQ(std::regex_search(commands, std::regex(std::string("\\b") + c.name + "\\b")),
                      takes)
                << c.name << " in (" << commands << ")";
        }
    }
}

// The page carries the program's own version and the sections a manual
// page has.
TEST(CliUsage, ManualPageHasTheProgramsVersionAndItsSections) {
    const std::string page = man_page();
    const std::string version = cli({"--version"}).out;
    const std::string number = version.substr(11, version.find('\n') - 11);  // "zirpel-cli 0.91"
    ASSERT_FALSE(number.empty());
    EXPECT_EQ(page.rfind(".TH ZIRPEL-CLI 1 \"2026\" \"Zirpel " + number + "\" ", 0), 0u) << page;
    std::size_t last = 0;
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "FILES",
                                "EXIT STATUS", "EXAMPLES", "SEE ALSO"}) {
        const std::size_t at = page.find(std::string("\n.SH ") + section + "\n");
        EXPECT_NE(at, std::string::npos) << section;
        EXPECT_GT(at, last) << section << " out of order";
        last = at;
    }
    EXPECT_NE(page.find("--format flac"), std::string::npos);
}

// The manual page formats without warnings and describes every option the
// commands' help texts offer.
TEST(CliUsage, ManualPageCoversEveryOption) {
    const std::string page_path = ZIRPEL_MAN_PAGE;
    const std::vector<std::uint8_t> bytes = read_file(page_path);
    ASSERT_FALSE(bytes.empty()) << page_path;
    // roff writes a minus as "\-".
    std::string page(bytes.begin(), bytes.end());
    EXPECT_EQ(
        page.rfind(
            std::string(".TH ZIRPEL-CLI 1 \"2026\" \"Zirpel ") + ZIRPEL_VERSION_STRING + "\" ", 0),
        0u)
        << "the header gives the project's version";
    page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
    std::set<std::string> options;
    for (const char* command : {"info", "render", "dump", "play", "length"}) {
        const auto found = options_in(cli({command, "--help"}).out);
        options.insert(found.begin(), found.end());
    }
    options.insert({"--help", "--version"});
    for (const std::string& option : options) {
        const bool described = page.find(".TP\n.BI " + option + " ") != std::string::npos ||
                               page.find(".TP\n.B " + option + "\n") != std::string::npos;
        EXPECT_TRUE(described) << option;
    }
    if (std::filesystem::exists("/usr/bin/groff")) {
        const ProcessResult groff = run_process("/usr/bin/groff", {"-man", "-ww", "-z", page_path});
        EXPECT_EQ(groff.exit_code, 0);
        EXPECT_EQ(groff.err, "");
    }
}

}  // namespace
}  // namespace zirpel::test

namespace zirpel::test {
namespace {

// `help --help` is the overview, as `--help` is.
TEST(CliUsage, HelpOfHelpIsTheOverview) {
    const ProcessResult help = cli({"help", "--help"});
    EXPECT_EQ(help.exit_code, 0) << help.err;
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out, cli({"--help"}).out);
    EXPECT_EQ(cli({"help", "-h"}).out, help.out);
}

// The synopsis, in the overview and in the page, lists every option of each
// command with its value: --seconds with its word 'length' too.
TEST(CliUsage, EverySynopsisListsEveryOptionOfItsCommand) {
    const std::string overview = cli({"--help"}).out;
    const std::string page = man_page();
    const std::size_t synopsis = page.find(".SH SYNOPSIS\n");
    ASSERT_NE(synopsis, std::string::npos);
    for (const cli::CommandRow& c : cli::command_table()) {
        SCOPED_TRACE(c.name);
        // The overview's usage of the command: from its line to the next
        // "  zirpel-cli".
        const std::size_t from = overview.find(std::string("  zirpel-cli ") + c.name);
        ASSERT_NE(from, std::string::npos) << overview;
        const std::string usage =
            overview.substr(from, overview.find("\n  zirpel-cli", from + 1) - from);
        // The page's: from ".B zirpel-cli NAME" to its ".br".
        const std::size_t at = page.find(std::string(".B zirpel-cli ") + c.name + "\n", synopsis);
        ASSERT_NE(at, std::string::npos);
        const std::string man = page.substr(at, page.find(".br\n", at) - at);
        for (const cli::OptionRow& o : cli::option_table()) {
            if ((o.commands & cli::command_bit(c.verb)) == 0) continue;
            const std::string shown = std::string(o.name) + (*o.value ? " " : "") + o.value;
            std::string flat = usage;  // the lines joined again
            flat = std::regex_replace(flat, std::regex("\n +"), " ");
            EXPECT_NE(flat.find("[" + shown + "]"), std::string::npos) << shown << "\n" << usage;
            const std::string in_page =
                *o.value ? ".RB [ " + std::string(o.name) + "\\ \\fI\\%" + o.value + "\\fP ]\n"
                         : ".RB [ " + std::string(o.name) + " ]\n";
            EXPECT_NE(man.find(in_page), std::string::npos) << in_page << "\n" << man;
        }
    }
    EXPECT_NE(overview.find("[--seconds T|length]"), std::string::npos) << overview;
    // The play keys, seeking included, are in the page.
    EXPECT_NE(page.find(".B , and .\nSeek 10 s back and forward."), std::string::npos);
}

}  // namespace
}  // namespace zirpel::test

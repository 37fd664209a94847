// zirpel-cli and the settings file: `config` shows where it is and what it
// holds, the other commands take their defaults from it, the options and
// --no-config win, and what the file holds that is not taken is named in one
// line and changes nothing else. Each case runs the binary under a home of
// its own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/sax_tune.h"
#include "engine/psid_fixture.h"
#include "run_process.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

using nlohmann::json;

// A scratch home: XDG_CONFIG_HOME and HOME point into it.
class SettingsHome {
  public:
    std::string config() const { return dir_.file("config"); }
    std::string file() const { return config() + "/zirpel/zirpel.conf"; }
    void write(const std::string& text) const {
        std::filesystem::create_directories(config() + "/zirpel");
        dir_.write("config/zirpel/zirpel.conf",
                   std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    ProcessResult cli(const std::vector<std::string>& args) const {
        return run_process(ZIRPEL_CLI, args,
                           {"XDG_CONFIG_HOME=" + config(), "HOME=" + dir_.file("home")});
    }
    const TempDir& dir() const { return dir_; }

  private:
    TempDir dir_;
};

// Heard only on the NMOS 6510 (sax_tune()).
std::vector<std::uint8_t> nmos_only_tune() {
    return sax_tune(0x0F).bytes();
}

std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(SettingsFile, ConfigShowsWhereTheFileIsAndWhatItHolds) {
    struct Case {
        const char* name;
        const char* file;  // null: none
        std::string out_after_path;
        std::vector<std::string> warned;  // each in the one line on standard error
    };
    const Case cases[] = {
        {"no file",
         nullptr,
         " (not there yet: the defaults apply)\nmode=zirpel (default)\ncpu=zirpel "
         "(default)\npacing=zirpel "
         "(default)\nsid=zirpel "
         "(default)\nclock=pal (default)\nall-songs=no (default)\n",
         {}},
        {"one key",
         "[General]\ncpu=nmos\n",
         "\nmode=zirpel (default)\ncpu=nmos\npacing=zirpel (default)\nsid=zirpel "
         "(default)\nclock=pal (default)\nall-songs=no (default)\n",
         {}},
        // As QSettings may leave it: spaces, a comment, CRLF, keys before the header.
        {"as QSettings writes",
         "pacing = psid\r\n; a note\r\n[General]\r\ncpu=zirpel\r\n",
         "\nmode=zirpel (default)\ncpu=zirpel\npacing=psid\nsid=zirpel (default)\nclock=pal "
         "(default)\nall-songs=no (default)\n",
         {}},
        {"bad contents",
         "[General]\ncpu=6502\nvolume=3\npacing=psid\njust words\n[Other]\ncpu=nmos\n",
         "\nmode=zirpel (default)\ncpu=zirpel (default)\npacing=psid\nsid=zirpel "
         "(default)\nclock=pal (default)\nall-songs=no (default)\n",
         {"'cpu=6502' takes zirpel or nmos (line 2)", "unknown key 'volume' (line 3)",
          "'just words' is no key=value (line 5)", "unknown key 'Other/cpu' (line 7)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsHome home;
        if (c.file != nullptr) home.write(c.file);
        const ProcessResult r = home.cli({"config"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "Settings file: " + home.file() + c.out_after_path);
        if (c.warned.empty()) {
            EXPECT_EQ(r.err, "");
            continue;
        }
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("zirpel-cli: " + home.file() + ": ", 0), 0u) << r.err;
        for (const std::string& w : c.warned) EXPECT_NE(r.err.find(w), std::string::npos) << w;
    }
}

// XDG_CONFIG_HOME when it is an absolute path, else HOME's .config; without
// either, config says so and the other commands run on the defaults.
TEST(SettingsFile, TheFileIsFoundUnderXdgConfigHomeOrHome) {
    TempDir dir;
    struct Case {
        std::vector<std::string> env;
        int exit_code;
        std::string first_line;
    };
    const Case cases[] = {
        {{"XDG_CONFIG_HOME=" + dir.file("x"), "HOME=" + dir.file("h")},
         0,
         "Settings file: " + dir.file("x") + "/zirpel/zirpel.conf (not there yet"},
        {{"XDG_CONFIG_HOME=relative/x", "HOME=" + dir.file("h")},
         0,
         "Settings file: " + dir.file("h") + "/.config/zirpel/zirpel.conf (not there yet"},
        {{"XDG_CONFIG_HOME=", "HOME=" + dir.file("h")},
         0,
         "Settings file: " + dir.file("h") + "/.config/zirpel/zirpel.conf (not there yet"},
        {{"XDG_CONFIG_HOME=", "HOME="},
         1,
         "zirpel-cli: the settings file: cannot be found: neither XDG_CONFIG_HOME nor HOME is "
         "set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env[0] + " " + c.env[1]);
        const ProcessResult r = run_process(ZIRPEL_CLI, {"config"}, c.env);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ((r.out + r.err).rfind(c.first_line, 0), 0u) << r.out << r.err;
    }
    const std::string tune = dir.write("tune.sid", PsidBuilder{}.bytes());
    const ProcessResult r =
        run_process(ZIRPEL_CLI, {"info", tune, "--json"}, {"XDG_CONFIG_HOME=", "HOME="});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// The file's values are the defaults of info, dump and render; an option on
// the command line wins over it, and --no-config leaves the file unread.
TEST(SettingsFile, TheFileGivesTheDefaultsAndTheOptionsWin) {
    SettingsHome home;
    home.write("[General]\ncpu=nmos\npacing=psid\n");
    const std::string tune = home.dir().write("tune.sid", PsidBuilder{}.bytes());
    struct Case {
        std::vector<std::string> options;
        const char* processor;
        const char* pacing;
    };
    const Case cases[] = {
        {{}, "nmos", "psid"},
        {{"--cpu", "zirpel"}, "zirpel", "psid"},
        {{"--pacing", "zirpel"}, "nmos", "zirpel"},
        {{"--no-config"}, "zirpel", "zirpel"},
        {{"--no-config", "--cpu", "nmos"}, "nmos", "zirpel"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"info", tune, "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(testing::PrintToString(c.options));
        const ProcessResult r = home.cli(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const json j = json::parse(r.out);
        EXPECT_EQ(j["processor"], c.processor);
        EXPECT_EQ(j["pacing"]["rule"], c.pacing);
    }
    // dump names its processor in its first line; render runs on it: the
    // file's nmos renders what --cpu nmos renders, which is not what the
    // player's own 6510 renders.
    EXPECT_NE(home.cli({"dump", tune, "--frames", "1"}).out.find("6510: nmos\n"),
              std::string::npos);
    const std::string heard = home.dir().write("heard.sid", nmos_only_tune());
    auto render = [&](const std::string& name, std::vector<std::string> options) {
        std::vector<std::string> args = {"render",    heard, "-o", home.dir().file(name),
                                         "--seconds", "1"};
        args.insert(args.end(), options.begin(), options.end());
        EXPECT_EQ(home.cli(args).exit_code, 0) << name;
        return read_file(home.dir().file(name));
    };
    const auto from_file = render("file.wav", {});
    EXPECT_EQ(from_file, render("nmos.wav", {"--no-config", "--cpu", "nmos", "--pacing", "psid"}));
    EXPECT_NE(from_file, render("own.wav", {"--no-config"}));
}

// The mode is kept as "mode=zirpel|c64": mode=c64 sets every setting of
// it, and a setting's own key sets that one over it wherever it stands in the
// file; the command line's --mode and options win over both.
TEST(SettingsFile, TheModeSetsItsSettingsAndTheirOwnKeysWinWhereverTheyStand) {
    SettingsHome home;
    const std::string tune = home.dir().write("tune.sid", PsidBuilder{}.bytes());
    struct Case {
        const char* file;
        std::vector<std::string> options;
        const char* processor;
        const char* pacing;
        const char* sid;
        bool startup;
    };
    const Case cases[] = {
        {"mode=c64\n", {}, "nmos", "psid", "6581", true},
        {"cpu=zirpel\nmode=c64\n", {}, "zirpel", "psid", "6581", true},
        {"mode=c64\nsid=zirpel\n", {}, "nmos", "psid", "zirpel", true},
        {"mode=zirpel\npacing=psid\n", {}, "zirpel", "psid", "zirpel", false},
        {"mode=c64\n", {"--mode", "zirpel"}, "zirpel", "zirpel", "zirpel", false},
        {"mode=c64\n", {"--cpu", "zirpel"}, "zirpel", "psid", "6581", true},
        {"cpu=nmos\n", {"--mode", "c64", "--sid", "8580"}, "nmos", "psid", "8580", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + testing::PrintToString(c.options));
        home.write(std::string("[General]\n") + c.file);
        std::vector<std::string> args = {"info", tune, "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = home.cli(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const json j = json::parse(r.out);
        EXPECT_EQ(j["processor"], c.processor);
        EXPECT_EQ(j["pacing"]["rule"], c.pacing);
        EXPECT_EQ(j["sid"], c.sid);
        EXPECT_EQ(j["c64_startup"], c.startup);
    }
    home.write("[General]\nmode=c64\n");
    const ProcessResult config = home.cli({"config"});
    EXPECT_NE(config.out.find("mode=c64\n"), std::string::npos) << config.out;
    home.write("[General]\nmode=c128\n");
    EXPECT_NE(home.cli({"info", tune}).err.find("'mode=c128' takes zirpel or c64 (line 2)"),
              std::string::npos);
}

// A file with problems: one line names them all, on every command that
// reads it; what it sets well still counts, and the work is done.
TEST(SettingsFile, BadContentsAreNamedInOneLineAndIgnored) {
    SettingsHome home;
    home.write("[General]\npacing=fast\ncpu=nmos\nvoices=2\nsid=8580\n");
    const std::string tune = home.dir().write("tune.sid", PsidBuilder{}.bytes());
    const ProcessResult r = home.cli({"info", tune, "--json"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "zirpel-cli: " + home.file() +
                         ": 'pacing=fast' takes zirpel or psid (line 2); unknown key 'voices' "
                         "(line 4): ignored\n");
    const json j = json::parse(r.out);
    EXPECT_EQ(j["processor"], "nmos");
    EXPECT_EQ(j["pacing"]["rule"], "zirpel");
    EXPECT_EQ(j["sid"], "8580");
    // --no-config reads nothing, so has nothing to say.
    EXPECT_EQ(home.cli({"info", tune, "--no-config"}).err, "");
    // A folder where the file should be: the defaults, said once.
    SettingsHome folder;
    std::filesystem::create_directories(folder.file());
    const ProcessResult f = folder.cli({"info", tune, "--json"});
    EXPECT_EQ(f.exit_code, 0);
    EXPECT_EQ(f.err,
              "zirpel-cli: " + folder.file() + ": is not a regular file; the defaults apply\n");
    EXPECT_EQ(json::parse(f.out)["processor"], "zirpel");
}

TEST(SettingsFile, ConfigTakesNoFile) {
    SettingsHome home;
    const ProcessResult r = home.cli({"config", "tune.sid"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "zirpel-cli: 'config' takes no FILE; try 'zirpel-cli --help'\n");
    const ProcessResult help = home.cli({"config", "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind("Usage: zirpel-cli config\n", 0), 0u) << help.out;
}

}  // namespace
}  // namespace zirpel::test

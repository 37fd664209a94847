// zirpel-cli render of several files into a folder, run as a user runs it:
// the names, the bytes against renders of each file alone, refused files
// among good ones, the pool's size, and the one progress bar on a terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "engine/psid_fixture.h"
#include "length/length_tunes.h"
#include "run_process.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

ProcessResult cli(const std::vector<std::string>& args) {
    return run_process(ZIRPEL_CLI, args);
}

// A tune of our own whose init routine plays a note of the subsong's pitch
// (A = subsong index) on the given waveform; play slides it.
std::vector<std::uint8_t> note_tune(std::uint8_t waveform, std::uint16_t songs) {
    PsidBuilder b;
    b.init = 0x1000;
    b.play = 0x1020;
    b.songs = songs;
    b.start = 1;
    b.data.assign(0x40, 0xEA);
    const std::uint8_t init[] = {0x18, 0x69,     0x08, 0x8D, 0x01, 0xD4,  // CLC, ADC #8, STA $D401
                                 0xA9, 0x0F,     0x8D, 0x18, 0xD4,        // LDA #$0F, STA $D418
                                 0xA9, 0xF0,     0x8D, 0x06, 0xD4,        // LDA #$F0, STA $D406
                                 0xA9, waveform, 0x8D, 0x04, 0xD4,        // LDA #w, STA $D404
                                 0x60};
    const std::uint8_t play[] = {0xEE, 0x00, 0xD4, 0x60};  // INC $D400, RTS
    std::copy(std::begin(init), std::end(init), b.data.begin());
    std::copy(std::begin(play), std::end(play), b.data.begin() + 0x20);
    return b.bytes();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

// What a render of the file alone writes.
std::vector<std::uint8_t> alone(const TempDir& dir, const std::string& tune,
                                const std::vector<std::string>& extra) {
    const std::string out = dir.file("alone.wav");
    std::vector<std::string> args = {"render", tune, "-o", out};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_EQ(cli(args).exit_code, 0);
    return read_file(out);
}

TEST(BatchRender, EachFileGetsTheBytesOfItsRenderAloneAndRefusedFilesDoNotStopTheRest) {
    TempDir dir;
    const std::string saw = dir.write("saw.sid", note_tune(0x21, 1));
    const std::string pulse = dir.write("pulse.sid", note_tune(0x41, 1));
    const std::string tri = dir.write("tri.sid", note_tune(0x11, 1));
    const std::string broken = dir.write("broken.sid", {'P', 'S', 'I', 'D', 0, 2});
    const std::string missing = dir.file("missing.sid");
    const std::string out = dir.file("out");  // made by the render
    const ProcessResult r = cli(
        {"render", saw, broken, pulse, missing, tri, "-o", out, "--jobs", "3", "--seconds", "1.5"});
    EXPECT_EQ(r.exit_code, 1);
    const std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 2u) << r.err;
    std::vector<std::string> sorted = err;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted[0].rfind("zirpel-cli: " + broken + ": ", 0), 0u) << sorted[0];
    EXPECT_EQ(sorted[1].rfind("zirpel-cli: " + missing + ": ", 0), 0u) << sorted[1];
    EXPECT_EQ(names_in(out), (std::set<std::string>{"saw-1.wav", "pulse-1.wav", "tri-1.wav"}));
    for (const char* name : {"saw", "pulse", "tri"}) {
        SCOPED_TRACE(name);
        const auto bytes = read_file(out + "/" + name + "-1.wav");
        EXPECT_EQ(bytes.size(), 44u + 75 * 882 * 2);
        EXPECT_EQ(bytes, alone(dir, dir.file(std::string(name) + ".sid"), {"--seconds", "1.5"}));
    }
    EXPECT_NE(read_file(out + "/saw-1.wav"), read_file(out + "/pulse-1.wav"));

    // Into the same folder again: the files there are kept, each refused
    // on its own line as a single render refuses its name.
    const ProcessResult again = cli({"render", saw, pulse, "-o", out, "--seconds", "0.5"});
    EXPECT_EQ(again.exit_code, 1);
    std::vector<std::string> refused = lines(again.err);
    std::sort(refused.begin(), refused.end());
    EXPECT_EQ(refused,
              (std::vector<std::string>{
                  "zirpel-cli: " + out + "/pulse-1.wav: exists already (--force replaces it)",
                  "zirpel-cli: " + out + "/saw-1.wav: exists already (--force replaces it)"}));
    EXPECT_EQ(read_file(out + "/saw-1.wav").size(), 44u + 75 * 882 * 2);

    // All good with --force: exit 0, and nothing on standard error when it
    // is not a terminal. An existing folder is used as it is.
    const ProcessResult good =
        cli({"render", saw, pulse, "-o", out, "--seconds", "0.5", "--force"});
    EXPECT_EQ(good.exit_code, 0) << good.err;
    EXPECT_EQ(good.err, "");
    EXPECT_EQ(read_file(out + "/saw-1.wav"), alone(dir, saw, {"--seconds", "0.5"}));
}

// Files of the batch's names already in the folder are kept, each file's
// render refused on a line of its own as a single render refuses, while
// the others go on; --force replaces them.
TEST(BatchRender, ExistingFilesAreKeptUnlessForce) {
    TempDir dir;
    const std::string saw = dir.write("saw.sid", note_tune(0x21, 1));
    const std::string pulse = dir.write("pulse.sid", note_tune(0x41, 1));
    const std::string tri = dir.write("tri.sid", note_tune(0x11, 1));
    const std::string out = dir.file("out");
    std::filesystem::create_directories(out);
    const std::vector<std::uint8_t> precious = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's', '\n'};
    dir.write("out/saw-1.wav", precious);
    dir.write("out/tri-1-voice2.wav", precious);  // a stem's name
    const ProcessResult kept = cli({"render", saw, pulse, "-o", out, "--seconds", "1"});
    EXPECT_EQ(kept.exit_code, 1);
    EXPECT_EQ(kept.err,
              "zirpel-cli: " + out + "/saw-1.wav: exists already (--force replaces it)\n");
    EXPECT_EQ(read_file(out + "/saw-1.wav"), precious);
    EXPECT_EQ(read_file(out + "/pulse-1.wav"), alone(dir, pulse, {"--seconds", "1"}));
    EXPECT_EQ(names_in(out),
              (std::set<std::string>{"saw-1.wav", "pulse-1.wav", "tri-1-voice2.wav"}));

    // With --stems the stems are checked too, before any of the file is
    // written: tri's mix is not rendered beside the stem in the way.
    const ProcessResult stems =
        cli({"render", tri, "-o", out, "--seconds", "1", "--stems", "--jobs", "1"});
    EXPECT_EQ(stems.exit_code, 1);
    EXPECT_EQ(stems.err,
              "zirpel-cli: " + out + "/tri-1-voice2.wav: exists already (--force replaces it)\n");
    EXPECT_EQ(read_file(out + "/tri-1-voice2.wav"), precious);
    EXPECT_FALSE(std::filesystem::exists(out + "/tri-1.wav"));

    const ProcessResult forced =
        cli({"render", saw, pulse, "-o", out, "--seconds", "1", "--force"});
    EXPECT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_EQ(read_file(out + "/saw-1.wav"), alone(dir, saw, {"--seconds", "1"}));
    EXPECT_EQ(read_file(out + "/pulse-1.wav"), alone(dir, pulse, {"--seconds", "1"}));
}

// What a render of the file alone writes as OUT.EXT in a folder of its own,
// and with --stems its voices beside it: the files by name.
std::map<std::string, std::vector<std::uint8_t>> alone_outputs(
    const TempDir& dir, const std::string& tune, const std::vector<std::string>& extra,
    const std::string& ext) {
    const std::filesystem::path folder = dir.path() / "alone";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::vector<std::string> args = {"render", tune, "-o", (folder / ("OUT" + ext)).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const ProcessResult r = cli(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const std::string& name : names_in(folder))
        files[name] = read_file((folder / name).string());
    return files;
}

// The batch writes through the render path of a single render: FLAC files,
// tags and stems, each with the bytes of the file rendered alone.
TEST(BatchRender, FlacTagsAndStemsHaveTheBytesOfEachFileRenderedAlone) {
    TempDir dir;
    const std::string saw = dir.write("saw.sid", note_tune(0x21, 2));
    const std::string pulse = dir.write("pulse.sid", note_tune(0x41, 2));
    struct Case {
        std::vector<std::string> options;
        const char* ext;
        const char* song;
        bool stems;
    };
    const Case cases[] = {
        {{"--format", "flac"}, ".flac", "1", false},
        {{"--tags"}, ".wav", "1", false},
        {{"--format", "flac", "--stems", "--fade", "0.5"}, ".flac", "1", true},
        {{"--tags", "--stems", "--song", "2"}, ".wav", "2", true},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front() + " ... " + c.options.back());
        const std::string out = dir.file("out" + std::to_string(k++));
        std::vector<std::string> args = {"render", saw, pulse,       "-o", out,
                                         "--jobs", "2", "--seconds", "1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = cli(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> alone_options = {"--seconds", "1"};
        alone_options.insert(alone_options.end(), c.options.begin(), c.options.end());
        std::set<std::string> expected;
        for (const char* name : {"saw", "pulse"}) {
            const auto files =
                alone_outputs(dir, dir.file(std::string(name) + ".sid"), alone_options, c.ext);
            EXPECT_EQ(files.size(), c.stems ? 4u : 1u);
            for (const auto& [alone_name, bytes] : files) {
                // OUT.EXT, OUT-voice1.EXT ... are NAME-SONG.EXT, NAME-SONG-voice1.EXT ...
                const std::string batch_name =
                    std::string(name) + "-" + c.song + alone_name.substr(3);
                expected.insert(batch_name);
                EXPECT_EQ(read_file(out + "/" + batch_name), bytes) << batch_name;
            }
        }
        EXPECT_EQ(names_in(out), expected);
    }
    // The WAV files of --tags carry the chunk, the FLAC files are FLAC.
    const std::vector<std::uint8_t> tagged = read_file(dir.file("out1/saw-1.wav"));
    EXPECT_EQ(std::string(tagged.begin() + 36, tagged.begin() + 40), "LIST");
    const std::vector<std::uint8_t> flac = read_file(dir.file("out0/saw-1.flac"));
    EXPECT_EQ(std::string(flac.begin(), flac.begin() + 4), "fLaC");
}

// --seconds length, --loops and --start take each file's own length: every
// output is what the file's render alone writes with the same options.
TEST(BatchRender, EachFileItsOwnLengthLoopsAndStart) {
    TempDir dir;
    const std::string short_loop = dir.write("short.sid", looping_tune(50, 100));
    const std::string long_loop = dir.write("long.sid", looping_tune(20, 150));
    const std::string out = dir.file("out");
    const std::vector<std::vector<std::string>> cases = {
        {"--seconds", "length"},
        {"--loops", "2", "--fade", "0.5"},
        {"--seconds", "length", "--start", "1.3"},
        {"--seconds", "2", "--start", "0.7"},
    };
    for (const auto& extra : cases) {
        SCOPED_TRACE(extra[0] + " " + extra[1] + (extra.size() > 2 ? " " + extra[2] : ""));
        std::vector<std::string> args = {"render", short_loop, long_loop, "-o", out, "--force"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProcessResult r = cli(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(read_file(out + "/short-1.wav"), alone(dir, short_loop, extra));
        EXPECT_EQ(read_file(out + "/long-1.wav"), alone(dir, long_loop, extra));
        if (extra.size() == 2) {
            // The second passes start at call 150 and at call 170.
            EXPECT_EQ(read_file(out + "/short-1.wav").size(), 44u + 2 * 149 * 882);
            EXPECT_EQ(read_file(out + "/long-1.wav").size(), 44u + 2 * 169 * 882);
        }
    }
}

TEST(BatchRender, NamesCarryTheSubsongAndTheFirstOfTwoEqualNamesWins) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "a");
    std::filesystem::create_directories(dir.path() / "b");
    const std::string two = dir.write("two.sid", note_tune(0x21, 2));
    const std::string one = dir.write("one.sid", note_tune(0x41, 1));
    const std::string a_x = dir.write("a/x.sid", note_tune(0x21, 1));
    const std::string b_x = dir.write("b/x.sid", note_tune(0x41, 1));
    const std::string out = dir.file("out");

    // --song 2 for every file: the tune with one subsong is refused alone.
    ProcessResult r = cli({"render", two, one, "-o", out, "--song", "2", "--seconds", "1"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "zirpel-cli: " + one + ": the tune has 1 subsong; there is no subsong 2\n");
    EXPECT_EQ(names_in(out), std::set<std::string>{"two-2.wav"});
    EXPECT_EQ(read_file(out + "/two-2.wav"), alone(dir, two, {"--song", "2", "--seconds", "1"}));
    EXPECT_NE(read_file(out + "/two-2.wav"), alone(dir, two, {"--song", "1", "--seconds", "1"}));

    // The same name twice, and the same file twice: the one given first
    // keeps the name, whichever thread gets there first.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        std::filesystem::remove_all(out);
        r = cli({"render", a_x, b_x, two, two, "-o", out, "--jobs", "4", "--seconds", "1"});
        EXPECT_EQ(r.exit_code, 1);
        std::vector<std::string> err = lines(r.err);
        std::sort(err.begin(), err.end());
        ASSERT_EQ(err.size(), 2u) << r.err;
        EXPECT_EQ(err[0], "zirpel-cli: " + b_x + ": its output " + out + "/x-1.wav is that of " +
                              a_x + ", given before it");
        EXPECT_EQ(err[1], "zirpel-cli: " + two + ": its output " + out + "/two-1.wav is that of " +
                              two + ", given before it");
        EXPECT_EQ(names_in(out), (std::set<std::string>{"x-1.wav", "two-1.wav"}));
        EXPECT_EQ(read_file(out + "/x-1.wav"), alone(dir, a_x, {"--seconds", "1"}));
    }

    // One file and -o an existing folder: the batch's name in that folder.
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    r = cli({"render", one, "-o", out, "--seconds", "1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(names_in(out), std::set<std::string>{"one-1.wav"});
}

TEST(BatchRender, BadJobsAndAFileInPlaceOfTheFolderAreRefused) {
    TempDir dir;
    const std::string a = dir.write("a.sid", note_tune(0x21, 1));
    const std::string b = dir.write("b.sid", note_tune(0x41, 1));
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--jobs", "0"}, "--jobs takes a number of threads from 1 to 1024, not '0'"},
        {{"--jobs", "two"}, "--jobs takes a number"},
        {{"--jobs", "2000"}, "--jobs takes a number"},
        {{"--jobs"}, "--jobs needs a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = {"render", a, b, "-o", dir.file("out")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));

    const std::string file = dir.write("taken", {'k', 'e', 'e', 'p'});
    const ProcessResult r = cli({"render", a, b, "-o", file, "--seconds", "1"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "zirpel-cli: " + file + ": is not a folder (several files need -o FOLDER)\n");
    EXPECT_EQ(read_file(file), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));

    // "--" ends the options: every word after it is a file.
    const ProcessResult dashed =
        cli({"render", "-o", dir.file("d"), "--seconds", "0.5", "--", a, b});
    EXPECT_EQ(dashed.exit_code, 0) << dashed.err;
    EXPECT_EQ(names_in(dir.file("d")), (std::set<std::string>{"a-1.wav", "b-1.wav"}));
}

TEST(BatchRender, SharedTunesOnFourThreadsEqualTheirRendersAlone) {
    const std::filesystem::path tunes = shared_tunes_dir();
    if (tunes.empty()) GTEST_SKIP() << "no shared tunes (set ZIRPEL_SHARED_DIR)";
    TempDir dir;
    std::vector<std::string> args = {"render"};
    for (const auto& e : std::filesystem::directory_iterator(tunes)) {
        if (e.path().extension() == ".sid") args.push_back(e.path().string());
    }
    ASSERT_GT(args.size(), 2u);
    const std::vector<std::string> files(args.begin() + 1, args.end());
    args.insert(args.end(), {"-o", dir.file("out"), "--jobs", "4", "--seconds", "3"});
    const ProcessResult r = cli(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::set<std::string> names = names_in(dir.file("out"));
    EXPECT_EQ(names.size(), files.size());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string stem = std::filesystem::path(file).stem().string();
        const auto it = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
            return n.rfind(stem + "-", 0) == 0 && n.size() > stem.size() + 5 &&
                   n.find_first_not_of("0123456789", stem.size() + 1) == n.size() - 4;
        });
        ASSERT_NE(it, names.end());
        const std::string song = it->substr(stem.size() + 1, it->size() - stem.size() - 5);
        EXPECT_EQ(read_file(dir.file("out/" + *it)),
                  alone(dir, file, {"--song", song, "--seconds", "3"}));
    }
}

// Runs the program on a pseudo-terminal and returns all it wrote there.
std::string run_on_terminal(const std::vector<std::string>& args, int& exit_code) {
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        std::vector<std::string> argv_s = {ZIRPEL_CLI};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(ZIRPEL_CLI, argv.data());
        ::_exit(127);
    }
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the child has closed its side
        out.append(buf, static_cast<std::size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

TEST(BatchRender, OneProgressBarForTheBatchOnATerminalWithRefusalsOnTheirOwnLines) {
    TempDir dir;
    std::vector<std::string> args = {"render"};
    for (int i = 0; i < 6; ++i) {
        args.push_back(dir.write("t" + std::to_string(i) + ".sid",
                                 note_tune(static_cast<std::uint8_t>(0x11 << (i % 3)), 1)));
    }
    const std::string missing = dir.file("missing.sid");
    args.push_back(missing);
    args.insert(args.end(), {"-o", dir.file("out"), "--jobs", "2", "--seconds", "20"});
    int exit_code = -1;
    const std::string text = run_on_terminal(args, exit_code);
    EXPECT_EQ(exit_code, 1);
    // The terminal turns "\n" into "\r\n". The refusal is a line of its own:
    // the bar is cleared before it and drawn again below it.
    const std::string refusal = "\033[Kzirpel-cli: " + missing + ": No such file or directory\r\n";
    EXPECT_NE(text.find(refusal), std::string::npos) << text;
    // One bar: every line but the refusal is the batch's bar, ending at 100%.
    std::string rest = text;
    rest.erase(rest.find(refusal), refusal.size());
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << text;
    EXPECT_NE(rest.find("rendering ["), std::string::npos);
    const std::string done = "] 100%  7 of 7 files\r\n";
    EXPECT_EQ(rest.size() >= done.size() &&
                  rest.compare(rest.size() - done.size(), done.size(), done) == 0,
              true)
        << text;
    EXPECT_EQ(names_in(dir.file("out")).size(), 6u);
}

}  // namespace
}  // namespace zirpel::test

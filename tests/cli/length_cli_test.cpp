// zirpel-cli length, and the lengths render and info take: where a length
// comes from, the database's own format, and render --start against a
// render from the beginning.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "length/length_tunes.h"
#include "length/md5.h"
#include "length/songlengths.h"
#include "run_process.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

ProcessResult cli(const std::vector<std::string>& args) {
    return run_process(ZIRPEL_CLI, args);
}

std::string md5_file(const std::string& path) {
    const std::vector<std::uint8_t> bytes = read_file(path);
    return md5_hex(md5(bytes.data(), bytes.size()));
}

std::string text_file(const TempDir& dir, const std::string& name, const std::string& text) {
    return dir.write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The samples of a 16-bit mono WAV file written by render.
std::vector<std::int16_t> wav_samples(const std::string& path) {
    const std::vector<std::uint8_t> b = read_file(path);
    std::vector<std::int16_t> s;
    for (std::size_t i = 44; i + 1 < b.size(); i += 2) {
        s.push_back(static_cast<std::int16_t>(b[i] | b[i + 1] << 8));
    }
    return s;
}

TEST(LengthCli, SaysTheLoopTheEndingOrNoneAndWhere) {
    TempDir dir;
    const std::string looping = dir.write("loop.sid", looping_tune(50, 100));
    const std::string ending = dir.write("end.sid", ending_tune(100, Ending::GateOff, 0, false));
    const ProcessResult r = cli({"length", looping, ending});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Loop from call 50 (0:00.980) for 100 calls (2 s); second pass at 2.98 s.
    EXPECT_NE(r.out.find(looping + ": subsong 1 of 1: 0:02.980 (loop: starts at 0:00.980, "
                                   "repeats every 0:02.000)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(ending + ": subsong 1 of 1: 0:02.000 (end: silent from 0:02.000)"),
              std::string::npos)
        << r.out;
}

TEST(LengthCli, DatabaseWinsWhenItListsTheTuneAndABrokenOneIsSaidAndSkipped) {
    TempDir dir;
    const std::string tune = dir.write("loop.sid", looping_tune(50, 100));
    const std::string db = text_file(dir, "Songlengths.md5",
                                     "[Database]\n; /loop.sid\n" + md5_file(tune) + "=1:23(G)\n");
    ProcessResult r = cli({"length", tune, "--songlengths", db});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("1:23.000 (database " + db + "); computed loop"), std::string::npos)
        << r.out;

    // Found on its own in the collection's layout.
    std::filesystem::create_directories(dir.path() / "C64Music" / "DOCUMENTS");
    std::filesystem::create_directories(dir.path() / "C64Music" / "GAMES");
    const std::string in_collection = dir.write("C64Music/GAMES/loop.sid", looping_tune(50, 100));
    std::filesystem::copy_file(db, dir.path() / "C64Music" / "DOCUMENTS" / "Songlengths.md5");
    r = cli({"info", in_collection});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Length:       1:23.000 (database "), std::string::npos) << r.out;

    for (const std::string& bad :
         {dir.file("absent.md5"), text_file(dir, "broken.md5", "this is no database\n")}) {
        r = cli({"length", tune, "--songlengths", bad});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.err.find(bad + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("the lengths are computed instead"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("0:02.980 (loop"), std::string::npos) << r.out;
    }
}

// --songlengths naming what is no database file: a FIFO nobody writes, an
// endless device, a file far larger than any database, each given by name
// or found above the tune. Each is named in one line and the length is
// computed; nothing waits or fills the memory (the half minute is a hang
// guard).
TEST(LengthCli, ADatabaseThatIsNoFileOrTooLargeIsRefusedAtOnce) {
    TempDir dir;
    const std::string tune = dir.write("loop.sid", looping_tune(50, 100));
    const std::string fifo = dir.file("fifo.md5");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string large = dir.write("large.md5", {});
    std::filesystem::resize_file(large, 100 << 20);  // a hole on the disk, 100 MiB
    struct Case {
        std::string database;
        std::string says;
    };
    const Case cases[] = {
        {fifo, "is not a regular file, not a song-length database"},
        {"/dev/zero", "is not a regular file, not a song-length database"},
        {large, "is 104857600 bytes, larger than a song-length database (at most 64 MiB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.database);
        const ProcessResult r =
            run_process(ZIRPEL_CLI, {"length", tune, "--songlengths", c.database}, {}, {30000});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "zirpel-cli: " + c.database + ": " + c.says +
                             "; the lengths are computed instead\n");
        EXPECT_NE(r.out.find("0:02.980 (loop"), std::string::npos) << r.out;
    }
    // The same file found in the collection's layout above the tune.
    std::filesystem::create_directories(dir.path() / "C64Music" / "DOCUMENTS");
    std::filesystem::create_directories(dir.path() / "C64Music" / "GAMES");
    const std::string in_collection = dir.write("C64Music/GAMES/loop.sid", looping_tune(50, 100));
    std::filesystem::rename(large, dir.file("C64Music/DOCUMENTS/Songlengths.md5"));
    const ProcessResult r = run_process(ZIRPEL_CLI, {"info", in_collection}, {}, {30000});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("/DOCUMENTS/Songlengths.md5: is 104857600 bytes, larger than"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("Length:       0:02.980 (loop"), std::string::npos) << r.out;
}

// A Songlengths.md5 beside a downloaded tune, written to take over the
// terminal: zirpel-cli's warning about it carries no control character and
// no long line.
TEST(LengthCli, ADatabasesWarningsReachTheTerminalPrintable) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "C64Music" / "DOCUMENTS");
    std::filesystem::create_directories(dir.path() / "C64Music" / "GAMES");
    const std::string tune = dir.write("C64Music/GAMES/loop.sid", looping_tune(50, 100));
    text_file(dir, "C64Music/DOCUMENTS/Songlengths.md5",
              "[Database]\n\x1B]0;owned\x07\x1B[2J=" + std::string(3000, '\x07') + "\n" +
                  md5_file(tune) + "=\x1B[2J" + std::string(3000, 'z') + "\n");
    for (const char* command : {"info", "length"}) {
        SCOPED_TRACE(command);
        const ProcessResult r = cli({command, tune});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find("Songlengths.md5: 2 entries skipped (line 2: '?]0;owned??[2J' is not"),
                  std::string::npos)
            << r.err;
        for (const char c : r.err) {
            EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F))
                << static_cast<int>(c);
        }
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 400u) << line;
    }
}

// A render to the length, wherever the length comes from, meets the
// limits a time given with --seconds meets: a FLAC render at most a day, a
// WAV file at most 4 GiB with its tags, a fade at most the render. Each is
// refused at once, before anything is written (the half minute is a hang
// guard: a render of the length would take hours).
TEST(LengthCli, ALengthFromTheDatabaseMeetsTheLimitsOfARender) {
    TempDir dir;
    std::vector<std::uint8_t> bytes = looping_tune(50, 100);
    // Texts of 32 characters: the longest tags a WAV file carries.
    for (const std::size_t at : {0x16, 0x36, 0x56}) std::fill_n(bytes.begin() + at, 32, 'T');
    const std::string tune = dir.write("t.sid", bytes);
    std::filesystem::create_directory(dir.file("folder"));
    struct Case {
        const char* length;  // in the database
        std::vector<std::string> options;
        std::string says;
    };
    const Case cases[] = {
        {"9999:59.999",
         {"-o", dir.file("x.flac")},
         tune + ": the length 9999:59.999 (database " + dir.file("db.md5") +
             ") is longer than a FLAC render may be (at most 24:00:00, a day)\n"},
        {"1440:00.001", {"-o", dir.file("x.flac")}, "longer than a FLAC render may be"},
        {"1440:10",
         {"-o", dir.file("x.flac"), "--start", "5"},
         "(1440:05.000 from --start 0:05.000) is longer than a FLAC render may be"},
        {"811:35.774",
         {"-o", dir.file("x.wav")},
         "longer than a WAV render may be (at most 13:31:35.76: a WAV file holds 4 GiB)\n"},
        {"811:35.773",
         {"-o", dir.file("x.wav"), "--tags"},
         dir.file("x.wav") + ": too long for a WAV file (at most 13:31:35.7"},
        {"0:05",
         {"-o", dir.file("x.wav"), "--fade", "10"},
         tune + ": --fade 10 is longer than the render (0:05.000)\n"},
        {"9999:59.999",
         {"-o", dir.file("folder"), "--format", "flac"},
         "longer than a FLAC render may be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        text_file(dir, "db.md5", "[Database]\n" + md5_file(tune) + "=" + c.length + "\n");
        std::vector<std::string> args = {
            "render", tune, "--seconds", "length", "--songlengths", dir.file("db.md5")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = run_process(ZIRPEL_CLI, args, {}, {30000});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        for (const char* name : {"x.flac", "x.wav"}) {
            EXPECT_FALSE(std::filesystem::exists(dir.file(name)));
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("folder")));
    }
}

// Where a length of nothing comes from is said: the database's 0:00 is
// not the tune's silence, and a tune heard only through samples played by
// the volume register is no silent tune: its render to the length is made.
TEST(LengthCli, ALengthOfNothingSaysWhereItCameFromAndSamplesAreSound) {
    TempDir dir;
    const std::string loop = dir.write("loop.sid", looping_tune(50, 100));
    text_file(dir, "db.md5", "[Database]\n" + md5_file(loop) + "=0:00\n");
    ProcessResult r = cli({"render", loop, "--seconds", "length", "--songlengths",
                           dir.file("db.md5"), "-o", dir.file("x.wav")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("zirpel-cli: " + loop + ": has the length 0:00.000 in the database " +
                         dir.file("db.md5") + ": nothing to render\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("silent"), std::string::npos) << r.err;

    const std::string silent = dir.write("silent.sid", tune_with({0x60}, {0x60}));
    r = cli({"render", silent, "--seconds", "length", "-o", dir.file("x.wav")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("zirpel-cli: " + silent +
                         ": is silent from its start on this 6510 (length 0:00.000 (end: silent "
                         "from 0:00.000)): nothing to render\n"),
              std::string::npos)
        << r.err;

    const std::string samples = dir.write("samples.sid", machine_samples_only_tune());
    r = cli({"length", samples});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find("silent from 0:00.000"), std::string::npos) << r.out;
    r = cli({"render", samples, "--seconds", "length", "--start", "2:59", "-o", dir.file("s.wav")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::int16_t> heard = wav_samples(dir.file("s.wav"));
    EXPECT_GT(heard.size(), 44100u / 2);
    EXPECT_GT(std::count_if(heard.begin(), heard.end(),
                            [&heard](std::int16_t v) { return v != heard[0]; }),
              0);
}

TEST(LengthCli, FormatMd5IsADatabaseItself) {
    TempDir dir;
    const std::string a = dir.write("a.sid", looping_tune(50, 100));
    const std::string b = dir.write("b.sid", ending_tune(150, Ending::VolumeZero, 0, true));
    const ProcessResult r = cli({"length", "--format", "md5", a, b});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Result<SongLengthsRead> load = songlengths_parse(r.out);
    ASSERT_TRUE(load.ok()) << load.error() << "\n" << r.out;
    EXPECT_TRUE(load->warnings.empty());
    EXPECT_EQ(songlengths_lookup(load->db, md5_file(a), 0), 2980);
    EXPECT_EQ(songlengths_lookup(load->db, md5_file(b), 0), 3000);
    EXPECT_NE(r.out.find("; " + a + "\n"), std::string::npos);
}

TEST(LengthCli, UsageErrors) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", looping_tune(50, 100));
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"length"}, "at least one FILE"},
        {{"length", tune, "--song", "1", "--all-songs"}, "exclude"},
        {{"length", tune, "--format", "json"}, "only 'md5'"},
        {{"length", tune, "--songlengths"}, "needs a file name"},
        {{"render", tune, "-o", dir.file("x.wav"), "--loops", "0"}, "--loops"},
        {{"render", tune, "-o", dir.file("x.wav"), "--start", "x"}, "--start"},
        {{"dump", tune, "--loops", "2"}, "unknown option"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = cli(c.args);
        EXPECT_EQ(r.exit_code, 2) << c.args.back();
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    const ProcessResult r = cli({"length", tune, "--song", "2"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("no subsong 2"), std::string::npos) << r.err;
}

TEST(LengthCli, RenderForTheLengthOrLoopsAndFromAStart) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", looping_tune(50, 100));
    // Loop start 0:00.980 = 43218 samples, a pass 2 s = 88200 samples.
    struct Case {
        std::vector<std::string> extra;
        std::size_t samples;
    };
    const Case cases[] = {
        {{"--seconds", "length"}, 43218 + 88200},
        {{"--loops", "3"}, 43218 + 3 * 88200},
        {{"--loops", "2", "--start", "1.5"}, 43218 + 2 * 88200 - 66150},
        {{"--seconds", "1", "--start", "2"}, 44100},
        {{"--seconds", "1", "--start", "0.0"}, 44100},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", tune, "-o", dir.file("x.wav")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProcessResult r = cli(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(wav_samples(dir.file("x.wav")).size(), c.samples) << c.extra[0];
        // Where the length came from is said.
        if (c.extra[0] != "--seconds" || c.extra[1] == "length") {
            EXPECT_NE(r.err.find(tune + ": length 0:02.980 (loop"), std::string::npos) << r.err;
        }
    }
    const ProcessResult past =
        cli({"render", tune, "-o", dir.file("x.wav"), "--seconds", "length", "--start", "10"});
    EXPECT_EQ(past.exit_code, 1);
    EXPECT_NE(past.err.find("past the end"), std::string::npos) << past.err;
    // A tune silent from its start has nothing to render for its length.
    const std::string silent = dir.write("s.sid", tune_with({0x60}, {0xEE, 0x00, 0x11, 0x60}));
    const ProcessResult none =
        cli({"render", silent, "-o", dir.file("s.wav"), "--seconds", "length"});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_NE(none.err.find("silent from its start"), std::string::npos) << none.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("s.wav")));
}

TEST(LengthCli, RenderFromAStartIsTheTailOfAFullRender) {
    TempDir dir;
    const std::string full_path = dir.file("full.wav");
    ASSERT_EQ(cli({"render", ZIRPEL_DEMO_SID, "-o", full_path, "--seconds", "24"}).exit_code, 0);
    const std::vector<std::int16_t> full = wav_samples(full_path);
    ASSERT_EQ(full.size(), 24u * 44100);
    for (const char* start : {"0.01", "4.99", "5", "7.123457", "12.5", "21"}) {
        SCOPED_TRACE(start);
        const std::string part = dir.file("part.wav");
        const ProcessResult r =
            cli({"render", ZIRPEL_DEMO_SID, "-o", part, "--start", start, "--seconds", "2.5"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::vector<std::int16_t> tail = wav_samples(part);
        const auto at = static_cast<std::size_t>(std::stod(start) * 44100);
        ASSERT_LE(at + tail.size(), full.size() + 1);
        const std::size_t n = std::min(tail.size(), full.size() - at);
        EXPECT_GT(n, 44100u);
        EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + static_cast<long>(n),
                               full.begin() + static_cast<long>(at)));
    }
}

}  // namespace
}  // namespace zirpel::test

namespace zirpel::test {
namespace {

// The database's own format lists every subsong of a file on its line, as
// the database does; --song still picks one. Each length is the one
// `length --all-songs` tells for that subsong.
TEST(LengthCli, FormatMd5WritesEverySubsongByDefault) {
    const std::string demo = ZIRPEL_DEMO_SID;
    const ProcessResult all = cli({"length", "--format", "md5", demo});
    ASSERT_EQ(all.exit_code, 0) << all.err;
    const Result<SongLengthsRead> load = songlengths_parse(all.out);
    ASSERT_TRUE(load.ok()) << load.error() << "\n" << all.out;
    const ProcessResult text = cli({"length", "--all-songs", demo});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    for (int song = 0; song < 2; ++song) {
        SCOPED_TRACE(song);
        const std::optional<std::int64_t> ms = songlengths_lookup(load->db, md5_file(demo), song);
        ASSERT_TRUE(ms.has_value()) << all.out;
        char shown[32];
        std::snprintf(shown, sizeof shown, "%d:%02d.%03d", static_cast<int>(*ms / 60000),
                      static_cast<int>(*ms / 1000 % 60), static_cast<int>(*ms % 1000));
        EXPECT_NE(text.out.find(": subsong " + std::to_string(song + 1) + " of 2: " + shown),
                  std::string::npos)
            << shown << "\n"
            << text.out;
    }
    const ProcessResult one = cli({"length", "--format", "md5", "--song", "2", demo});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    const std::string line = one.out.substr(one.out.rfind(md5_file(demo)));
    EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 0) << one.out;
}

}  // namespace
}  // namespace zirpel::test

// zirpel-cli info over several files, as text and as JSON lines that a
// script reads with a JSON parser.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/psid_fixture.h"
#include "length/length_tunes.h"
#include "length/md5.h"
#include "run_process.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

using nlohmann::json;

ProcessResult cli(const std::vector<std::string>& args) {
    return run_process(ZIRPEL_CLI, args);
}

std::vector<json> json_lines(const std::string& out) {
    std::vector<json> objects;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        objects.push_back(json::parse(line));  // throws, failing the test, on bad JSON
    }
    return objects;
}

struct Files {
    TempDir dir;
    std::string plain, odd, cia, missing, short_file, text;
    Files() {
        plain = dir.write("plain.sid", PsidBuilder{}.bytes());
        PsidBuilder b;
        b.load_field = 0x2000;
        b.play = 0;
        b.songs = 300;
        odd = dir.write("odd.sid", b.bytes());
        // Speed bits for subsongs 2 and 3: the CIA timer, whose latch the
        // init routine sets to $4cc7.
        PsidBuilder c;
        c.speed = 0x06;
        c.start = 2;
        c.data = {0xA9, 0xC7, 0x8D, 0x04, 0xDC, 0xA9, 0x4C, 0x8D, 0x05, 0xDC, 0x60};
        cia = dir.write("cia.sid", c.bytes());
        missing = dir.file("missing.sid");
        short_file = dir.write("short.sid", std::vector<std::uint8_t>(10, 'P'));
        const std::string readme =
            "# Zirpel\n\nZirpel plays Commodore 64 music on Linux. A PSID tune (`.sid`) carries\n"
            "the tune's own 6510 machine code; Zirpel loads it into an emulated 64 KiB\n"
            "machine, runs the tune's init routine once and its play routine 50 or 100\n"
            "times a second on an emulated 6510.\n";
        text = dir.write("README.md", std::vector<std::uint8_t>(readme.begin(), readme.end()));
    }
};

TEST(CliInfoJson, EveryFileGivesOneObjectAndFailuresEndInExit1) {
    Files f;
    const ProcessResult r =
        cli({"info", "--json", f.plain, f.missing, f.odd, f.short_file, f.cia, f.text});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "");
    const std::vector<json> objects = json_lines(r.out);
    ASSERT_EQ(objects.size(), 6u);
    const std::vector<std::string> order = {f.plain, f.missing, f.odd, f.short_file, f.cia, f.text};
    for (std::size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(objects[i]["file"], order[i]);

    const json& plain = objects[0];
    EXPECT_FALSE(plain.contains("error"));
    const json header = {
        {"magic", "PSID"},
        {"version", 2},
        {"data_offset", 0x7C},
        {"load_address", 0},
        {"init_address", 0x1000},
        {"play_address", 0x1003},
        {"songs", 3},
        {"start_song", 2},
        {"speed", 0},
        {"title", "Golden Tune"},
        {"author", "Zirpel Tests"},
        {"released", "2026 Zirpel"},
        {"flags", 0},
        {"clock", "unknown"},
        {"sid_model", "unknown"},
    };
    EXPECT_EQ(plain["header"], header);
    EXPECT_EQ(plain["load_address"], 0x1000);
    EXPECT_EQ(plain["songs"], 3);
    EXPECT_EQ(plain["start_song"], 2);
    EXPECT_EQ(plain["data_size"], 6);
    EXPECT_EQ(plain["data_end"], 0x1005);
    EXPECT_EQ(plain["pacing"]["speed_byte"], 0);
    EXPECT_EQ(plain["pacing"]["by_subsong"], false);
    EXPECT_EQ(plain["pacing"]["start_song_calls_per_second"], 50.0);
    EXPECT_EQ(plain["pacing"]["start_song_samples_per_call"], 882.0);
    EXPECT_EQ(plain["pacing"]["subsongs_50hz"], json::array({1, 2, 3}));
    // The fixture's play address $1003 is the middle of its STA $D418: the
    // play routine runs $18 (CLC), $D4 (undocumented) and $60 (RTS).
    ASSERT_EQ(plain["notes"].size(), 1u);
    EXPECT_NE(plain["notes"][0].get<std::string>().find("try --cpu nmos"), std::string::npos);
    EXPECT_EQ(plain["processor"], "zirpel");

    EXPECT_NE(objects[1]["error"].get<std::string>().find("No such file"), std::string::npos);
    EXPECT_NE(objects[3]["error"].get<std::string>().find("too short"), std::string::npos);
    EXPECT_EQ(objects[5]["error"],
              "is not a PSID or RSID tune (it begins \"# Zi\", not \"PSID\" or \"RSID\")");
    EXPECT_EQ(objects[1].size(), 2u);  // file and error, nothing else
    EXPECT_EQ(objects[5].size(), 2u);

    const json& odd = objects[2];
    EXPECT_EQ(odd["header"]["magic"], "PSID");
    EXPECT_EQ(odd["header"]["songs"], 300);
    EXPECT_EQ(odd["songs"], 44);
    EXPECT_EQ(odd["header"]["load_address"], 0x2000);
    std::string notes;
    for (const json& n : odd["notes"]) notes += n.get<std::string>() + "\n";
    EXPECT_EQ(odd["machine"], true);  // play address 0: its init installs the interrupts
    for (const char* says : {"load address field is $2000", "only its low byte counts: 44"}) {
        EXPECT_NE(notes.find(says), std::string::npos) << says;
    }

    const json& cia = objects[4];
    EXPECT_EQ(cia["pacing"]["by_subsong"], true);
    EXPECT_EQ(cia["pacing"]["subsongs_50hz"], json::array({1}));
    EXPECT_EQ(cia["pacing"]["subsongs_cia_timer"], json::array({2, 3}));
    // One call per $4cc7 + 1 cycles of the 985248 Hz clock.
    EXPECT_NEAR(cia["pacing"]["start_song_calls_per_second"].get<double>(), 50.1245,
                0.01);  // 985248 / 19656

    const ProcessResult good = cli({"info", "--json", f.plain, f.cia});
    EXPECT_EQ(good.exit_code, 0);
    EXPECT_EQ(json_lines(good.out).size(), 2u);
}

// Texts are UTF-8 in the JSON; a file name that is not comes out with
// replacement characters rather than breaking the line.
TEST(CliInfoJson, TextsAndNamesAreValidUtf8) {
    TempDir dir;
    std::vector<std::uint8_t> bytes = PsidBuilder{}.bytes();
    std::fill(bytes.begin() + 0x36, bytes.begin() + 0x56, 0);
    const char* name = "J\xF6rg \"Q\" \\ H\xFC";
    std::copy(name, name + std::strlen(name), bytes.begin() + 0x36);
    const std::string path = dir.write("latin1-\xE9.sid", bytes);
    const ProcessResult r = cli({"info", path, "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<json> objects = json_lines(r.out);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]["header"]["author"], "J\xC3\xB6rg \"Q\" \\ H\xC3\xBC");
    EXPECT_EQ(objects[0]["file"], dir.file("latin1-\xEF\xBF\xBD.sid"));
}

// As text, each file's block in turn, a blank line between; a failure is a
// line on standard error and the others are still shown.
TEST(CliInfoText, SeveralFilesInTurn) {
    Files f;
    const ProcessResult r = cli({"info", f.plain, f.missing, f.odd});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("zirpel-cli: " + f.missing + ": ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    const std::size_t first = r.out.find("File:         " + f.plain + "\n");
    const std::size_t second = r.out.find("\nFile:         " + f.odd + "\n");
    ASSERT_EQ(first, 0u) << r.out;
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(second - 1, 2), "\n\n");
    EXPECT_EQ(cli({"info", f.plain}).out, r.out.substr(0, second));
    EXPECT_EQ(cli({"info", f.plain, f.odd}).exit_code, 0);
}

}  // namespace
}  // namespace zirpel::test

namespace zirpel::test {
namespace {

// info --json carries the start song's length as the text's Length line
// tells it: its milliseconds, where it came from (the database, a scan, or
// none) and why.
TEST(CliInfoJson, TheLengthAndWhereItCameFrom) {
    TempDir dir;
    const std::string looping = dir.write("loop.sid", looping_tune(50, 100));
    const std::string listed = dir.write("listed.sid", looping_tune(20, 100));
    const std::string endless = dir.write("hostile.sid", hostile_tune());
    const std::vector<std::uint8_t> listed_bytes = read_file(listed);
    const std::string entry = "[Database]\n; /listed.sid\n" +
                              md5_hex(md5(listed_bytes.data(), listed_bytes.size())) + "=1:23.5\n";
    const std::string db =
        dir.write("Songlengths.md5", std::vector<std::uint8_t>(entry.begin(), entry.end()));
    struct Case {
        std::string file;
        json ms;
        const char* source;
        const char* why;
    };
    const Case cases[] = {
        // Loop from call 50 (0.98 s) for 100 calls (2 s).
        {looping, 2980, "scan", "loop: starts at 0:00.980, repeats every 0:02.000"},
        {listed, 83500, "database", "(database "},
        // The scan's budget of 1 million cycles runs out within the first calls.
        {endless, nullptr, "none", "the scan ran out of time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ProcessResult r =
            cli({"info", "--json", c.file, "--songlengths", db, "--scan-budget", "1"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const json j = json::parse(r.out);
        ASSERT_TRUE(j.contains("length")) << r.out;
        EXPECT_EQ(j["length"]["ms"], c.ms);
        EXPECT_EQ(j["length"]["source"], c.source);
        EXPECT_NE(j["length"]["why"].get<std::string>().find(c.why), std::string::npos)
            << j["length"];
        // The text's line says the same.
        const ProcessResult text = cli({"info", c.file, "--songlengths", db, "--scan-budget", "1"});
        EXPECT_NE(text.out.find("Length:       " + j["length"]["why"].get<std::string>()),
                  std::string::npos)
            << text.out;
    }
}

}  // namespace
}  // namespace zirpel::test

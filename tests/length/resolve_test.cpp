// One rule for a subsong's length: the database above the tune, else the
// scan's loop or ending, else none; each database read once, its problems
// told with the first answer only.
#include "length/resolve.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/driver.h"
#include "engine/engine.h"
#include "length/length_tunes.h"
#include "length/md5.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

std::vector<std::uint8_t> text_bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

class ResolveTest : public ::testing::Test {
  protected:
    // The tune at path, loaded and its subsong selected, as a front end has it.
    std::unique_ptr<Engine> loaded(const std::string& path, int song = 0) {
        auto engine = std::make_unique<Engine>();
        EXPECT_TRUE(open_tune_file(*engine, path).ok());
        engine->tune.current_song_index = static_cast<std::uint8_t>(song);
        return engine;
    }
    LengthQuery query(const std::string& path) {
        LengthQuery q;
        q.tune_path = path;
        q.scan.limit_seconds = 60;
        return q;
    }
    TempDir dir_;
};

TEST_F(ResolveTest, TheDatabaseAboveTheTuneWinsElseTheScanElseNothing) {
    // The collection's layout: the tune under MUSICIANS, the database in DOCUMENTS.
    std::filesystem::create_directories(dir_.path() / "MUSICIANS");
    std::filesystem::create_directories(dir_.path() / "DOCUMENTS");
    const std::string listed = dir_.write("MUSICIANS/loop.sid", looping_tune(50, 100));
    const std::string db = "[Database]\n" + md5_file_hex(listed) + "=1:23.5 0:02.001\n";
    dir_.write("DOCUMENTS/Songlengths.md5", text_bytes(db));
    // Outside the collection, no database above them.
    TempDir elsewhere;
    const std::string unlisted = elsewhere.write("loop.sid", looping_tune(50, 100));
    const std::string endless = elsewhere.write("endless.sid", endless_tune());

    struct Case {
        const char* name;
        std::string path;
        int song;
        bool scan_always;
        LengthSource source;
        std::optional<std::int64_t> samples;
        bool scanned;
    };
    const Case cases[] = {
        // 83.5 s of 44100 Hz samples: 3,682,350.
        {"listed", listed, 0, false, LengthSource::Database, 3'682'350, false},
        // 2.001 s is 88,244.1 samples: a length in milliseconds is heard to its end.
        {"listed, fraction", listed, 1, false, LengthSource::Database, 88'245, false},
        {"listed, scanned too", listed, 0, true, LengthSource::Database, 3'682'350, true},
        // The database lists two subsongs: the third is scanned. The loop's
        // second pass starts at play call 150, sample 149 x 882.
        {"subsong not listed", listed, 2, false, LengthSource::Loop, 131'418, true},
        {"not listed", unlisted, 0, false, LengthSource::Loop, 131'418, true},
        {"no loop, no end", endless, 0, false, LengthSource::None, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LengthQuery q = query(c.path);
        q.scan_always = c.scan_always;
        const SubsongLength r = resolve_length(*loaded(c.path, c.song), q);
        EXPECT_EQ(r.source, c.source);
        EXPECT_EQ(r.samples, c.samples);
        EXPECT_EQ(r.scanned, c.scanned);
        EXPECT_EQ(r.database.empty(), c.source != LengthSource::Database);
        if (c.scanned && c.source == LengthSource::Database) {
            EXPECT_EQ(r.computed.kind, LengthKind::Loop);  // what the scan found beside it
        }
    }
}

TEST_F(ResolveTest, ADatabasesProblemsComeWithTheFirstAnswerOnly) {
    const std::string tune = dir_.write("loop.sid", looping_tune(50, 100));
    const std::string broken = dir_.write("broken.md5", text_bytes("no header\n"));
    const std::string skipping = dir_.write(
        "skipping.md5", text_bytes("[Database]\nnonsense\n" + md5_file_hex(tune) + "=0:10\n"));
    const auto engine = loaded(tune);

    LengthQuery q = query(tune);
    q.database_path = broken;
    const SubsongLength first = resolve_length(*engine, q);
    ASSERT_TRUE(first.database_problem.has_value());
    EXPECT_EQ(first.database_problem->path, broken);
    EXPECT_NE(first.database_problem->error.find("[Database]"), std::string::npos);
    EXPECT_EQ(first.source, LengthSource::Loop);  // the scan stands in
    EXPECT_FALSE(resolve_length(*engine, q).database_problem.has_value());

    q.database_path = skipping;
    const SubsongLength used = resolve_length(*engine, q);
    ASSERT_TRUE(used.database_problem.has_value());
    EXPECT_TRUE(used.database_problem->error.empty());
    ASSERT_EQ(used.database_problem->warnings.size(), 1u);
    EXPECT_NE(used.database_problem->warnings[0].find("line 2"), std::string::npos);
    EXPECT_EQ(used.source, LengthSource::Database);  // the rest of it is used
    EXPECT_EQ(used.samples, 441'000);
    EXPECT_FALSE(resolve_length(*engine, q).database_problem.has_value());
}

}  // namespace
}  // namespace zirpel::test

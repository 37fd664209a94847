// The song-length database reader on each way the collections have written
// it, on files it must refuse, and the MD5 that keys it.
#include "length/songlengths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "length/md5.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

std::string md5_of(const std::string& text) {
    return md5_hex(md5(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(Md5, ReferenceValuesAndBlockBoundaries) {
    EXPECT_EQ(md5_of(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5_of("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5_of("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(md5_of("1234567890123456789012345678901234567890123456789012345678901234567890"
                     "1234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");
    // Sizes around the 56-byte padding limit and the 64-byte block.
    struct Case {
        std::size_t size;
        const char* md5;
    };
    const Case cases[] = {
        {55, "52c0e574e1198de5fe3f8f11440dcb1b"}, {56, "46c9907fc908ee68b1e7b8e71286a518"},
        {63, "a62f6d59e837867693f042f5b8f5a236"}, {64, "7160b8fb5e9e4023d549c3971fbaeead"},
        {65, "70bd662e7aefbda85a0f7244167b7897"}, {1000, "10046f077f2082ac19676b8079f1cb1a"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes(c.size);
        for (std::size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
        EXPECT_EQ(md5_hex(md5(bytes.data(), bytes.size())), c.md5) << c.size;
    }
}

TEST(SongLengths, LengthFormats) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> millis;
    };
    const Case cases[] = {
        {"3:12", 192000},        {"0:01", 1000},           {"12:05", 725000},
        {"123:00", 7380000},     {"0:45.5", 45500},        {"0:45.12", 45120},
        {"0:45.123", 45123},     {"3:12(G)", 192000},      {"1:02.250(M)", 62250},
        {"3:60", std::nullopt},  {"3", std::nullopt},      {":12", std::nullopt},
        {"3:1x", std::nullopt},  {"3:12(G", std::nullopt}, {"3:12.1234", std::nullopt},
        {"3:12.", std::nullopt}, {"-1:00", std::nullopt},  {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_song_length(c.text), c.millis) << c.text;
    EXPECT_EQ(format_song_length(192000), "3:12");
    EXPECT_EQ(format_song_length(45500), "0:45.500");
    EXPECT_EQ(format_song_length(3725001), "62:05.001");
}

TEST(SongLengths, EveryVariantOfTheFile) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::int64_t> lengths;
    };
    const Case cases[] = {
        {"whole seconds", "[Database]\n; /A/Tune.sid\n" + key + "=3:12 0:45\n", {192000, 45000}},
        {"fractions", "[Database]\n" + key + "=3:12.500 0:45.1\n", {192500, 45100}},
        {"letters",
         "[Database]\n; /A/Tune.sid\n" + key + "=3:12(G) 0:45(M) 1:00\n",
         {192000, 45000, 60000}},
        {"CRLF and blank lines",
         "\r\n[Database]\r\n\r\n; /A/Tune.sid\r\n" + key + "=1:00\r\n",
         {60000}},
        {"upper-case key, spaces",
         "[Database]\n" + std::string("0123456789ABCDEF0123456789ABCDEF") + " = 1:00  2:00 \n",
         {60000, 120000}},
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBF[Database]\n" + key + "=1:00\n", {60000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<SongLengthsRead> load = songlengths_parse(c.text);
        ASSERT_TRUE(load.ok()) << load.error();
        EXPECT_TRUE(load->warnings.empty());
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            EXPECT_EQ(songlengths_lookup(load->db, key, static_cast<int>(i)), c.lengths[i]);
        }
        EXPECT_EQ(songlengths_lookup(load->db, key, static_cast<int>(c.lengths.size())),
                  std::nullopt);
        EXPECT_EQ(songlengths_lookup(load->db, "ffffffffffffffffffffffffffffffff", 0),
                  std::nullopt);
    }
}

TEST(SongLengths, MissingOrBrokenFilesAreRefusedWithAReason) {
    TempDir dir;
    auto text = [&dir](const std::string& name, const std::string& content) {
        return dir.write(name, std::vector<std::uint8_t>(content.begin(), content.end()));
    };
    // A database a byte over the limit, a hole on the disk; refused unread.
    const std::string large = dir.write("large.md5", {});
    std::filesystem::resize_file(large, (64 << 20) + 1);
    struct Case {
        const char* name;
        std::string path;
        const char* says;
    };
    const Case cases[] = {
        {"missing", dir.file("absent.md5"), "cannot be opened"},
        {"a folder", dir.path().string(), "directory"},
        {"empty", text("empty.md5", ""), "no [Database] line"},
        {"no header", text("noheader.md5", "0123456789abcdef0123456789abcdef=1:00\n"),
         "before its [Database] line"},
        {"binary",
         text("binary.md5", std::string("\x7f"
                                        "ELF\x01\x02",
                                        6)),
         "[Database]"},
        // (a FIFO, which would block a reader, is tried through zirpel-cli
        // with a hang guard: LengthCli.ADatabaseThatIsNoFileOrTooLarge...)
        {"a device", "/dev/null", "is not a regular file"},
        {"larger than any database", large, "larger than a song-length database (at most 64 MiB)"},
        {"a long line before the header", text("long.md5", std::string(5000, 'x') + "\n"),
         "line 1, before its [Database] line, is 5000 bytes long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<SongLengthsRead> load = songlengths_read(c.path);
        EXPECT_FALSE(load.ok());
        EXPECT_NE(load.error().find(c.says), std::string::npos) << load.error();
    }
}

TEST(SongLengths, BadEntriesAreSkippedAndNamedTheRestIsUsed) {
    const std::string good = "0123456789abcdef0123456789abcdef";
    const std::string long_entry = "cccccccccccccccccccccccccccccccc=" + std::string(5000, '1');
    const Result<SongLengthsRead> load = songlengths_parse(
        "[Database]\n"
        "nonsense line\n"
        "0123=1:00\n"
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa=1:00 x:yy\n"
        "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb=\n" +
        long_entry + "\n" + good + "=2:00\n");
    ASSERT_TRUE(load.ok());
    ASSERT_EQ(load->warnings.size(), 5u);
    EXPECT_NE(load->warnings[0].find("line 2"), std::string::npos) << load->warnings[0];
    EXPECT_NE(load->warnings[2].find("x:yy"), std::string::npos) << load->warnings[2];
    // The long line is named, not shown.
    EXPECT_EQ(load->warnings[4], "line 6: longer than 4096 bytes");
    EXPECT_EQ(load->db.entries.size(), 1u);
    EXPECT_EQ(songlengths_lookup(load->db, good, 0), 120000);
}

// What a warning shows of a malformed entry is the text made printable and
// cut short: a database from anywhere sends no escape sequence and no
// endless line to the terminal.
TEST(SongLengths, WarningsShowTheFileOnlyAsPrintableShortText) {
    const Result<SongLengthsRead> load = songlengths_parse(
        "[Database]\n"
        "\x1B]0;owned\x07=1:00\n"
        "0123456789abcdef0123456789abcdef=\x1B[2J\x1B[H\n"
        "0123456789abcdef0123456789abcdef=1:00 " +
        std::string(4000, 'y') + "\n");
    ASSERT_TRUE(load.ok());
    ASSERT_EQ(load->warnings.size(), 3u);
    EXPECT_EQ(load->warnings[0], "line 2: '?]0;owned?' is not an MD5 of 32 hex digits");
    EXPECT_EQ(load->warnings[1], "line 3: '?[2J?[H' is not a length (M:SS, M:SS.mmm)");
    EXPECT_EQ(load->warnings[2],
              "line 4: '" + std::string(40, 'y') + "...' is not a length (M:SS, M:SS.mmm)");
}

TEST(SongLengths, FoundInTheCollectionsDocumentsFolder) {
    TempDir dir;
    namespace fs = std::filesystem;
    const fs::path root = dir.path() / "C64Music";
    fs::create_directories(root / "DOCUMENTS");
    fs::create_directories(root / "MUSICIANS" / "X" / "Someone");
    const std::string tune = dir.write("C64Music/MUSICIANS/X/Someone/Tune.sid", {1, 2, 3});
    EXPECT_EQ(find_songlengths_for(tune), "");
    const std::string db = dir.write("C64Music/DOCUMENTS/Songlengths.md5", {'[', ']'});
    EXPECT_EQ(fs::path(find_songlengths_for(tune)), fs::path(db));
    // Not in a folder beside the tune's own.
    const std::string other = dir.write("Tune2.sid", {1});
    EXPECT_EQ(find_songlengths_for(other), "");
}

TEST(SongLengths, TheSharedDatabaseReadsWithoutComplaint) {
    const char* env = std::getenv("ZIRPEL_SHARED_DIR");
    const std::filesystem::path path =
        std::filesystem::path(env ? env : "../shared") / "songlengths" / "Songlengths.md5";
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << path << " is absent: the check of a real database is skipped";
    }
    const Result<SongLengthsRead> load = songlengths_read(path.string());
    ASSERT_TRUE(load.ok()) << load.error();
    EXPECT_TRUE(load->warnings.empty()) << load->warnings.front();
    EXPECT_EQ(load->db.entries.size(), 1017u);
}

}  // namespace
}  // namespace zirpel::test

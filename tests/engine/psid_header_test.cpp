// The header's texts between the file's Latin-1 and the UTF-8 the player
// shows, both ways.
#include "engine/psid_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zirpel {
namespace {

TEST(PsidHeaderTexts, Utf8ToLatin1) {
    struct Case {
        const char* utf8;
        const char* latin1;
    };
    const Case cases[] = {
        {"Plain ASCII", "Plain ASCII"},
        {"J\xC3\xBCrgen \xC3\x9F \xC2\xA9", "J\xFCrgen \xDF \xA9"},  // U+00FC, U+00DF, U+00A9
        {"\xC2\x80\xC3\xBF", "\x80\xFF"},                            // the ends of the range
        {"\xE2\x82\xAC 5", "? 5"},                                   // the euro sign: beyond U+00FF
        {"\xF0\x9F\x8E\xB5!", "?!"},                                 // four bytes, one character
        {"\x80\xC3", "??"},  // a stray continuation, a cut-off sequence
        {"\xC3(x", "?(x"},   // a lead byte without its continuation
        {"\xC0\xAF", "??"},  // an overlong form is no sequence
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_to_latin1(c.utf8), c.latin1) << c.utf8;
    }
}

TEST(PsidHeaderTexts, WrittenHeaderReadsBackTheSameTexts) {
    PsidHeader h;
    h.magic = "PSID";
    h.version = 2;
    h.data_offset = 0x7C;
    h.title = "Zirpel \xC3\xA4\xC3\xB6\xC3\xBC";  // äöü: two bytes each in UTF-8, one in the file
    h.author = "A. N. \xC3\x98rsted";
    h.released = "2026 \xC2\xA9 Zirpel";
    const std::vector<std::uint8_t> bytes = psid_header_bytes(h, 0x7E);
    EXPECT_EQ(bytes[0x16 + 7], 0xE4);
    EXPECT_EQ(bytes[0x16 + 10], 0);
    const PsidHeader back =
        parse_psid_header(std::vector<unsigned char>(bytes.begin(), bytes.end()));
    EXPECT_EQ(back.title, h.title);
    EXPECT_EQ(back.author, h.author);
    EXPECT_EQ(back.released, h.released);

    // 32 letters that take 64 bytes in UTF-8 fill the field exactly.
    std::string long_title;
    for (int i = 0; i < 32; ++i) long_title += "\xC3\xA9";
    h.title = long_title;
    const std::vector<std::uint8_t> full = psid_header_bytes(h, 0x7E);
    EXPECT_EQ(parse_psid_header(std::vector<unsigned char>(full.begin(), full.end())).title,
              long_title);
}

}  // namespace
}  // namespace zirpel

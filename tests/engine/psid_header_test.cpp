// The header's texts between the file's Latin-1 and the UTF-8 the player
// shows, both ways, and text from files made printable.
#include "engine/psid_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/text.h"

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

// Text from a file, as shown: printable UTF-8 stays, every control
// character and every byte that is no whole sequence is a '?'.
TEST(PrintableText, ControlCharactersAndBrokenUtf8AreQuestionMarks) {
    struct Case {
        std::string bytes;
        const char* shown;
    };
    const Case cases[] = {
        {"Plain ASCII, 1:23", "Plain ASCII, 1:23"},
        {"J\xC3\xBCrgen \xE2\x82\xAC \xF0\x9F\x8E\xB5",
         "J\xC3\xBCrgen \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
        {"\x1B]0;owned\x07", "?]0;owned?"},  // a terminal's title, set by a file
        {"\x1B[2J\x1B[H", "?[2J?[H"},        // the screen cleared
        {"line\nforged\r", "line?forged?"},
        {std::string("NUL\0here", 8), "NUL?here"},
        {"\x7F", "?"},                             // DEL
        {"\xC2\x85 \xC2\x9B", "? ?"},              // NEL and CSI, the C1 controls in UTF-8
        {"\xC2\xA0\xC2\xA9", "\xC2\xA0\xC2\xA9"},  // U+00A0 and U+00A9: printable
        {"\xFF\x80", "??"},                        // no UTF-8 at all, a stray continuation
        {"\xC0\xAF", "??"},                        // an overlong form
        {"\xED\xA0\x80", "???"},                   // a surrogate
        {"\xE2\x82", "??"},                        // a sequence cut off
    };
    for (const Case& c : cases) EXPECT_EQ(printable_text(c.bytes), c.shown) << c.bytes;
    // Cut to a number of characters, not of bytes.
    EXPECT_EQ(printable_text("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", 3), "\xC3\xA4\xC3\xB6\xC3\xBC...");
    EXPECT_EQ(printable_text("abc", 3), "abc");
    EXPECT_EQ(printable_text(std::string(50'000'000, 'x'), 40), std::string(40, 'x') + "...");
}

// Titles are made printable the same way: Latin-1 control characters, C1
// ones included, are a '?'.
TEST(PsidHeaderTexts, Latin1ControlCharactersAreQuestionMarks) {
    const unsigned char field[] = "Esc\x1B[2J bel\x07 nel\x85 csi\x9B \xE4";
    EXPECT_EQ(latin1_to_utf8(field, sizeof field), "Esc?[2J bel? nel? csi? \xC3\xA4");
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

// A second or third SID's address byte as the PSID format defines it: an
// even value $42-$7F or $E0-$FE is the address value x 16 + $D000; any other
// value, the first SID's own $D400 among them, names no SID.
TEST(PsidSidAddress, GoodAndBadBytes) {
    struct Case {
        std::uint8_t byte;
        std::uint16_t address;
    };
    const Case cases[] = {
        {0x42, 0xD420}, {0x44, 0xD440}, {0x50, 0xD500}, {0x7E, 0xD7E0},
        {0xE0, 0xDE00}, {0xE2, 0xDE20}, {0xFE, 0xDFE0},  // the good ones
        {0x00, 0},      {0x40, 0},      {0x41, 0},      {0x43, 0},
        {0x7F, 0},      {0x80, 0},      {0xD0, 0},      {0xDE, 0},
        {0xE1, 0},      {0xFF, 0},      {0x20, 0},      {0x3E, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(psid_sid_address(c.byte), c.address) << std::hex << int{c.byte};
    }
}

// The flags' bits 4-5, 6-7 and 8-9 give the three SIDs' models; a second or
// third of 0 is as the first.
TEST(PsidSidAddress, EachSidsModelFromItsFlagBits) {
    struct Case {
        std::uint16_t flags;
        std::uint8_t first, second, third;
    };
    const Case cases[] = {
        {0x0000, 0, 0, 0}, {0x0010, 1, 1, 1}, {0x0020, 2, 2, 2}, {0x0090, 1, 2, 1},
        {0x0160, 2, 1, 1}, {0x0250, 1, 1, 2}, {0x0330, 3, 3, 3}, {0x02A0, 2, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(psid_sid_model(c.flags, 0), c.first);
        EXPECT_EQ(psid_sid_model(c.flags, 1), c.second);
        EXPECT_EQ(psid_sid_model(c.flags, 2), c.third);
    }
}

}  // namespace
}  // namespace zirpel

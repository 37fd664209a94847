// The register door: the software shadow, or every write to the card.
#include <gtest/gtest.h>

#include <cstring>

#include "cpu/memory.h"
#include "recording_card.h"
#include "sid/sid_registers.h"

namespace zirpel {
namespace {

bool same(const SidRegisterFile& a, const SidRegisterFile& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

using test::RecordingCard;

class SidWriteTest : public ::testing::Test {
  protected:
    RecordingCard card_;
    SidDoor door_;
};

TEST_F(SidWriteTest, EachRegisterLandsInItsField) {
    for (int reg = 0; reg < kWriteRegisterCount; ++reg) {
        sid_write(door_, reg, static_cast<std::uint8_t>(0xA0 + reg));
    }
    const SidRegisterFile& r = door_.regs;
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        const int b = 0xA0 + 7 * v;
        EXPECT_EQ(r.voice[v].freq, (b + 1) << 8 | b);
        EXPECT_EQ(r.voice[v].pulse_width, (b + 3) << 8 | (b + 2));
        EXPECT_EQ(r.voice[v].control, b + 4);
        EXPECT_EQ(r.voice[v].attack_decay, b + 5);
        EXPECT_EQ(r.voice[v].sustain_release, b + 6);
    }
    EXPECT_EQ(r.cutoff_lo, 0xA0 + 21);  // stored whole, bits 3-7 included
    EXPECT_EQ(r.cutoff_hi, 0xA0 + 22);
    EXPECT_EQ(r.res_filt, 0xA0 + 23);
    EXPECT_EQ(r.mode_vol, 0xA0 + 24);
    EXPECT_TRUE(card_.writes().empty());
}

TEST_F(SidWriteTest, ByteHalvesKeepEachOtherInEitherOrder) {
    sid_write(door_, kRegFreqLo, 0x34);
    sid_write(door_, kRegFreqHi, 0x12);
    EXPECT_EQ(door_.regs.voice[0].freq, 0x1234);
    sid_write(door_, 7 + kRegFreqHi, 0x56);
    sid_write(door_, 7 + kRegFreqLo, 0x78);
    EXPECT_EQ(door_.regs.voice[1].freq, 0x5678);
    sid_write(door_, 14 + kRegPulseHi, 0xFF);
    EXPECT_EQ(door_.regs.voice[2].pulse_width, 0xFF00);
    sid_write(door_, 14 + kRegPulseLo, 0x01);
    EXPECT_EQ(door_.regs.voice[2].pulse_width, 0xFF01);
}

TEST_F(SidWriteTest, NumbersWithoutARegisterChangeNothing) {
    for (int reg = 0; reg < kWriteRegisterCount; ++reg) sid_write(door_, reg, 0x5A);
    const SidRegisterFile before = door_.regs;
    for (int reg : {25, 26, 27, 28, 29, 30, 31, 32, -1, 255, 1 << 20}) sid_write(door_, reg, 0xC3);
    EXPECT_TRUE(same(before, door_.regs));
}

TEST_F(SidWriteTest, TheCardGetsEveryNumberAndTheShadowStaysAsItWas) {
    for (int reg = 0; reg < kWriteRegisterCount; ++reg) sid_write(door_, reg, 0x11);
    const SidRegisterFile before = door_.regs;
    door_.card = &card_;
    std::vector<RecordingCard::Write> expected;
    for (int reg = 0; reg < 32; ++reg) {
        const auto value = static_cast<std::uint8_t>(0xFF - reg);
        sid_write(door_, reg, value);
        expected.push_back({reg, value});
    }
    EXPECT_EQ(card_.writes(), expected);
    EXPECT_TRUE(same(before, door_.regs));
}

TEST_F(SidWriteTest, TuneStoresArriveThroughTheBusWithTheCardSelected) {
    Machine m;
    m.sid.card = &card_;
    bus_write(m, 0xD7E4, 0x41);  // voice 1 control, 0xD7E4 AND 0x1F = 4
    bus_write(m, 0xD43E, 0x07);  // register 30: sent to the card as well
    const std::vector<RecordingCard::Write> expected = {{4, 0x41}, {30, 0x07}};
    EXPECT_EQ(card_.writes(), expected);
    m.sid.card = nullptr;
    bus_write(m, 0xD7E4, 0x41);
    EXPECT_EQ(m.sid.regs.voice[0].control, 0x41);
}

// With a second SID behind the door, a store in its 32-byte window reaches
// its registers alone; every other store in $D400-$D7FF is the first SID's
// (its mirrors), and one in $D800-$DFFF outside an extra SID's window goes
// nowhere. A second SID's store never reaches the card.
TEST_F(SidWriteTest, EachSidsWindowAndTheFirstSidsMirrors) {
    struct Case {
        std::uint16_t extra;    // the second SID's base
        std::uint16_t address;  // a store of the frequency's high byte
        int sid;                // 0 the first, 1 the second, -1 none
    };
    const Case cases[] = {
        {0xD420, 0xD401, 0},  {0xD420, 0xD421, 1}, {0xD420, 0xD441, 0},  {0xD420, 0xD7E1, 0},
        {0xD420, 0xD43F, 1},  {0xD420, 0xD440, 0}, {0xD500, 0xD501, 1},  {0xD500, 0xD521, 0},
        {0xD500, 0xD421, 0},  {0xDE00, 0xDE01, 1}, {0xDE00, 0xDE21, -1}, {0xDE00, 0xD801, -1},
        {0xDE00, 0xDC01, -1}, {0xDFE0, 0xDFE1, 1}, {0xDFE0, 0xDE01, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.extra << " " << c.address);
        SidDoor door;
        door.extra_count = 1;
        door.extra[0].address = c.extra;
        EXPECT_EQ(sid_at(door, c.address), c.sid);
        Machine m{};
        m.sid = door;
        bus_write(m, c.address, 0x77);
        const int reg = c.address & 0x1F;
        EXPECT_EQ(m.sid.regs.voice[0].freq >> 8, c.sid == 0 && reg == 1 ? 0x77 : 0);
        EXPECT_EQ(m.sid.extra[0].regs.voice[0].freq >> 8, c.sid == 1 && reg == 1 ? 0x77 : 0);
        EXPECT_EQ(m.ram.bytes[c.address], 0x77);  // RAM takes every store, as before
    }
    // Without an extra SID the whole window is the first's, $DE00 none.
    SidDoor one;
    EXPECT_EQ(sid_at(one, 0xD421), 0);
    EXPECT_EQ(sid_at(one, 0xDE01), -1);
    // The card gets the first SID's stores alone.
    SidDoor carded;
    carded.card = &card_;
    carded.extra_count = 1;
    carded.extra[0].address = 0xD420;
    sid_bus_write(carded, 0xD421, 0x18);
    sid_bus_write(carded, 0xD401, 0x10);
    ASSERT_EQ(card_.writes().size(), 1u);
    EXPECT_EQ(card_.writes()[0].value, 0x10);
}

}  // namespace
}  // namespace zirpel

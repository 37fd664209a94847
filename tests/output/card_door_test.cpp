// The card's side of the door: each register write as the value on the data
// port, then the register number on the register port.
#include "output/card_door.h"

#include <gtest/gtest.h>

#include <vector>

#include "cpu/memory.h"
#include "platform/port_output.h"

namespace zirpel {
namespace {

using Write = platform::RecordingPortOutput::Write;

TEST(CardDoor, SendsDataThenRegisterForEveryNumber) {
    platform::RecordingPortOutput ports;
    CardDoor card(&ports);
    std::vector<Write> expected;
    for (int reg = 0; reg < 32; ++reg) {
        const auto value = static_cast<std::uint8_t>(0xFF - reg);
        card.write(reg, value);
        expected.push_back({0x300, value});
        expected.push_back({0x301, static_cast<std::uint8_t>(reg)});
    }
    EXPECT_EQ(ports.writes(), expected);
}

TEST(CardDoor, TuneStoresReachThePortsThroughTheBus) {
    platform::RecordingPortOutput ports;
    CardDoor card(&ports);
    Machine m;
    m.sid.card = &card;
    bus_write(m, 0xD7E4, 0x41);  // voice 1 control, 0xD7E4 AND 0x1F = 4
    bus_write(m, 0xD43E, 0x07);  // register 30: sent to the card as well
    const std::vector<Write> expected = {{0x300, 0x41}, {0x301, 4}, {0x300, 0x07}, {0x301, 30}};
    EXPECT_EQ(ports.writes(), expected);
}

}  // namespace
}  // namespace zirpel

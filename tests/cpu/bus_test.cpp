#include "cpu_fixture.h"

namespace zirpel::test {
namespace {

using BusTest = MachineTest;

TEST_F(BusTest, StoresIntoTheSidWindowReachTheDoorWithTheLowFiveBits) {
    struct Case {
        std::uint16_t address;
        std::uint8_t value;
        std::vector<SidCall> calls;
    };
    const Case cases[] = {
        {0xD418, 0x0F, {{24, 0x0F}}}, {0xD400, 0x11, {{0, 0x11}}}, {0xD7FF, 0x22, {{31, 0x22}}},
        {0xD43F, 0x33, {{31, 0x33}}}, {0xD420, 0x44, {{0, 0x44}}}, {0xD7E4, 0x55, {{4, 0x55}}},
        {0xD3FF, 0x66, {}},           {0xD800, 0x77, {}},          {0x0000, 0x88, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        card_.clear();
        bus_write(machine_, c.address, c.value);
        EXPECT_EQ(ram_image.bytes[c.address], c.value);
        EXPECT_EQ(sid_calls(), c.calls);
    }
}

TEST_F(BusTest, ReadsHaveNoSideEffectAndReturnTheLastStore) {
    EXPECT_EQ(bus_read(machine_, 0xD41B), 0);  // nothing stored: RAM's zero
    bus_write(machine_, 0xD41B, 0x9A);
    card_.clear();
    EXPECT_EQ(bus_read(machine_, 0xD41B), 0x9A);
    EXPECT_EQ(bus_read(machine_, 0xD41B), 0x9A);
    EXPECT_TRUE(card_.writes().empty());
}

TEST_F(BusTest, StackSaturatesAtBothEnds) {
    cpu_registers.s = 0x80;
    stack_push(machine_, 0xAB);
    EXPECT_EQ(ram_image.bytes[0x0180], 0xAB);
    EXPECT_EQ(cpu_registers.s, 0x7F);
    EXPECT_EQ(stack_pull(machine_), 0xAB);
    EXPECT_EQ(cpu_registers.s, 0x80);

    cpu_registers.s = 0x00;
    stack_push(machine_, 0x01);
    stack_push(machine_, 0x02);  // overwrites $0100 again
    EXPECT_EQ(ram_image.bytes[0x0100], 0x02);
    EXPECT_EQ(cpu_registers.s, 0x00);
    ram_image.bytes[0x0101] = 0x5C;
    EXPECT_EQ(stack_pull(machine_), 0x5C);  // a pull after a push at s = 0 reads $0101
    EXPECT_EQ(cpu_registers.s, 0x01);

    cpu_registers.s = 0xFF;
    ram_image.bytes[0x01FF] = 0x77;
    EXPECT_EQ(stack_pull(machine_), 0x77);
    EXPECT_EQ(stack_pull(machine_), 0x77);
    EXPECT_EQ(cpu_registers.s, 0xFF);
}

}  // namespace
}  // namespace zirpel::test

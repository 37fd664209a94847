#include "platform/port_output.h"

#include <gtest/gtest.h>

namespace zirpel::platform {
namespace {

// Without the privilege (or on a kernel without ioperm) the refusal comes
// back with the system's reason; with it, access is granted and released.
TEST(PortAccess, RefusalCarriesTheSystemsReason) {
    const PortAccess access = request_port_access(0x300, 2);
    if (access.granted) {
        EXPECT_EQ(access.error_number, 0);
        EXPECT_TRUE(access.reason.empty());
        release_port_access(0x300, 2);
        GTEST_SKIP() << "port access granted on this machine";
    }
    EXPECT_NE(access.error_number, 0);
    EXPECT_FALSE(access.reason.empty());
}

TEST(RecordingPortOutput, KeepsEveryByteInOrder) {
    RecordingPortOutput out;
    PortOutput& port = out;
    port.out_byte(0x300, 0x12);
    port.out_byte(0x301, 0x18);
    port.out_byte(0x300, 0x12);
    const std::vector<RecordingPortOutput::Write> expected = {
        {0x300, 0x12}, {0x301, 0x18}, {0x300, 0x12}};
    EXPECT_EQ(out.writes(), expected);
}

}  // namespace
}  // namespace zirpel::platform

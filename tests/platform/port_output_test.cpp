#include "platform/port_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "other_user.h"

namespace zirpel::platform {
namespace {

// Without the privilege (or on a kernel without ioperm) the refusal comes
// back with the system's reason; with it, access is granted and released.
// Root may hold the privilege, so the refusal is also asked for in a child
// process as another user, where it never does.
TEST(PortAccess, RefusalCarriesTheSystemsReason) {
    const PortAccess here = request_port_access(0x300, 2);
    if (here.granted) {
        EXPECT_EQ(here.error_number, 0);
        EXPECT_TRUE(here.reason.empty());
        release_port_access(0x300, 2);
    } else {
        EXPECT_NE(here.error_number, 0);
        EXPECT_FALSE(here.reason.empty());
    }
    const std::optional<std::string> refused = test::in_child_as_another_user([] {
        const PortAccess access = request_port_access(0x300, 2);
        if (access.granted) return std::string("granted");
        return std::to_string(access.error_number) + " " + access.reason;
    });
    ASSERT_TRUE(refused.has_value()) << "the child could not run as another user";
    ASSERT_NE(*refused, "granted");
    const int error_number = std::stoi(*refused);
    EXPECT_NE(error_number, 0);
#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
    // The kernel's words for its errno: EPERM without the privilege, ENOSYS
    // on a kernel without ioperm.
    EXPECT_EQ(*refused, std::to_string(error_number) + " " + std::strerror(error_number));
#else
    EXPECT_GT(refused->size(), refused->find(' ') + 1) << "no reason given";
#endif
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

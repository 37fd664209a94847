// Inputs the fuzzers found, kept in fuzz/regressions/<target>/, run through
// their target's function as the fuzzer ran them: each must pass its
// target's checks within the target's time limit.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "fuzz/targets.h"
#include "test_files.h"

namespace zirpel::fuzz {

void PrintTo(const Target& target, std::ostream* os) {
    *os << target.name;
}

namespace {

class FuzzRegressions : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzRegressions, EveryKeptInputPassesWithinTheTimeLimit) {
    const Target& target = GetParam();
    const std::filesystem::path dir = std::filesystem::path(ZIRPEL_FUZZ_REGRESSIONS) / target.name;
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no regressions for " << target.name;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::vector<std::uint8_t> bytes = test::read_file(entry.path().string());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(target.run(bytes.data(), bytes.size()), "");
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::seconds(target.timeout_seconds));
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions,
                         ::testing::ValuesIn(targets().begin(), targets().end()),
                         [](const ::testing::TestParamInfo<Target>& info) {
                             return std::string(info.param.name);
                         });

// The demo tune and the empty input pass every target.
TEST(FuzzTargets, PassTheDemoTuneAndTheEmptyInput) {
    const std::vector<std::uint8_t> demo = test::read_file(ZIRPEL_DEMO_SID);
    ASSERT_GT(demo.size(), 0x7Eu);
    for (const Target& t : targets()) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.run(demo.data(), demo.size()), "");
        EXPECT_EQ(t.run(nullptr, 0), "");
    }
}

}  // namespace
}  // namespace zirpel::fuzz

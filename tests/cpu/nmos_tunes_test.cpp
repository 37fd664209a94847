// The accurate 6510 on the shared real tunes: every play call returns well
// within the bound, and on tunes of documented code only both processors
// leave the same SID registers after every call.
#include <gtest/gtest.h>

#include <cstring>

#include "cpu/cpu.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/pacing.h"
#include "engine/psid_header.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

bool is_rsid(const std::filesystem::path& path) {
    const auto bytes = read_file(path.string());
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "RSID", 4) == 0;
}

// Opens the tune on the processor and runs its init routine.
std::unique_ptr<Engine> started(const std::filesystem::path& path, CpuKind kind) {
    auto engine = std::make_unique<Engine>();
    EngineSettings settings;
    settings.cpu = kind;
    apply_settings(*engine, settings);
    EXPECT_TRUE(open_tune_file(*engine, path.string()).ok()) << path;
    run_init_routine(*engine);
    return engine;
}

constexpr int kCalls = 500;  // 10 s at 50 Hz

TEST(NmosTunes, EveryPlayCallReturnsWellWithinTheBound) {
    ZIRPEL_SKIP_WITHOUT_SHARED_TUNES();
    int tunes = 0, with_undocumented = 0;
    for (const auto& path : shared_tunes()) {
        if (is_rsid(path)) continue;
        SCOPED_TRACE(path.filename().string());
        auto nmos = started(path, CpuKind::Nmos);
        auto own = started(path, CpuKind::Zirpel);
        if (nmos->tune.play_address == 0) continue;
        ++tunes;
        for (int k = 0; k < kCalls; ++k) {
            const std::int32_t cycles = run_play_routine(*nmos);
            ASSERT_EQ(nmos->machine.cpu.pc, 0) << "call " << k;
            ASSERT_LT(cycles, kPlayCycleBound / 20) << "call " << k;
            run_play_routine(*own);
        }
        if (own->machine.undocumented_skipped > 0) ++with_undocumented;
    }
    EXPECT_GT(tunes, 0);
    EXPECT_GT(with_undocumented, 0) << "no shared tune runs undocumented opcodes any more";
}

TEST(NmosTunes, DocumentedCodeLeavesTheSameRegistersOnBothProcessors) {
    ZIRPEL_SKIP_WITHOUT_SHARED_TUNES();
    int compared = 0;
    for (const auto& path : shared_tunes()) {
        if (is_rsid(path)) continue;
        SCOPED_TRACE(path.filename().string());
        auto nmos = started(path, CpuKind::Nmos);
        auto own = started(path, CpuKind::Zirpel);
        if (own->tune.play_address == 0 || own->machine.undocumented_skipped > 0) continue;
        bool same = true;
        for (int k = 0; k < kCalls && same; ++k) {
            run_play_routine(*nmos);
            run_play_routine(*own);
            if (own->machine.undocumented_skipped > 0) break;  // only now met one
            same = std::memcmp(&nmos->machine.sid.regs, &own->machine.sid.regs,
                               sizeof(SidRegisterFile)) == 0;
            EXPECT_TRUE(same) << "after play call " << k;
        }
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace zirpel::test

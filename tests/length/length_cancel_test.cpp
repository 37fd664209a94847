// A length scan stopped from another thread through its cancel flag: set
// before the scan, it runs no play call; set while it runs, it stops long
// before its limit; left clear, the scan finds exactly what it finds
// without one. resolve_length() hands the flag to its scan.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "cpu/cpu.h"
#include "engine/clock.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/pacing.h"
#include "length/length_scan.h"
#include "length/length_tunes.h"
#include "length/md5.h"
#include "length/resolve.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

std::unique_ptr<Engine> loaded(const std::string& path) {
    auto engine = std::make_unique<Engine>();
    const Result<std::uint16_t> opened = open_tune_file(*engine, path);
    EXPECT_TRUE(opened.ok()) << opened.error();
    return engine;
}

void expect_same(const SongLength& a, const SongLength& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.call_period, b.call_period);
    EXPECT_EQ(a.loop_start, b.loop_start);
    EXPECT_EQ(a.loop_period, b.loop_period);
    EXPECT_EQ(a.start_sample, b.start_sample);
    EXPECT_EQ(a.period_samples, b.period_samples);
    EXPECT_EQ(a.length_samples, b.length_samples);
    EXPECT_EQ(a.calls_scanned, b.calls_scanned);
    EXPECT_EQ(a.scanned_samples, b.scanned_samples);
    EXPECT_EQ(a.on_machine, b.on_machine);
    EXPECT_EQ(a.exact, b.exact);
    EXPECT_EQ(a.exact_first, b.exact_first);
    EXPECT_EQ(a.exact_period, b.exact_period);
    EXPECT_EQ(a.cancelled, b.cancelled);
    EXPECT_EQ(a.out_of_budget, b.out_of_budget);
    EXPECT_EQ(a.cycles_run, b.cycles_run);
}

struct Tune {
    const char* name;
    std::vector<std::uint8_t> bytes;
    double limit_seconds;
};

// Tunes that loop, end, never repeat, scan long, and run on the C64 machine.
std::vector<Tune> tunes() {
    return {
        {"loop", looping_tune(50, 100), 600},
        {"end", ending_tune(100, Ending::GateOff, 9, true), 600},
        {"endless", endless_tune(), 60},
        {"slow", slow_tune(), 20},
        {"machine", machine_looping_tune(30, 77, true), 600},
        {"machine on the CIA timer", cia_machine_looping_tune(30, 100), 600},
    };
}

TEST(LengthScanCancel, AClearFlagChangesNothing) {
    TempDir dir;
    for (const Tune& t : tunes()) {
        SCOPED_TRACE(t.name);
        const auto engine = loaded(dir.write("t.sid", t.bytes));
        LengthScanOptions plain;
        plain.limit_seconds = t.limit_seconds;
        const std::atomic<bool> clear{false};
        LengthScanOptions with_flag = plain;
        with_flag.cancel = &clear;
        const SongLength without = scan_song_length(*engine, plain);
        const SongLength with = scan_song_length(*engine, with_flag);
        EXPECT_FALSE(with.cancelled);
        EXPECT_GT(with.calls_scanned, 0);
        expect_same(with, without);
    }
}

TEST(LengthScanCancel, AFlagSetBeforeTheScanRunsNoPlayCall) {
    TempDir dir;
    for (const Tune& t : tunes()) {
        SCOPED_TRACE(t.name);
        const auto engine = loaded(dir.write("t.sid", t.bytes));
        const std::atomic<bool> set{true};
        LengthScanOptions options;
        options.limit_seconds = t.limit_seconds;
        options.cancel = &set;
        const SongLength len = scan_song_length(*engine, options);
        EXPECT_TRUE(len.cancelled);
        EXPECT_EQ(len.kind, LengthKind::None);
        EXPECT_EQ(len.calls_scanned, 0);
        EXPECT_EQ(len.length_samples, 0);
    }
}

TEST(LengthScanCancel, AFlagSetWhileTheScanRunsStopsItLongBeforeItsLimit) {
    TempDir dir;
    const auto engine = loaded(dir.write("slow.sid", slow_tune()));
    // The flag is set from this thread after a wait that doubles until it
    // lands after the scan's first play call; wherever it lands, the scan
    // stops far short of its 10 minutes.
    SongLength len;
    for (int attempt = 0; attempt < 40 && len.calls_scanned == 0; ++attempt) {
        SCOPED_TRACE(testing::Message() << "attempt " << attempt);
        std::atomic<bool> cancel{false};
        LengthScanOptions options;
        options.cancel = &cancel;
        std::thread scan([&] { len = scan_song_length(*engine, options); });
        for (long i = 0; i < (1L << attempt); ++i) std::this_thread::yield();
        cancel.store(true);
        scan.join();
        ASSERT_TRUE(len.cancelled);
        EXPECT_EQ(len.kind, LengthKind::None);
        EXPECT_EQ(len.length_samples, 0);
        EXPECT_LT(len.calls_scanned, kSlowTuneCalls / 10);
    }
    EXPECT_GT(len.calls_scanned, 0);
}

TEST(LengthScanCancel, TheSlowTuneScansToItsLimitWhenNotCancelled) {
    // What the cancelled scans above fall short of: with a 20-s limit, the
    // slow tune runs a play call every 986 cycles to the limit.
    TempDir dir;
    const auto engine = loaded(dir.write("slow.sid", slow_tune()));
    LengthScanOptions options;
    options.limit_seconds = 20;
    const SongLength len = scan_song_length(*engine, options);
    EXPECT_FALSE(len.cancelled);
    EXPECT_FALSE(len.exact);
    EXPECT_NEAR(static_cast<double>(len.calls_scanned), 20.0 * kPalClockHz / kCiaShortestPeriod,
                1.0);
}

// The hostile tune, but its play call loops over undocumented opcodes,
// which the player's own 6510 skips at no cost, and a jump back: each call
// stops at its bound of a million instructions having run only a few
// thousand cycles.
std::vector<std::uint8_t> skipping_tune() {
    std::vector<std::uint8_t> bytes = hostile_tune();
    const std::size_t loop = PsidBuilder{}.data_offset + 2 + 0x49;  // $1049, the JMP to itself
    bytes.resize(loop);
    bytes.insert(bytes.end(), 0x40, 0x02);          // $02: undocumented
    bytes.insert(bytes.end(), {0x4C, 0x49, 0x10});  // JMP $1049
    return bytes;
}

// A budget of work ends a scan once it is spent, whatever kind of work it
// is: play calls that run to their bound, calls of skipped opcodes (which
// report few cycles but did a bound's worth of work), the C64 machine's
// frames. The scan stops within a step of the budget and says so, and two
// scans give the same answer.
TEST(LengthScanBudget, AScanStopsOnceItsBudgetIsSpent) {
    TempDir dir;
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int64_t budget;
        std::int64_t step;  // the most one play call or frame counts
    } cases[] = {
        {"hostile", hostile_tune(), 200'000'000, 2 * kPlayCycleBound},
        {"skipped opcodes", skipping_tune(), 200'000'000, 2 * kPlayCycleBound},
        {"machine", machine_looping_tune(30, 77, true), 2'000'000, 19'656},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto engine = loaded(dir.write("t.sid", c.bytes));
        LengthScanOptions options;
        options.cycle_budget = c.budget;
        const SongLength len = scan_song_length(*engine, options);
        EXPECT_TRUE(len.out_of_budget);
        EXPECT_FALSE(len.cancelled);
        EXPECT_EQ(len.kind, LengthKind::None);
        EXPECT_EQ(len.length_samples, 0);
        EXPECT_GE(len.cycles_run, c.budget);
        EXPECT_LT(len.cycles_run, c.budget + c.step);
        EXPECT_GT(len.calls_scanned, 0);
        EXPECT_GT(len.scanned_samples, 0);
        expect_same(scan_song_length(*engine, options), len);
    }
    // The calls of skipped opcodes each count as at least the bound: the
    // budget of 200 calls' bounds runs out within 200 calls.
    const auto skipping = loaded(dir.write("s.sid", skipping_tune()));
    LengthScanOptions options;
    options.cycle_budget = 200 * std::int64_t{kPlayCycleBound};
    EXPECT_LE(scan_song_length(*skipping, options).calls_scanned, 200);
}

// The default budget is far beyond what the tunes of the other tests need:
// they are found as without any bound.
TEST(LengthScanBudget, TheDefaultBudgetChangesNothingForTunesThatAreFound) {
    TempDir dir;
    for (const Tune& t : tunes()) {
        SCOPED_TRACE(t.name);
        const auto engine = loaded(dir.write("t.sid", t.bytes));
        LengthScanOptions unbounded;
        unbounded.limit_seconds = t.limit_seconds;
        unbounded.cycle_budget = 0;
        LengthScanOptions bounded = unbounded;
        bounded.cycle_budget = kScanCycleBudget;
        const SongLength with = scan_song_length(*engine, bounded);
        EXPECT_FALSE(with.out_of_budget);
        EXPECT_GT(with.cycles_run, 0);
        expect_same(with, scan_song_length(*engine, unbounded));
    }
}

// resolve_length() hands the flag to its scan: a cancelled scan gives no
// length, the database's length comes without a scan whatever the flag.
TEST(LengthScanCancel, ResolveHandsTheFlagToItsScan) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "MUSICIANS");
    std::filesystem::create_directories(dir.path() / "DOCUMENTS");
    const std::string listed = dir.write("MUSICIANS/loop.sid", looping_tune(50, 100));
    const std::string db = "[Database]\n" + md5_file_hex(listed) + "=1:23.5\n";
    dir.write("DOCUMENTS/Songlengths.md5", std::vector<std::uint8_t>(db.begin(), db.end()));
    TempDir elsewhere;
    const std::string unlisted = elsewhere.write("loop.sid", looping_tune(50, 100));

    struct Case {
        const char* name;
        std::string path;
        bool cancel;
        LengthSource source;
        std::optional<std::int64_t> samples;
        bool scanned, cancelled;
    };
    const Case cases[] = {
        {"listed, cancelled", listed, true, LengthSource::Database, 3'682'350, false, false},
        {"listed", listed, false, LengthSource::Database, 3'682'350, false, false},
        {"not listed, cancelled", unlisted, true, LengthSource::None, std::nullopt, true, true},
        // The second pass starts at play call 150, sample 149 x 882.
        {"not listed", unlisted, false, LengthSource::Loop, 131'418, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::atomic<bool> flag{c.cancel};
        LengthQuery query;
        query.tune_path = c.path;
        query.scan.cancel = &flag;
        const SubsongLength r = resolve_length(*loaded(c.path), query);
        EXPECT_EQ(r.source, c.source);
        EXPECT_EQ(r.samples, c.samples);
        EXPECT_EQ(r.scanned, c.scanned);
        EXPECT_EQ(r.computed.cancelled, c.cancelled);
    }
}

}  // namespace
}  // namespace zirpel::test

// The loader and the file check against a golden header changed one field
// per case, on real files.
#include "engine/loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cpu/cpu.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/tune.h"
#include "other_user.h"
#include "output/card_door.h"
#include "platform/port_output.h"
#include "psid_fixture.h"
#include "sid/synth.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

class LoaderTest : public ::testing::Test {
  protected:
    TempDir dir_;
    // An engine of the test's own, in the program-start state.
    Engine engine_;
    RamImage& ram_image = engine_.machine.ram;
    CpuRegisters& cpu_registers = engine_.machine.cpu;
    SidRegisterFile& sid_register_file = engine_.machine.sid.regs;
    TuneInfo& tune_info = engine_.tune;
};

TEST_F(LoaderTest, ValuesBeforeAnyLoad) {
    const TuneInfo t{};
    EXPECT_EQ(t.init_address, 0x1000);
    EXPECT_EQ(t.play_address, 0x1003);
    EXPECT_EQ(t.last_song_index, 20);
    EXPECT_EQ(t.current_song_index, 0);
    EXPECT_EQ(t.speed_byte, 0);
}

TEST_F(LoaderTest, ReadsOnlyTheNamedBytes) {
    struct Case {
        const char* name;
        std::function<void(PsidBuilder&)> change;
        std::uint8_t last_song, current_song, speed;
        std::uint16_t load_address;
    };
    const Case cases[] = {
        {"golden", [](PsidBuilder&) {}, 2, 1, 0, 0x1000},
        {"song count 300", [](PsidBuilder& b) { b.songs = 300; }, 43, 1, 0, 0x1000},
        {"song count 0", [](PsidBuilder& b) { b.songs = 0; }, 255, 1, 0, 0x1000},
        {"start song 0", [](PsidBuilder& b) { b.start = 0; }, 2, 255, 0, 0x1000},
        {"start song 0x0102", [](PsidBuilder& b) { b.start = 0x0102; }, 2, 1, 0, 0x1000},
        {"speed 256", [](PsidBuilder& b) { b.speed = 256; }, 2, 1, 0, 0x1000},
        {"speed 2", [](PsidBuilder& b) { b.speed = 2; }, 2, 1, 2, 0x1000},
        {"speed 0x000001ff", [](PsidBuilder& b) { b.speed = 0x1FF; }, 2, 1, 0xFF, 0x1000},
        {"load field ignored", [](PsidBuilder& b) { b.load_field = 0x2000; }, 2, 1, 0, 0x1000},
        {"data offset 0x0176", [](PsidBuilder& b) { b.data_offset = 0x0176; }, 2, 1, 0, 0x1000},
        {"load address 0x0801", [](PsidBuilder& b) { b.load_address = 0x0801; }, 2, 1, 0, 0x0801},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PsidBuilder b;
        c.change(b);
        const std::string path = dir_.write("tune.sid", b.bytes());
        EngineSettings psid;
        psid.pacing = Pacing::Psid;
        apply_settings(engine_, psid);
        tune_reset(engine_);
        EXPECT_EQ(psid_load(engine_, path.c_str()), c.load_address);
        EXPECT_EQ(engine_.settings().pacing, Pacing::Psid);  // a player setting: the load keeps it
        EXPECT_EQ(tune_info.speed_field, b.speed);
        EXPECT_EQ(tune_info.init_address, 0x1000);
        EXPECT_EQ(tune_info.play_address, 0x1003);
        EXPECT_EQ(tune_info.last_song_index, c.last_song);
        EXPECT_EQ(tune_info.current_song_index, c.current_song);
        EXPECT_EQ(tune_info.speed_byte, c.speed);
        EXPECT_EQ(ram_image.bytes[c.load_address], 0xA9);
        EXPECT_EQ(ram_image.bytes[c.load_address + 5], 0x60);
        EXPECT_EQ(ram_image.bytes[c.load_address + 6], 0x00);  // nothing after the last byte
    }
}

// The player's settings are not the tune's: a load, which configures the
// synthesiser afresh, keeps them, and the mix follows the mute mask.
TEST_F(LoaderTest, ALoadKeepsThePlayersSettingsAndTheMixFollowsThem) {
    PsidBuilder b;
    // Voice 1 a gated sawtooth at full sustain and volume; play is the RTS.
    b.data = {0xA9, 0x10, 0x8D, 0x01, 0xD4, 0xA9, 0xF0, 0x8D, 0x06, 0xD4, 0xA9,
              0x21, 0x8D, 0x04, 0xD4, 0xA9, 0x0F, 0x8D, 0x18, 0xD4, 0x60};
    b.play = 0x1014;
    const std::string path = dir_.write("saw.sid", b.bytes());
    // Each render on an engine of its own: the output stage never resets.
    auto render = [&](MuteMask muted) {
        auto engine = std::make_unique<Engine>();
        EngineSettings settings;
        settings.cpu = CpuKind::Nmos;
        settings.pacing = Pacing::Psid;
        settings.muted = muted;
        apply_settings(*engine, settings);
        EXPECT_TRUE(open_tune_file(*engine, path).ok());
        EXPECT_EQ(engine->settings(), settings);
        start_software_playback(*engine);
        pacer_start(*engine);
        std::vector<std::int16_t> out(4 * 882);
        pacer_fill(*engine, out.data(), static_cast<std::uint32_t>(out.size()));
        return out;
    };
    const std::vector<std::int16_t> heard = render(0);
    EXPECT_NE(heard, std::vector<std::int16_t>(heard.size(), 0));
    EXPECT_EQ(render(0b001), std::vector<std::int16_t>(heard.size(), 0));  // voice 1 left out
    EXPECT_EQ(render(0b110), heard);  // the other two are silent anyway
}

TEST_F(LoaderTest, DataWrapsPastFFFF) {
    PsidBuilder b;
    b.load_address = 0xFFFC;
    b.data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::string path = dir_.write("wrap.sid", b.bytes());
    tune_reset(engine_);
    ram_image.bytes[0x0006] = 0x77;
    psid_load(engine_, path.c_str());
    EXPECT_EQ(ram_image.bytes[0xFFFC], 1);
    EXPECT_EQ(ram_image.bytes[0xFFFF], 4);
    EXPECT_EQ(ram_image.bytes[0x0000], 5);
    EXPECT_EQ(ram_image.bytes[0x0005], 10);
    EXPECT_EQ(ram_image.bytes[0x0006], 0x77);
}

TEST_F(LoaderTest, DataOverTheSidWindowIsStoredWithoutRegisterWrites) {
    PsidBuilder b;
    b.load_address = 0xD400;
    b.data.assign(0x400, 0x5A);
    const std::string path = dir_.write("sidwindow.sid", b.bytes());
    platform::RecordingPortOutput ports;
    CardDoor card(&ports);
    for (SidCardPort* output :
         {static_cast<SidCardPort*>(nullptr), static_cast<SidCardPort*>(&card)}) {
        EngineSettings settings;
        settings.card = output;
        apply_settings(engine_, settings);
        tune_reset(engine_);
        psid_load(engine_, path.c_str());
        EXPECT_EQ(ram_image.bytes[0xD418], 0x5A);
        EXPECT_EQ(ram_image.bytes[0xD7FF], 0x5A);
    }
    apply_settings(engine_, EngineSettings{});
    EXPECT_TRUE(ports.writes().empty());
    EXPECT_EQ(sid_register_file.mode_vol, 0);
    EXPECT_EQ(sid_register_file.voice[0].control, 0);
}

TEST_F(LoaderTest, FileEndingAfterTheLoadAddressCopiesNothing) {
    PsidBuilder b;
    b.data.clear();
    const std::string path = dir_.write("empty-data.sid", b.bytes());
    ram_image.bytes[0x1000] = 0xEE;
    tune_reset(engine_);
    EXPECT_EQ(psid_load(engine_, path.c_str()), 0x1000);
    for (std::size_t i = 0; i < sizeof ram_image.bytes; ++i) ASSERT_EQ(ram_image.bytes[i], 0) << i;
}

TEST_F(LoaderTest, ResetClearsMemoryAndPowersOnTheCpu) {
    ram_image.bytes[0x1234] = 0x55;
    cpu_registers.s = 0x10;
    cpu_registers.a = 0x99;
    sid_register_file.mode_vol = 0x0F;
    tune_reset(engine_);
    EXPECT_EQ(ram_image.bytes[0x1234], 0);
    EXPECT_EQ(cpu_registers.s, 0xFF);
    EXPECT_EQ(cpu_registers.a, 0);
    EXPECT_EQ(sid_register_file.mode_vol, 0);  // synthesiser configured afresh

    platform::RecordingPortOutput ports;
    CardDoor card(&ports);
    EngineSettings with_card;
    with_card.card = &card;
    apply_settings(engine_, with_card);  // with the card the synthesiser is left alone
    sid_register_file.mode_vol = 0x0F;
    tune_reset(engine_);
    apply_settings(engine_, EngineSettings{});
    EXPECT_EQ(sid_register_file.mode_vol, 0x0F);
}

TEST_F(LoaderTest, RefusedFilesLeaveTheLoadedTuneAsItWas) {
    using namespace std::string_literals;  // the formats' magics hold NUL bytes
    PsidBuilder good;
    good.init = 0x2000;
    ASSERT_TRUE(open_tune_file(engine_, dir_.write("good.sid", good.bytes())).ok());
    const TuneInfo before = tune_info;
    const std::uint8_t code = ram_image.bytes[0x1000];
    ASSERT_EQ(code, 0xA9);

    std::vector<std::uint8_t> header_only = good.bytes();
    header_only.resize(0x7C);
    PsidBuilder past_end;
    past_end.data_offset = 0xF0;
    std::vector<std::uint8_t> past_end_bytes = past_end.bytes();
    past_end_bytes.resize(0xF1);  // one byte of the load address only
    std::filesystem::create_directory(dir_.file("folder.sid"));
    ASSERT_EQ(::mkfifo(dir_.file("pipe.sid").c_str(), 0600), 0);
    std::vector<std::uint8_t> large_bytes = good.bytes();
    large_bytes.resize((1 << 20) + 1, 0x60);
    const std::string large = dir_.write("large.sid", large_bytes);
    const auto text_bytes = [](const std::string& text) {
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };

    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {dir_.file("missing.sid"), "No such file or directory"},
        {dir_.file("folder.sid"), "is a directory"},
        {dir_.file("pipe.sid"), "is not a regular file"},  // refused without blocking
        {dir_.write("zero.sid", {}), "too short"},
        {dir_.write("short.sid", std::vector<std::uint8_t>(21, 0x50)), "too short"},
        {dir_.write("header-only.sid", header_only), "ends before its data"},
        {dir_.write("past-end.sid", past_end_bytes), "ends before its data"},
        // Files that are no tunes: refused by their first four bytes.
        {dir_.write(
             "README.md",
             text_bytes(
                 "# Zirpel\n\nZirpel plays Commodore 64 music on Linux: a PSID tune carries the "
                 "tune's own 6510 machine code, which Zirpel runs on an emulated 6510.\n")),
         "is not a PSID or RSID tune (it begins \"# Zi\", not \"PSID\" or \"RSID\")"},
        {dir_.write("image.png",
                    text_bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08"s)),
         "(it begins \"?PNG\""},
        {dir_.write("program", text_bytes("\x7f"s
                                          "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0")),
         "(it begins \"?ELF\""},
        {dir_.write("psid.sid", text_bytes("psid and some more bytes of no tune")),
         "is not a PSID or RSID tune"},
        // A file larger than any tune, refused before it is read.
        {large, "is 1048577 bytes, larger than a tune file may be (at most 1 MiB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Result<std::uint16_t> result = open_tune_file(engine_, c.path);
        EXPECT_FALSE(result.ok());
        EXPECT_NE(result.error().find(c.reason), std::string::npos) << result.error();
        EXPECT_EQ(tune_info.init_address, before.init_address);
        EXPECT_EQ(tune_info.last_song_index, before.last_song_index);
        EXPECT_EQ(ram_image.bytes[0x1000], code);
    }
    // The magic, 22 bytes and a data offset + 2 that fit are enough; so
    // are RSID and a file of 1 MiB.
    std::vector<std::uint8_t> minimal(22, 0);
    std::copy_n("PSID", 4, minimal.begin());
    minimal[7] = 20;
    EXPECT_TRUE(open_tune_file(engine_, dir_.write("minimal.sid", minimal)).ok());
    std::copy_n("RSID", 4, minimal.begin());
    EXPECT_TRUE(open_tune_file(engine_, dir_.write("minimal-rsid.sid", minimal)).ok());
    large_bytes.resize(1 << 20);
    EXPECT_TRUE(open_tune_file(engine_, dir_.write("mebibyte.sid", large_bytes)).ok());
}

// Root reads every file: as root the files are opened in a child process
// as another user. The folder is open to it and a readable copy beside the
// locked file loads, so only the locked file's own mode refuses it.
TEST_F(LoaderTest, UnreadableFileIsRefusedWithTheSystemsReason) {
    namespace fs = std::filesystem;
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    const std::string readable = dir_.write("readable.sid", PsidBuilder{}.bytes());
    ::chmod(readable.c_str(), 0644);
    const std::string locked = dir_.write("locked.sid", PsidBuilder{}.bytes());
    ::chmod(locked.c_str(), 0);
    const std::optional<std::string> seen = in_child_as_another_user([&] {
        const auto seen_as = [this](const std::string& path) {
            const Result<std::uint16_t> result = open_tune_file(engine_, path);
            return result ? std::string("loads") : "refused: " + result.error();
        };
        return seen_as(readable) + "\n" + seen_as(locked);
    });
    ASSERT_TRUE(seen.has_value()) << "the child could not run as another user";
    const std::string first = seen->substr(0, seen->find('\n'));
    const std::string second = seen->substr(seen->find('\n') + 1);
    ASSERT_EQ(first, "loads") << "the folder is not open to the other user";
    EXPECT_EQ(second.rfind("refused: ", 0), 0u) << second;
    EXPECT_NE(second.find("Permission denied"), std::string::npos) << second;
}

}  // namespace
}  // namespace zirpel::test

namespace zirpel::test {
namespace {

// A tune whose init copies what it finds at $02A6, $00, $01 and $0314/$0315
// into $2000 on: with the settings' c64_startup it finds a PAL C64's
// start-up state and the volume at 15, on either 6510; without it, zeros.
TEST_F(LoaderTest, TheStartupSettingGivesTheInitCallAC64sMemory) {
    PsidBuilder b;
    b.data = {
        0xAD, 0xA6, 0x02, 0x8D, 0x00, 0x20,  // LDA $02A6, STA $2000
        0xA5, 0x00, 0x8D, 0x01, 0x20,        // LDA $00, STA $2001
        0xA5, 0x01, 0x8D, 0x02, 0x20,        // LDA $01, STA $2002
        0xAD, 0x14, 0x03, 0x8D, 0x03, 0x20,  // LDA $0314, STA $2003
        0xAD, 0x15, 0x03, 0x8D, 0x04, 0x20,  // LDA $0315, STA $2004
        0x60,                                // RTS
    };
    b.play = 0x101C;  // the RTS
    const std::string path = dir_.write("startup.sid", b.bytes());
    struct Case {
        bool startup;
        CpuKind cpu;
        std::vector<std::uint8_t> found;  // $2000-$2004
        std::uint8_t volume;
    };
    const Case cases[] = {
        {true, CpuKind::Zirpel, {0x01, 0x2F, 0x37, 0x31, 0xEA}, 0x0F},
        {true, CpuKind::Nmos, {0x01, 0x2F, 0x37, 0x31, 0xEA}, 0x0F},
        {false, CpuKind::Zirpel, {0, 0, 0, 0, 0}, 0},
        {false, CpuKind::Nmos, {0, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(cpu_kind_name(c.cpu)) + (c.startup ? " startup" : ""));
        EngineSettings settings;
        settings.cpu = c.cpu;
        settings.c64_startup = c.startup;
        apply_settings(engine_, settings);
        ASSERT_TRUE(open_tune_file(engine_, path));
        start_software_playback(engine_);
        EXPECT_EQ(std::vector<std::uint8_t>(&ram_image.bytes[0x2000], &ram_image.bytes[0x2005]),
                  c.found);
        EXPECT_EQ(sid_register_file.mode_vol, c.volume);
    }
}

}  // namespace
}  // namespace zirpel::test

namespace zirpel::test {
namespace {

// With the start-up state on the NMOS 6510, the play calls read the raster
// as a C64's raster interrupt would call them, once a frame: on the same
// line each time. The player's own 6510 reads RAM there.
TEST_F(LoaderTest, TheStartupSettingsPlayCallsReadTheRasterOnceAFrame) {
    PsidBuilder b;
    b.data = {
        0x60,                                // init: RTS
        0xAE, 0x00, 0x21,                    // play: LDX $2100
        0xA0, 0x64, 0x88, 0xD0, 0xFD,        // LDY #100, DEY, BNE back
        0xAD, 0x12, 0xD0, 0x9D, 0x00, 0x20,  // LDA $D012, STA $2000,X
        0xEE, 0x00, 0x21,                    // INC $2100
        0x60,                                // RTS
    };
    b.play = 0x1001;
    const std::string path = dir_.write("raster.sid", b.bytes());
    // Each play call begins a whole number of frames after init, at line 0;
    // its LDA reads in cycle 4 + 2 + 99 x 5 + 4 + 3 = 508 of it: line 8.
    const std::pair<CpuKind, std::uint8_t> cases[] = {{CpuKind::Nmos, 8}, {CpuKind::Zirpel, 0}};
    for (const auto& [cpu, line] : cases) {
        SCOPED_TRACE(cpu_kind_name(cpu));
        EngineSettings settings;
        settings.cpu = cpu;
        settings.c64_startup = true;
        apply_settings(engine_, settings);
        ASSERT_TRUE(open_tune_file(engine_, path));
        start_software_playback(engine_);
        for (int k = 0; k < 4; ++k) play_step(engine_);
        EXPECT_EQ(ram_image.bytes[0x2100], 4);
        EXPECT_EQ(std::vector<std::uint8_t>(&ram_image.bytes[0x2000], &ram_image.bytes[0x2004]),
                  std::vector<std::uint8_t>(4, line));
    }
}

}  // namespace
}  // namespace zirpel::test

// Voices left out of the mix: --mute, --solo and --stems against tunes of
// our own that write the same registers, some with voices silenced.
#include <gtest/gtest.h>

#include <utility>

#include "engine/psid_fixture.h"
#include "run_process.h"
#include "test_files.h"
#include "wav_reader.h"

namespace zirpel::test {
namespace {

ProcessResult cli(const std::vector<std::string>& args) {
    return run_process(ZIRPEL_CLI, args);
}

struct Voices {
    std::uint8_t control1 = 0x21;  // sawtooth, gate
    std::uint8_t control2 = 0x41;  // pulse, gate
    std::uint8_t freq2 = 0x07;     // voice 2's frequency, high byte
};

// All three voices through the low-pass filter: voice 1 a sawtooth, voice 2
// a pulse, voice 3 a triangle ring-modulated by voice 2. The play routine
// raises voice 1's and voice 3's pitch each call.
std::vector<std::uint8_t> three_voice_tune(const Voices& v) {
    const std::pair<std::uint8_t, std::uint8_t> writes[] = {
        {0x18, 0x1F},       {0x17, 0x07},       {0x16, 0x40},  // filter, volume
        {0x01, 0x10},       {0x05, 0x09},       {0x06, 0xF0},
        {0x04, v.control1},  // voice 1
        {0x08, v.freq2},    {0x0A, 0x08},       {0x0C, 0x00},
        {0x0D, 0xF0},       {0x0B, v.control2},  // voice 2
        {0x0F, 0x0C},       {0x13, 0x00},       {0x14, 0xF0},
        {0x12, 0x15},  // voice 3: triangle, ring, gate
    };
    PsidBuilder b;
    b.init = 0x1000;
    b.play = 0x1080;
    b.songs = 1;
    b.start = 1;
    b.data.assign(0x90, 0xEA);
    std::size_t at = 0;
    for (const auto& [reg, value] : writes) {
        const std::uint8_t lda_sta[] = {0xA9, value, 0x8D, reg, 0xD4};
        std::copy(std::begin(lda_sta), std::end(lda_sta), b.data.begin() + static_cast<long>(at));
        at += 5;
    }
    b.data[at] = 0x60;
    const std::uint8_t play[] = {0xEE, 0x0F, 0xD4, 0xEE, 0x01, 0xD4, 0x60};  // INC $D40F, $D401
    std::copy(std::begin(play), std::end(play), b.data.begin() + 0x80);
    return b.bytes();
}

std::vector<std::int16_t> render(const std::string& tune, const std::string& wav,
                                 std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"render", tune, "-o", wav, "--seconds", "2"};
    args.insert(args.end(), options.begin(), options.end());
    const ProcessResult r = cli(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const WavContents w = parse_wav(read_file(wav));
    EXPECT_TRUE(w.ok) << w.problem;
    return w.samples;
}

struct Tunes {
    TempDir dir;
    // All three voices; only voice 3 heard, voices 1 and 2 running ungated
    // (voice 2 still the ring source); voice 3 without its ring source's
    // motion.
    std::string full, only3, only3_still;
    Tunes() {
        full = dir.write("full.sid", three_voice_tune({}));
        only3 = dir.write("only3.sid", three_voice_tune({0x20, 0x40, 0x07}));
        only3_still = dir.write("still.sid", three_voice_tune({0x20, 0x40, 0x00}));
    }
};

TEST(CliVoices, MutingVoices1And2EqualsATuneThatPlaysOnlyVoice3) {
    Tunes t;
    const auto full = render(t.full, t.dir.file("full.wav"));
    const auto only3 = render(t.only3, t.dir.file("only3.wav"));
    EXPECT_NE(full, only3);
    int loud = 0;
    for (std::int16_t s : only3) loud += std::abs(s) > 1000;
    EXPECT_GT(loud, 10000) << "voice 3 alone is heard";
    struct Case {
        std::vector<std::string> options;
    };
    const Case cases[] = {{{"--mute", "1,2"}},
                          {{"--mute", "2,1"}},
                          {{"--mute", "1", "--mute", "2"}},
                          {{"--solo", "3"}}};
    for (const Case& c : cases) {
        EXPECT_EQ(render(t.full, t.dir.file("muted.wav"), c.options), only3) << c.options[1];
    }
    // The muted voice 2 still drives voice 3's ring modulation: without its
    // motion voice 3 sounds otherwise.
    EXPECT_NE(render(t.only3_still, t.dir.file("still.wav")), only3);
    // Silent voices muted: nothing changes.
    EXPECT_EQ(render(t.only3, t.dir.file("m.wav"), {"--mute", "1,2"}), only3);
    // Every voice muted: the output stage settles at silence.
    const auto none = render(t.full, t.dir.file("none.wav"), {"--mute", "1,2,3"});
    EXPECT_EQ(std::count(none.begin(), none.end(), 0), static_cast<long>(none.size()));
    // Voice 3 muted differs from voice 3 alone and from the full mix.
    const auto without3 = render(t.full, t.dir.file("w3.wav"), {"--solo", "1,2"});
    EXPECT_NE(without3, full);
    EXPECT_NE(without3, only3);
}

TEST(CliVoices, StemsAreEachVoiceAloneBesideTheMix) {
    Tunes t;
    std::vector<std::vector<std::int16_t>> alone;
    for (const char* voice : {"1", "2", "3"}) {
        alone.push_back(render(t.full, t.dir.file("solo.wav"), {"--solo", voice}));
    }
    const auto full = render(t.full, t.dir.file("full.wav"));
    EXPECT_EQ(alone[2], render(t.only3, t.dir.file("only3.wav")));

    const std::string mix = t.dir.file("mix.wav");
    EXPECT_EQ(render(t.full, mix, {"--stems", "--fade", "0"}), full);
    for (int v = 1; v <= 3; ++v) {
        const std::string stem = t.dir.file("mix-voice" + std::to_string(v) + ".wav");
        const WavContents w = parse_wav(read_file(stem));
        ASSERT_TRUE(w.ok) << stem << ": " << w.problem;
        EXPECT_EQ(w.samples, alone[static_cast<std::size_t>(v - 1)]) << stem;
    }
    // The mix honours --mute; the stems are still each voice alone.
    EXPECT_EQ(render(t.full, mix, {"--stems", "--mute", "1,2", "--force"}), alone[2]);
    EXPECT_EQ(parse_wav(read_file(t.dir.file("mix-voice1.wav"))).samples, alone[0]);

    // FLAC stems, decoded, are the same samples.
    ASSERT_EQ(cli({"render", t.full, "-o", t.dir.file("mix.flac"), "--seconds", "2", "--stems"})
                  .exit_code,
              0);
    EXPECT_EQ(decode_flac(t.dir.file("mix.flac")).samples, full);
    for (int v = 1; v <= 3; ++v) {
        const FlacContents f = decode_flac(t.dir.file("mix-voice" + std::to_string(v) + ".flac"));
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.samples, alone[static_cast<std::size_t>(v - 1)]);
        EXPECT_EQ(f.comments.at("TITLE"), "Golden Tune");
    }
}

// Voice files are names zirpel-cli makes up: an existing one stops the
// render before anything is written, unless --force.
TEST(CliVoices, ExistingStemsAreKeptUnlessForced) {
    Tunes t;
    const std::vector<std::uint8_t> keep = {'k', 'e', 'e', 'p'};
    t.dir.write("mix-voice2.wav", keep);
    const std::string mix = t.dir.file("mix.wav");
    const ProcessResult r = cli({"render", t.full, "-o", mix, "--seconds", "0.5", "--stems"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "zirpel-cli: " + t.dir.file("mix-voice2.wav") +
                         ": exists already (--force replaces it)\n");
    EXPECT_EQ(read_file(t.dir.file("mix-voice2.wav")), keep);
    EXPECT_FALSE(std::filesystem::exists(mix));
    EXPECT_FALSE(std::filesystem::exists(t.dir.file("mix-voice1.wav")));
    ASSERT_EQ(
        cli({"render", t.full, "-o", mix, "--seconds", "0.5", "--stems", "--force"}).exit_code, 0);
    EXPECT_EQ(parse_wav(read_file(t.dir.file("mix-voice2.wav"))).samples.size(), 25u * 882);
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(t.dir.path())) {
        files += e.path().extension() == ".wav";
        EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
    }
    EXPECT_EQ(files, 4u);
}

}  // namespace
}  // namespace zirpel::test

namespace zirpel::test {
namespace {

// Several files render into a folder; --mute, --solo and --fade act on each
// as on a render of that file alone.
TEST(CliVoices, SeveralFilesTakeTheVoiceAndFadeOptions) {
    Tunes t;
    std::filesystem::create_directory(t.dir.file("out"));
    const std::vector<std::string> options = {"--seconds", "2", "--solo", "3", "--fade", "0.5"};
    std::vector<std::string> args = {"render", t.full, t.only3_still, "-o", t.dir.file("out"),
                                     "--jobs", "2"};
    args.insert(args.end(), options.begin(), options.end());
    const ProcessResult r = cli(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const auto& [tune, name] :
         {std::pair{t.full, "full-1.wav"}, {t.only3_still, "still-1.wav"}}) {
        std::vector<std::string> one = {"render", tune, "-o", t.dir.file("one.wav")};
        one.insert(one.end(), options.begin(), options.end());
        ASSERT_EQ(cli(one).exit_code, 0);
        EXPECT_EQ(read_file(t.dir.file(std::string("out/") + name)),
                  read_file(t.dir.file("one.wav")))
            << name;
    }
}

}  // namespace
}  // namespace zirpel::test

// Tunes with two and three SIDs through zirpel-cli: the header's addresses
// as info names them (good and bad), each SID its own chip with --mode c64,
// stereo renders whose channels carry their SIDs, on
// the player's synthesiser and the chip model, by routine calls and on the
// C64 machine, and dump's columns of every SID.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/multi_sid_fixture.h"
#include "run_process.h"
#include "sid/tone_periods.h"
#include "test_files.h"
#include "wav_reader.h"

namespace zirpel::test {
namespace {

using nlohmann::json;

ProcessResult cli(const std::vector<std::string>& args) {
    return run_process(ZIRPEL_CLI, args);
}

const std::vector<SidVoiceOfOurOwn> kThree = {
    {0xD400, kFreqOne}, {0xD420, kFreqTwo}, {0xD440, kFreqThree}};

// The header's second and third SID bytes as info --json lists the SIDs:
// a bad byte names no SID and is named in a note as ignored, the file still
// plays.
TEST(MultiSidInfo, TheHeadersAddressesGoodAndBad) {
    TempDir dir;
    struct Case {
        std::uint8_t second, third;
        std::uint16_t flags;
        std::vector<std::uint16_t> addresses;
        std::vector<const char*> models;
        const char* note;  // in the notes, or null for none about SIDs
    };
    const Case cases[] = {
        {0x00, 0x00, 0x0014, {0xD400}, {"6581"}, nullptr},
        {0x42, 0x00, 0x0094, {0xD400, 0xD420}, {"6581", "8580"}, nullptr},
        {0x42, 0x44, 0x0254, {0xD400, 0xD420, 0xD440}, {"6581", "6581", "8580"}, nullptr},
        {0x50, 0x00, 0x0024, {0xD400, 0xD500}, {"8580", "8580"}, nullptr},
        {0xE0, 0x00, 0x0014, {0xD400, 0xDE00}, {"6581", "6581"}, nullptr},
        {0x7E, 0xFE, 0x0014, {0xD400, 0xD7E0, 0xDFE0}, {"6581", "6581", "6581"}, nullptr},
        {0x40, 0x00, 0x0014, {0xD400}, {"6581"}, "second SID's address byte is $40"},
        {0x43, 0x00, 0x0014, {0xD400}, {"6581"}, "second SID's address byte is $43"},
        {0x80,
         0x42,
         0x0014,
         {0xD400, 0xD420},
         {"6581", "6581"},
         "second SID's address byte is $80"},
        {0x42, 0xFF, 0x0014, {0xD400, 0xD420}, {"6581", "6581"}, "third SID's address byte is $ff"},
        {0x42, 0x42, 0x0014, {0xD400, 0xD420}, {"6581", "6581"}, "names the second SID's address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.second} << " " << int{c.third});
        const std::string tune =
            dir.write("t.sid", multi_sid_tune({{0xD400, kFreqOne}}, c.second, c.third, c.flags));
        const ProcessResult r = cli({"info", tune, "--json", "--no-config", "--mode", "c64"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const json j = json::parse(r.out);
        ASSERT_EQ(j["sids"].size(), c.addresses.size()) << r.out;
        for (std::size_t n = 0; n < c.addresses.size(); ++n) {
            EXPECT_EQ(j["sids"][n]["address"], c.addresses[n]);
            EXPECT_EQ(j["sids"][n]["model"], c.models[n]);
            EXPECT_EQ(j["sids"][n]["plays"], true);
            EXPECT_EQ(j["sids"][n]["played_as"], c.models[n]);
        }
        std::string notes;
        for (const auto& n : j["notes"]) notes += n.get<std::string>() + "\n";
        if (c.note != nullptr) {
            EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
            EXPECT_NE(notes.find("ignored"), std::string::npos) << notes;
        } else {
            EXPECT_EQ(notes.find("SID's address byte"), std::string::npos) << notes;
        }
    }
}

// Byte $7A counts from version 3 on, $7B from version 4 on.
TEST(MultiSidInfo, EachByteFromItsVersionOn) {
    TempDir dir;
    struct Case {
        std::uint16_t version;
        std::size_t sids;
    };
    for (const Case c : {Case{2, 1}, Case{3, 2}, Case{4, 3}}) {
        SCOPED_TRACE(c.version);
        const std::string tune =
            dir.write("t.sid", multi_sid_tune(kThree, 0x42, 0x44, 0x0014, false, c.version));
        const ProcessResult r = cli({"info", tune, "--json", "--no-config", "--mode", "c64"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(json::parse(r.out)["sids"].size(), c.sids) << r.out;
    }
}

// Without every SID only the first plays, and info says so; the text lists
// each SID in a line of its own.
TEST(MultiSidInfo, WhichPlayAndTheTextsLines) {
    TempDir dir;
    const std::string tune = dir.write("three.sid", multi_sid_tune(kThree, 0x42, 0x44, 0x0094));
    const ProcessResult own = cli({"info", tune, "--json", "--no-config"});
    ASSERT_EQ(own.exit_code, 0) << own.err;
    const json j = json::parse(own.out);
    ASSERT_EQ(j["sids"].size(), 3u);
    EXPECT_EQ(j["sids"][0]["plays"], true);
    EXPECT_EQ(j["sids"][0]["played_as"], "zirpel");
    EXPECT_EQ(j["sids"][1]["plays"], false);
    EXPECT_EQ(j["sids"][2]["plays"], false);
    EXPECT_NE(own.out.find("--mode c64 plays each"), std::string::npos) << own.out;

    const ProcessResult text = cli({"info", tune, "--no-config", "--mode", "c64"});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_NE(text.out.find("SID 1:        $d400, made for 6581, played as 6581\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("SID 2:        $d420, made for 8580, played as 8580\n"),
              std::string::npos);
    EXPECT_NE(text.out.find("SID 3:        $d440, made for 6581, played as 6581\n"),
              std::string::npos);
    const ProcessResult synth =
        cli({"info", tune, "--no-config", "--mode", "c64", "--sid", "zirpel"});
    EXPECT_NE(synth.out.find("SID 2:        $d420, made for 8580, played as zirpel\n"),
              std::string::npos)
        << synth.out;
    // One SID: no list in the text, as before.
    const std::string one = dir.write("one.sid", multi_sid_tune({{0xD400, kFreqOne}}, 0, 0));
    EXPECT_EQ(cli({"info", one, "--no-config", "--mode", "c64"}).out.find("SID 1:"),
              std::string::npos);
}

// One channel of interleaved samples, from frame `from` on.
std::vector<double> channel(const std::vector<std::int16_t>& samples, int channels, int c,
                            std::size_t from) {
    std::vector<double> x;
    for (std::size_t i = from * channels + c; i < samples.size(); i += channels) {
        x.push_back(samples[i]);
    }
    return x;
}

// The amplitude of the frequency hz in x (one bin of a discrete Fourier
// transform at that frequency over 0.2 s, 5 Hz wide, so that a tone a hertz
// or two off still falls in it).
double level_at(const std::vector<double>& x, double hz) {
    double re = 0, im = 0;
    const std::size_t n = std::min<std::size_t>(x.size(), 8820);
    for (std::size_t i = 0; i < n; ++i) {
        const double phase = 2 * M_PI * hz * static_cast<double>(i) / 44100.0;
        re += x[i] * std::cos(phase);
        im += x[i] * std::sin(phase);
    }
    return std::hypot(re, im) / static_cast<double>(n);
}

struct RenderCase {
    const char* name;
    std::vector<SidVoiceOfOurOwn> sids;
    std::uint8_t second, third;
    bool rsid;
};

const RenderCase kRenderCases[] = {
    {"two, $d420, routine calls", {{0xD400, kFreqOne}, {0xD420, kFreqTwo}}, 0x42, 0, false},
    {"two, $de00, routine calls", {{0xD400, kFreqOne}, {0xDE00, kFreqTwo}}, 0xE0, 0, false},
    {"two, $d500, the machine", {{0xD400, kFreqOne}, {0xD500, kFreqTwo}}, 0x50, 0, true},
    {"two, $de00, the machine", {{0xD400, kFreqOne}, {0xDE00, kFreqTwo}}, 0xE0, 0, true},
    {"three, routine calls", kThree, 0x42, 0x44, false},
    {"three, the machine", kThree, 0x42, 0x44, true},
};

// A tune of two SIDs renders in stereo, the first SID left and the second
// right; of three, the first left, the second in both and the third right:
// each channel carries the pitches of its SIDs and not the other one's, on
// the player's synthesiser and on the chip model, by routine calls and on
// the C64 machine.
TEST(MultiSidRender, EachChannelCarriesItsSids) {
    TempDir dir;
    for (const RenderCase& c : kRenderCases) {
        for (const char* sid : {"zirpel", "tune"}) {
            SCOPED_TRACE(std::string(c.name) + ", --sid " + sid);
            const std::string tune =
                dir.write("t.sid", multi_sid_tune(c.sids, c.second, c.third, 0x0014, c.rsid));
            const std::string wav = dir.file("t.wav");
            const ProcessResult r = cli({"render", tune, "-o", wav, "--seconds", "2", "--no-config",
                                         "--mode", "c64", "--sid", sid});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            const WavContents w = parse_wav(read_file(wav), 2);
            ASSERT_TRUE(w.ok) << w.problem;
            ASSERT_EQ(w.samples.size(), 2u * 2 * 44100);
            // The second second: the board's high-pass has settled.
            const std::vector<double> left = channel(w.samples, 2, 0, 44100);
            const std::vector<double> right = channel(w.samples, 2, 1, 44100);
            if (c.sids.size() == 2) {
                EXPECT_NEAR(tone_periods(left), sid_hz(kFreqOne), sid_hz(kFreqOne) * 0.02);
                EXPECT_NEAR(tone_periods(right), sid_hz(kFreqTwo), sid_hz(kFreqTwo) * 0.02);
                continue;
            }
            const double l1 = level_at(left, sid_hz(kFreqOne)),
                         l2 = level_at(left, sid_hz(kFreqTwo)),
                         l3 = level_at(left, sid_hz(kFreqThree));
            const double r1 = level_at(right, sid_hz(kFreqOne)),
                         r2 = level_at(right, sid_hz(kFreqTwo)),
                         r3 = level_at(right, sid_hz(kFreqThree));
            EXPECT_GT(l1, 200);
            EXPECT_GT(l2, 200);
            EXPECT_LT(l3, l1 / 20);
            EXPECT_GT(r2, 200);
            EXPECT_GT(r3, 200);
            EXPECT_LT(r1, r3 / 20);
            // The second SID the same in both.
            EXPECT_NEAR(l2, r2, l2 * 0.05);
        }
    }
}

// FLAC files have two channels with the WAV file's samples, and -o - streams
// the same stereo WAV file; --stems writes each voice of every SID, in the
// SID's channel. One SID stays mono under --mode c64, and a tune of two SIDs
// played the player's own way is mono with the first SID's samples as they
// always were.
TEST(MultiSidRender, FlacStreamsAndStemsInStereoAndMonoStaysMono) {
    TempDir dir;
    const std::string two =
        dir.write("two.sid", multi_sid_tune({{0xD400, kFreqOne}, {0xD420, kFreqTwo}}, 0x42, 0));
    const std::vector<std::string> c64 = {"--seconds", "1", "--no-config", "--mode", "c64"};
    auto render = [&](std::vector<std::string> args) {
        args.insert(args.end(), c64.begin(), c64.end());
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r;
    };
    render({"render", two, "-o", dir.file("two.wav")});
    render({"render", two, "-o", dir.file("two.flac")});
    const WavContents wav = parse_wav(read_file(dir.file("two.wav")), 2);
    ASSERT_TRUE(wav.ok) << wav.problem;
    const FlacContents flac = decode_flac(dir.file("two.flac"));
    EXPECT_EQ(flac.channels, 2u);
    EXPECT_EQ(flac.total_samples, 44100u);
    EXPECT_EQ(flac.samples, wav.samples);
    const ProcessResult piped = render({"render", two, "-o", "-"});
    EXPECT_EQ(std::vector<std::uint8_t>(piped.out.begin(), piped.out.end()),
              read_file(dir.file("two.wav")));

    render({"render", two, "-o", dir.file("stems.wav"), "--stems"});
    const WavContents voice1 = parse_wav(read_file(dir.file("stems-voice1.wav")), 2);
    const WavContents voice2 = parse_wav(read_file(dir.file("stems-voice2.wav")), 2);
    ASSERT_TRUE(voice1.ok) << voice1.problem;
    ASSERT_TRUE(voice2.ok) << voice2.problem;
    EXPECT_EQ(voice1.samples, wav.samples);  // the tunes play voice 1 alone
    const double heard = level_at(channel(voice1.samples, 2, 0, 22050), sid_hz(kFreqOne));
    EXPECT_GT(heard, 200);
    EXPECT_LT(level_at(channel(voice2.samples, 2, 0, 22050), sid_hz(kFreqOne)), heard / 50);

    const std::string one = dir.write("one.sid", multi_sid_tune({{0xD400, kFreqOne}}, 0, 0));
    render({"render", one, "-o", dir.file("one.wav")});
    EXPECT_TRUE(parse_wav(read_file(dir.file("one.wav")), 1).ok);
    // The player's own way: mono, the second SID's writes landing on the
    // first as they always have (its frequency, written last, plays).
    const ProcessResult own =
        cli({"render", two, "-o", dir.file("own.wav"), "--seconds", "2", "--no-config"});
    ASSERT_EQ(own.exit_code, 0) << own.err;
    const WavContents mono = parse_wav(read_file(dir.file("own.wav")), 1);
    ASSERT_TRUE(mono.ok) << mono.problem;
    EXPECT_NEAR(tone_periods(channel(mono.samples, 1, 0, 44100)), sid_hz(kFreqTwo),
                sid_hz(kFreqTwo) * 0.02);
}

// dump prints every SID's registers when more than one plays, the first
// SID's columns first and as a tune of that SID alone gives them, and the
// legend names each column's SID.
TEST(MultiSidDump, EverySidsColumnsTheFirstFirst) {
    TempDir dir;
    for (const bool rsid : {false, true}) {
        SCOPED_TRACE(rsid ? "the machine" : "routine calls");
        const std::string three =
            dir.write("three.sid", multi_sid_tune(kThree, 0x42, 0x44, 0x0014, rsid));
        const std::string one =
            dir.write("one.sid", multi_sid_tune({kThree[0]}, 0, 0, 0x0014, rsid));
        const ProcessResult all =
            cli({"dump", three, "--frames", "3", "--no-config", "--mode", "c64"});
        const ProcessResult alone =
            cli({"dump", one, "--frames", "3", "--no-config", "--mode", "c64"});
        ASSERT_EQ(all.exit_code, 0) << all.err;
        ASSERT_EQ(alone.exit_code, 0) << alone.err;
        std::istringstream a(all.out), b(alone.out);
        std::string la, lb;
        std::getline(a, la);
        std::getline(b, lb);  // the names of the files differ
        std::getline(a, la);
        std::getline(b, lb);
        EXPECT_EQ(la.rfind("# K CYCLES REGS REGS2 REGS3: ", 0), 0u) << la;
        EXPECT_NE(la.find("REGS = SID registers 0-24"), std::string::npos) << la;
        EXPECT_NE(la.find("of $d400; REGS2 of $d420; REGS3 of $d440"), std::string::npos) << la;
        int lines = 0;
        while (std::getline(a, la) && std::getline(b, lb)) {
            std::istringstream fa(la), fb(lb);
            std::string k, cycles, first, second, third, k1, c1, only, rest;
            fa >> k >> cycles >> first >> second >> third;
            fb >> k1 >> c1 >> only;
            EXPECT_FALSE(fb >> rest);
            EXPECT_EQ(k, k1);
            EXPECT_EQ(first, only);
            // Voice 1's frequency, low byte then high byte, in each SID's columns.
            EXPECT_EQ(first.substr(0, 4), "0010");
            EXPECT_EQ(second.substr(0, 4), "0018");
            EXPECT_EQ(third.substr(0, 4), "0020");
            EXPECT_EQ(first.size(), 50u);
            EXPECT_EQ(third.size(), 50u);
            ++lines;
        }
        EXPECT_EQ(lines, 4);
        // The player's own way: one column, the legend as it was.
        const ProcessResult own = cli({"dump", three, "--frames", "1", "--no-config"});
        EXPECT_EQ(own.out.find("REGS2"), std::string::npos) << own.out;
    }
}

}  // namespace
}  // namespace zirpel::test

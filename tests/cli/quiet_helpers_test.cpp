// Only zirpel-cli's edge speaks: the command functions and main. The
// helpers they call (the parser, opening a tune, the span of a render, the
// render path) hand back a failure or notes and print nothing themselves.
#include <gtest/gtest.h>

#include <memory>

#include "cli/audio_tags.h"
#include "cli/open_tune.h"
#include "cli/options.h"
#include "cli/render.h"
#include "engine/engine.h"
#include "length/length_tunes.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

TEST(CliHelpers, HandBackFailuresAndNotesAndPrintNothing) {
    TempDir dir;
    // Silent from its start: nothing to render for its length.
    const std::string silent = dir.write("s.sid", tune_with({0x60}, {0xEE, 0x00, 0x11, 0x60}));
    const std::string database = dir.file("absent.md5");
    auto engine = std::make_unique<Engine>();

    testing::internal::CaptureStderr();
    const Result<cli::Options> usage = cli::parse_options({"render", silent, "--mute", "4"});
    const Result<cli::Options> options =
        cli::parse_options({"render", silent, "--seconds", "length", "--songlengths", database,
                            "-o", dir.file("no/such/folder.wav")});
    const Result<void> missing = cli::open_tune(*engine, dir.file("missing.sid"), *options);
    const Result<void> opened = cli::open_tune(*engine, silent, *options);
    std::vector<cli::Note> notes;
    const Result<cli::RenderSpan> span = cli::render_span(*engine, silent, *options, notes);
    const cli::RenderPlan plan = cli::plan_render(
        *options, options->output, cli::RenderSpan{0, 882}, cli::AudioTags{}, silent);
    const Result<void> written = cli::render(*engine, plan, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    ASSERT_FALSE(usage);
    EXPECT_NE(usage.error().find("--mute takes voices"), std::string::npos) << usage.error();
    ASSERT_TRUE(options) << options.error();
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_FALSE(span);
    EXPECT_NE(span.error().find("is silent from its start"), std::string::npos) << span.error();
    // What was found on the way: the database that cannot be read, and the
    // length and where it came from.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].subject, database);
    EXPECT_TRUE(notes[0].warning);
    EXPECT_NE(notes[0].text.find("the lengths are computed instead"), std::string::npos);
    EXPECT_EQ(notes[1].subject, silent);
    EXPECT_FALSE(notes[1].warning);
    EXPECT_EQ(notes[1].text.rfind("length 0:00.000", 0), 0u) << notes[1].text;
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().rfind(dir.file("no/such/folder.wav") + ": cannot be created", 0), 0u)
        << written.error();
}

}  // namespace
}  // namespace zirpel::test

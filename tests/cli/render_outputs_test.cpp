// Where zirpel-cli render puts the tune: default names and --force, a pipe,
// FLAC files, the tags in both formats, and the fade-out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "engine/psid_fixture.h"
#include "run_process.h"
#include "test_files.h"
#include "wav_reader.h"

namespace zirpel::test {
namespace {

ProcessResult cli(const std::vector<std::string>& args) {
    return run_process(ZIRPEL_CLI, args);
}

// The little tune of the other tests: a gated sawtooth whose frequency
// rises with every play call, loud from the first block on.
std::vector<std::uint8_t> saw_tune(const char* title = "Golden Tune") {
    PsidBuilder b;
    b.init = 0x1000;
    b.play = 0x1020;
    b.data.assign(0x40, 0xEA);
    const std::uint8_t init[] = {0xA9, 0x0F, 0x8D, 0x18, 0xD4, 0xA9, 0x00, 0x8D, 0x05, 0xD4, 0xA9,
                                 0xF0, 0x8D, 0x06, 0xD4, 0xA9, 0x21, 0x8D, 0x04, 0xD4, 0x60};
    const std::uint8_t play[] = {0xEE, 0x01, 0xD4, 0x60};  // INC $D401, RTS
    std::copy(std::begin(init), std::end(init), b.data.begin());
    std::copy(std::begin(play), std::end(play), b.data.begin() + 0x20);
    std::vector<std::uint8_t> bytes = b.bytes();
    std::fill(bytes.begin() + 0x16, bytes.begin() + 0x36, 0);
    std::copy(title, title + std::strlen(title), bytes.begin() + 0x16);
    return bytes;
}

// Runs the test's commands from inside a folder, as a user converting there.
class InFolder {
  public:
    explicit InFolder(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InFolder() { std::filesystem::current_path(saved_); }

  private:
    std::filesystem::path saved_;
};

std::vector<std::int16_t> wav_samples(const std::string& path) {
    const WavContents w = parse_wav(read_file(path));
    EXPECT_TRUE(w.ok) << path << ": " << w.problem;
    return w.samples;
}

TEST(CliRenderNames, WithoutOutputTheTuneNameInTheCurrentFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("tunes/deep"));
    std::filesystem::create_directory(dir.file("out"));
    const std::string tune = dir.write("tunes/deep/Some.Tune.sid", saw_tune());
    InFolder here(dir.file("out"));
    struct Case {
        std::vector<std::string> options;
        const char* name;
    };
    const Case cases[] = {
        {{}, "Some.Tune.wav"},
        {{"--song", "2"}, "Some.Tune-2.wav"},
        {{"--song", "1"}, "Some.Tune-1.wav"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", tune, "--seconds", "0.1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = cli(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(wav_samples(dir.file(std::string("out/") + c.name)).size(), 5u * 882) << c.name;
    }
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("out"))) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 3u) << "nothing but the three renders";
    EXPECT_FALSE(std::filesystem::exists(dir.file("tunes/deep/Some.Tune.wav")));
}

TEST(CliRenderNames, AnExistingFileIsKeptUnlessForced) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", saw_tune());
    InFolder here(dir.path());
    const std::vector<std::uint8_t> keep = {'m', 'i', 'n', 'e'};
    dir.write("t.wav", keep);
    dir.write("t-2.wav", keep);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"render", tune, "--seconds", "0.1"},
          std::vector<std::string>{"render", tune, "--seconds", "0.1", "--song", "2"}}) {
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exit_code, 1);
        const std::string name = args.size() == 4 ? "t.wav" : "t-2.wav";
        EXPECT_EQ(r.err, "zirpel-cli: " + name + ": exists already (--force replaces it)\n");
        EXPECT_EQ(read_file(dir.file(name)), keep);
    }
    ASSERT_EQ(cli({"render", tune, "--seconds", "0.1", "--force"}).exit_code, 0);
    EXPECT_EQ(wav_samples(dir.file("t.wav")).size(), 5u * 882);
    // A name given with -o is the user's own choice: it is replaced.
    ASSERT_EQ(cli({"render", tune, "--seconds", "0.1", "--song", "2", "-o", "t-2.wav"}).exit_code,
              0);
    EXPECT_EQ(wav_samples(dir.file("t-2.wav")).size(), 5u * 882);
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
    }
}

// --format chooses the format of the names zirpel-cli makes up; a name -o
// gives chooses by its extension.
TEST(CliRenderNames, FormatChoosesTheFormatOfTheDefaultName) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", saw_tune());
    InFolder here(dir.path());
    ASSERT_EQ(cli({"render", tune, "--seconds", "0.5", "-o", "ref.wav"}).exit_code, 0);
    const std::vector<std::int16_t> ref = wav_samples(dir.file("ref.wav"));
    struct Case {
        std::vector<std::string> options;
        const char* name;
    };
    const Case cases[] = {
        {{"--format", "flac"}, "t.flac"},
        {{"--format", "flac", "--song", "2"}, "t-2.flac"},
        {{"--format", "wav", "--song", "3"}, "t-3.wav"},
        {{"-o", "named.flac"}, "named.flac"},
        {{"-o", "other.FLAC", "--format", "flac"}, "other.FLAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"render", tune, "--seconds", "0.5"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = cli(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        if (std::string(c.name).ends_with(".wav")) {
            EXPECT_EQ(wav_samples(dir.file(c.name)), ref);
        } else {
            const FlacContents f = decode_flac(dir.file(c.name));
            ASSERT_TRUE(f.ok);
            EXPECT_EQ(f.samples, ref);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.wav")));
    // A FLAC name zirpel-cli makes up is kept as a WAV one is, unless --force.
    const ProcessResult again = cli({"render", tune, "--seconds", "0.1", "--format", "flac"});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.err, "zirpel-cli: t.flac: exists already (--force replaces it)\n");
    EXPECT_EQ(decode_flac(dir.file("t.flac")).samples, ref);
    ASSERT_EQ(cli({"render", tune, "--seconds", "0.1", "--format", "flac", "--force"}).exit_code,
              0);
    EXPECT_EQ(decode_flac(dir.file("t.flac")).samples.size(), 5u * 882);
}

TEST(CliRenderPipe, StandardOutputCarriesTheSameBytesAsTheFile) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", saw_tune());
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--tags", "--fade", "0.5"}}) {
        std::vector<std::string> file_args = {"render", tune, "--seconds",
                                              "1.5",    "-o", dir.file("file.wav")};
        std::vector<std::string> pipe_args = {"render", tune, "--seconds", "1.5", "-o", "-"};
        file_args.insert(file_args.end(), extra.begin(), extra.end());
        pipe_args.insert(pipe_args.end(), extra.begin(), extra.end());
        ASSERT_EQ(cli(file_args).exit_code, 0);
        const ProcessResult piped = cli(pipe_args);
        ASSERT_EQ(piped.exit_code, 0) << piped.err;
        const std::vector<std::uint8_t> file = read_file(dir.file("file.wav"));
        EXPECT_EQ(std::vector<std::uint8_t>(piped.out.begin(), piped.out.end()), file);
        const WavContents w = parse_wav(file);
        EXPECT_TRUE(w.ok) << w.problem;  // the header states the exact length
        EXPECT_EQ(w.samples.size(), 75u * 882);
    }
}

void refuses_the_terminal(const char* output, const std::string& subject) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", saw_tune());
    int master = -1;
    int err_pipe[2];
    ASSERT_EQ(::pipe(err_pipe), 0);
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(err_pipe[1], 2);
        ::execl(ZIRPEL_CLI, ZIRPEL_CLI, "render", tune.c_str(), "-o", output, nullptr);
        ::_exit(127);
    }
    ::close(err_pipe[1]);
    std::string err, out;
    char buf[4096];
    for (ssize_t n; (n = ::read(err_pipe[0], buf, sizeof buf)) > 0;) err.append(buf, n);
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) out.append(buf, n);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(err_pipe[0]);
    ::close(master);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(err, "zirpel-cli: " + subject +
                       ": is a terminal; give -o a file name or send it to a pipe\n");
    EXPECT_EQ(out.find("RIFF"), std::string::npos);
}

// Standard output on a terminal gets no audio: one line and exit 1, as
// -o - or as a name that reaches it.
TEST(CliRenderPipe, ATerminalIsRefused) {
    for (const char* out : {"-", "/dev/fd/1"}) {
        SCOPED_TRACE(out);
        refuses_the_terminal(out, std::string(out) == "-" ? "standard output" : out);
    }
}

// Renders with the args while reading the FIFO at `fifo`, as its reader
// would: what came through it. The read end is open before the render
// starts, so the render never waits for a reader; a render that does not
// write to the FIFO at all is seen to end (the minute is a hang guard).
std::vector<std::uint8_t> read_while_rendering(const std::vector<std::string>& args,
                                               const std::string& fifo, int& exit_code,
                                               const TempDir& dir) {
    std::vector<std::uint8_t> got;
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    const pid_t pid = start_process(ZIRPEL_CLI, args, {}, dir.file("out.txt"), dir.file("err.txt"));
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    exit_code = -1;
    for (bool ended = false; !ended && std::chrono::steady_clock::now() < guard;) {
        int status = 0;
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (ended) exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, ended ? 0 : 10);
        char buf[65536];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
    }
    if (exit_code < 0) ::kill(pid, SIGKILL);
    ::close(fd);
    return got;
}

// -o names something that is there already and is no regular file, or a
// symbolic link: it is written to, never replaced. A FIFO's reader gets
// the render, a device stays the device, a link stays the link and its
// target (made where it points, if it was not there) gets the render.
TEST(CliRenderTargets, WhatOutputNamesIsWrittenToNotReplaced) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", saw_tune());
    ASSERT_EQ(cli({"render", tune, "-o", dir.file("ref.wav"), "--seconds", "1"}).exit_code, 0);
    ASSERT_EQ(cli({"render", tune, "-o", dir.file("ref.flac"), "--seconds", "1"}).exit_code, 0);
    const std::vector<std::uint8_t> ref = read_file(dir.file("ref.wav"));
    const std::vector<std::int16_t> ref_samples = parse_wav(ref).samples;
    namespace fs = std::filesystem;

    // FIFOs, WAV and FLAC: the bytes arrive through them and they stay FIFOs.
    for (const char* name : {"fifo.wav", "fifo.flac"}) {
        SCOPED_TRACE(name);
        const std::string fifo = dir.file(name);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        int code = -1;
        const std::vector<std::uint8_t> got =
            read_while_rendering({"render", tune, "-o", fifo, "--seconds", "1"}, fifo, code, dir);
        EXPECT_EQ(code, 0) << read_file(dir.file("err.txt")).size();
        EXPECT_TRUE(fs::is_fifo(fifo));
        if (std::string(name).ends_with(".wav")) {
            EXPECT_EQ(got, ref);
        } else {
            const std::string copy = dir.write("copy.flac", got);
            const FlacContents f = decode_flac(copy);
            EXPECT_TRUE(f.ok);
            EXPECT_EQ(f.samples, ref_samples);
            EXPECT_EQ(f.total_samples, ref_samples.size());  // known before the first frame
        }
    }

    // Links, to a file there, to none yet, and to one in another folder.
    fs::create_directories(dir.file("links"));
    fs::create_directories(dir.file("targets"));
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    dir.write("targets/there.wav", old);
    fs::create_symlink("../targets/there.wav", dir.file("links/there.wav"));
    fs::create_symlink(dir.file("targets/new.wav"), dir.file("links/new.wav"));
    fs::create_symlink("../targets/there.wav", dir.file("links/chain.wav"));
    fs::create_symlink("chain.wav", dir.file("links/to-chain.wav"));
    const struct {
        const char* link;
        const char* target;
    } links[] = {{"links/there.wav", "targets/there.wav"},
                 {"links/new.wav", "targets/new.wav"},
                 {"links/to-chain.wav", "targets/there.wav"}};
    for (const auto& l : links) {
        SCOPED_TRACE(l.link);
        dir.write("targets/there.wav", old);
        const ProcessResult r = cli({"render", tune, "-o", dir.file(l.link), "--seconds", "1"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(dir.file(l.link)));
        EXPECT_EQ(read_file(dir.file(l.target)), ref);
        for (const auto& e : fs::directory_iterator(dir.file("targets")))
            EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
    }

    // A descriptor's name, as the shell's >(...) gives it: standard output
    // on a pipe, which run_process reads.
    const ProcessResult fd = cli({"render", tune, "-o", "/dev/fd/1", "--seconds", "1"});
    EXPECT_EQ(fd.exit_code, 0) << fd.err;
    EXPECT_EQ(std::vector<std::uint8_t>(fd.out.begin(), fd.out.end()), ref);
}

// A device node of our own in the scratch folder (the null device's
// numbers), as -o names /dev/null: written to, and still the device
// afterwards; its stems are files beside it.
TEST(CliRenderTargets, ADeviceStaysTheDevice) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", saw_tune());
    const std::string device = dir.file("device.wav");
    if (::mknod(device.c_str(), S_IFCHR | 0644, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "no device node can be made here (mknod: " << std::strerror(errno) << ")";
    }
    ASSERT_EQ(cli({"render", tune, "-o", dir.file("ref.wav"), "--seconds", "1"}).exit_code, 0);
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--tags"}, std::vector<std::string>{"--stems"},
          std::vector<std::string>{"--format", "wav", "--fade", "0.5"}}) {
        SCOPED_TRACE(extra[0]);
        std::vector<std::string> args = {"render", tune, "-o", device, "--seconds", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(std::filesystem::is_character_file(device));
    }
    EXPECT_EQ(read_file(dir.file("device-voice1.wav")).size(),
              read_file(dir.file("ref.wav")).size());
    const std::string flac = dir.file("device.flac");
    ASSERT_EQ(::mknod(flac.c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
    const ProcessResult r = cli({"render", tune, "-o", flac, "--seconds", "1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_character_file(flac));
}

// -o that reaches the tune file itself, by its name or a link, with
// --force too, is refused and the tune kept; -o NAME.flac or NAME.wav
// that is a folder is refused, not filled with a WAV file of another name.
TEST(CliRenderTargets, TheTuneItselfAndAFolderWithAnAudioNameAreRefused) {
    TempDir dir;
    const std::vector<std::uint8_t> bytes = saw_tune();
    const std::string tune = dir.write("t.sid", bytes);
    std::filesystem::create_symlink("t.sid", dir.file("t.wav"));
    for (const std::vector<std::string>& out :
         {std::vector<std::string>{tune}, std::vector<std::string>{dir.file("t.wav")},
          std::vector<std::string>{dir.file("t.wav"), "--force"}}) {
        SCOPED_TRACE(out.size());
        std::vector<std::string> args = {"render", tune, "--seconds", "1", "-o"};
        args.insert(args.end(), out.begin(), out.end());
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err,
                  "zirpel-cli: " + out[0] + ": is the tune being rendered; give -o another name\n");
        EXPECT_EQ(read_file(tune), bytes);
    }
    for (const char* folder : {"x.flac", "x.wav", "x.FLAC"}) {
        SCOPED_TRACE(folder);
        std::filesystem::create_directory(dir.file(folder));
        for (const std::vector<std::string>& tunes :
             {std::vector<std::string>{tune}, std::vector<std::string>{tune, tune}}) {
            std::vector<std::string> args = {"render"};
            args.insert(args.end(), tunes.begin(), tunes.end());
            args.insert(args.end(), {"--seconds", "1", "-o", dir.file(folder)});
            const ProcessResult r = cli(args);
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_NE(r.err.find("-o " + dir.file(folder) + " is a folder, not a "),
                      std::string::npos)
                << r.err;
            EXPECT_TRUE(std::filesystem::is_empty(dir.file(folder)));
        }
    }
    // Named as a folder, it is one.
    const ProcessResult into = cli({"render", tune, "--seconds", "1", "-o", dir.file("x.flac/")});
    EXPECT_EQ(into.exit_code, 0) << into.err;
    EXPECT_EQ(read_file(dir.file("x.flac/t-2.wav")).size(), 44u + 2 * 44100);
}

// The names in a folder that hold ".part": the temporary files of renders.
std::vector<std::string> temp_files_in(const std::string& dir) {
    std::vector<std::string> temps;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().filename().string().find(".part") != std::string::npos)
            temps.push_back(e.path().filename().string());
    }
    return temps;
}

// Starts a render that runs far longer than the test and waits until it
// has `temps` temporary files open in `dir`; the minute only guards against
// a hang. -1 when it did not get there.
pid_t start_long_render(const std::vector<std::string>& args, const std::string& dir,
                        std::size_t temps, const TempDir& logs) {
    const pid_t pid =
        start_process(ZIRPEL_CLI, args, {}, logs.file("out.txt"), logs.file("err.txt"));
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < guard) {
        if (std::filesystem::is_directory(dir) && temp_files_in(dir).size() == temps) return pid;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// SIGTERM, SIGINT and SIGHUP in the middle of a render, a render with its
// stems or a batch on four threads: every temporary file goes, no output is
// left, and the exit status is 128 + the signal.
TEST(CliRenderSignals, EndingSignalsRemoveTheTemporaryFiles) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after the tunes
        int tunes;
        std::size_t temps;
    };
    const Case cases[] = {
        {"a WAV file", {"-o", "OUT/t.wav", "--seconds", "13:00:00"}, 1, 1},
        {"FLAC with stems", {"-o", "OUT/t.flac", "--seconds", "24:00:00", "--stems"}, 1, 4},
        {"a batch of four",
         {"-o", "OUT", "--jobs", "4", "--seconds", "24:00:00", "--format", "flac"},
         4,
         4},
    };
    for (const Case& c : cases) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(testing::Message() << c.name << ", signal " << signal);
            TempDir dir;
            const std::string out = dir.file("OUT");
            std::filesystem::create_directory(out);
            std::vector<std::string> args = {"render"};
            for (int k = 0; k < c.tunes; ++k)
                args.push_back(dir.write("t" + std::to_string(k) + ".sid", saw_tune()));
            for (const std::string& a : c.args)
                args.push_back(a.rfind("OUT", 0) == 0 ? dir.file(a) : a);
            const pid_t pid = start_long_render(args, out, c.temps, dir);
            ASSERT_GT(pid, 0) << "the render did not get under way";
            ASSERT_EQ(::kill(pid, signal), 0);
            EXPECT_EQ(wait_process(pid, std::chrono::seconds(60)), 128 + signal);
            EXPECT_TRUE(std::filesystem::is_empty(out)) << temp_files_in(out).size();
        }
    }
}

// After SIGKILL a temporary file stays behind; the next render to the same
// place, alone or in a batch, leaves it as it is and writes its own.
TEST(CliRenderSignals, AStaleTemporaryFileIsNeverTakenForOutput) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", saw_tune());
    const std::string out = dir.file("OUT");
    std::filesystem::create_directory(out);
    const pid_t pid = start_long_render(
        {"render", tune, "-o", out + "/t-2.wav", "--seconds", "13:00:00"}, out, 1, dir);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_EQ(wait_process(pid, std::chrono::seconds(60)), 128 + SIGKILL);
    const std::vector<std::string> stale = temp_files_in(out);
    ASSERT_EQ(stale.size(), 1u);
    const std::vector<std::uint8_t> stale_bytes = read_file(out + "/" + stale[0]);

    ASSERT_EQ(cli({"render", tune, "-o", dir.file("ref.wav"), "--seconds", "1"}).exit_code, 0);
    const std::vector<std::uint8_t> ref = read_file(dir.file("ref.wav"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"render", tune, "-o", out + "/t-2.wav", "--seconds", "1"},
          std::vector<std::string>{"render", tune, "-o", out, "--seconds", "1", "--force"}}) {
        SCOPED_TRACE(args[3]);
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(read_file(out + "/t-2.wav"), ref);
        EXPECT_EQ(temp_files_in(out), stale);
        EXPECT_EQ(read_file(out + "/" + stale[0]), stale_bytes);
    }
}

TEST(CliRenderFlac, DecodesToTheWavSamplesAndCarriesTheTags) {
    TempDir dir;
    // Latin-1 in the header: "Jörg" becomes UTF-8 in both files.
    std::vector<std::uint8_t> tune_bytes = saw_tune("J\xF6rg's Tune");
    const std::string tune = dir.write("t.sid", tune_bytes);
    struct Case {
        std::vector<std::string> options;
        const char* subsong;
    };
    const Case cases[] = {
        {{"--seconds", "3"}, "2"},  // the file's start song
        {{"--seconds", "0:01.01", "--song", "3", "--fade", "0.4"}, "3"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> wav_args = {"render", tune, "-o", dir.file("t.wav"), "--tags"};
        std::vector<std::string> flac_args = {"render", tune, "-o", dir.file("t.flac")};
        wav_args.insert(wav_args.end(), c.options.begin(), c.options.end());
        flac_args.insert(flac_args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(cli(wav_args).exit_code, 0);
        const ProcessResult r = cli(flac_args);
        ASSERT_EQ(r.exit_code, 0) << r.err;

        const WavContents wav = parse_wav(read_file(dir.file("t.wav")));
        ASSERT_TRUE(wav.ok) << wav.problem;
        const FlacContents flac = decode_flac(dir.file("t.flac"));
        ASSERT_TRUE(flac.ok);
        EXPECT_EQ(flac.rate, 44100u);
        EXPECT_EQ(flac.channels, 1u);
        EXPECT_EQ(flac.bits, 16u);
        EXPECT_EQ(flac.total_samples, wav.samples.size());
        EXPECT_EQ(flac.samples, wav.samples);
        EXPECT_LT(std::filesystem::file_size(dir.file("t.flac")), wav.samples.size() * 2);

        const std::map<std::string, std::string> comments = {
            {"TITLE", "J\xC3\xB6rg's Tune"},
            {"ARTIST", "Zirpel Tests"},
            {"COPYRIGHT", "2026 Zirpel"},
            {"TRACKNUMBER", c.subsong},
            {"TRACKTOTAL", "3"},
        };
        EXPECT_EQ(flac.comments, comments);
        const std::map<std::string, std::string> info = {
            {"INAM", "J\xC3\xB6rg's Tune"},
            {"IART", "Zirpel Tests"},
            {"ICOP", "2026 Zirpel"},
            {"ITRK", c.subsong},
        };
        EXPECT_EQ(wav.info, info);
        EXPECT_EQ(wav.chunks, (std::vector<std::string>{"fmt ", "LIST", "data"}));
    }
}

// Without --tags a WAV file is the bare header and samples, as before;
// with it, the same samples after the LIST chunk.
TEST(CliRenderFlac, WavTagsAreAddedOnlyWhenAsked) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", saw_tune());
    ASSERT_EQ(cli({"render", tune, "-o", dir.file("plain.wav"), "--seconds", "1"}).exit_code, 0);
    ASSERT_EQ(
        cli({"render", tune, "-o", dir.file("tags.wav"), "--seconds", "1", "--tags"}).exit_code, 0);
    const std::vector<std::uint8_t> plain = read_file(dir.file("plain.wav"));
    EXPECT_EQ(plain.size(), 44u + 50 * 882 * 2);
    const WavContents p = parse_wav(plain), t = parse_wav(read_file(dir.file("tags.wav")));
    ASSERT_TRUE(p.ok && t.ok) << p.problem << t.problem;
    EXPECT_EQ(p.chunks, (std::vector<std::string>{"fmt ", "data"}));
    EXPECT_TRUE(p.info.empty());
    EXPECT_EQ(t.samples, p.samples);
}

TEST(CliRenderFlac, AFailedEncodeLeavesNothing) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", saw_tune());
    const ProcessResult r = cli({"render", tune, "-o", dir.file("missing/t.flac")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("zirpel-cli: " + dir.file("missing/t.flac") + ": cannot be created", 0),
              0u)
        << r.err;
    if (std::filesystem::exists("/dev/full")) {
        // The disk fills while the frames are written: no file, one line.
        const ProcessResult full = run_process(
            "/bin/sh", {"-c", std::string(ZIRPEL_CLI) + " render " + tune + " -o - > /dev/full"});
        EXPECT_EQ(full.exit_code, 1);
        EXPECT_NE(full.err.find("standard output: cannot be written"), std::string::npos)
            << full.err;
    }
}

// The fade scales the last samples only, down to silence along a curve
// without steps: windows of the fade keep a falling share of the signal.
TEST(CliRenderFade, EarlierSamplesStayAndTheEndIsSilent) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", saw_tune());
    struct Case {
        const char* seconds;
        const char* fade;
        std::size_t fade_samples;
    };
    const Case cases[] = {
        {"3", "1", 44100}, {"2", "0:00.5", 22050}, {"1", "1", 44100},  // the whole render
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fade);
        ASSERT_EQ(cli({"render", tune, "-o", dir.file("a.wav"), "--seconds", c.seconds}).exit_code,
                  0);
        ASSERT_EQ(
            cli({"render", tune, "-o", dir.file("b.wav"), "--seconds", c.seconds, "--fade", c.fade})
                .exit_code,
            0);
        const std::vector<std::int16_t> plain = wav_samples(dir.file("a.wav"));
        const std::vector<std::int16_t> faded = wav_samples(dir.file("b.wav"));
        ASSERT_EQ(plain.size(), faded.size());
        const std::size_t start = plain.size() - c.fade_samples;
        EXPECT_TRUE(
            std::equal(plain.begin(), plain.begin() + static_cast<long>(start), faded.begin()));
        EXPECT_EQ(faded.back(), 0);
        EXPECT_NE(plain.back(), 0);
        // Ten windows across the fade: each keeps less than the one before,
        // the first nearly all, the middle about half, the last almost none.
        std::vector<double> share;
        const std::size_t width = c.fade_samples / 10;
        for (int k = 0; k < 10; ++k) {
            double in = 0, out = 0;
            for (std::size_t i = start + k * width; i < start + (k + 1) * width; ++i) {
                in += std::abs(plain[i]);
                out += std::abs(faded[i]);
                EXPECT_LE(std::abs(faded[i]), std::abs(plain[i]));
            }
            share.push_back(out / in);
        }
        EXPECT_GT(share[0], 0.97);
        EXPECT_NEAR(share[4] + share[5], 1.0, 0.1);
        EXPECT_LT(share[9], 0.03);
        for (int k = 1; k < 10; ++k) EXPECT_LT(share[k], share[k - 1]) << k;
        // No step: neighbouring windows differ by at most a sixth.
        for (int k = 1; k < 10; ++k) EXPECT_LT(share[k - 1] - share[k], 0.17) << k;
    }
}

}  // namespace
}  // namespace zirpel::test

namespace zirpel::test {
namespace {

// A name of another format (x.mp3) would get WAV bytes under it: it is
// refused, naming the formats there are, and nothing is written. A name
// without an extension is a WAV file, and its stems are WAV files beside
// it: keep2-voice1.wav, the voice alone as --solo renders it.
TEST(CliRenderNames, AnotherFormatsNameIsRefusedAndStemsOfANameWithoutExtensionAreWav) {
    TempDir dir;
    const std::string tune = dir.write("t.sid", saw_tune());
    for (const char* name : {"x.mp3", "x.ogg", "X.MP3", "song.v2"}) {
        SCOPED_TRACE(name);
        const ProcessResult r = cli({"render", tune, "--seconds", "1", "-o", dir.file(name)});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find("-o " + dir.file(name) + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("WAV (.wav) and FLAC (.flac)"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file(name)));
    }
    for (const char* name : {"upper.WAV", "upper.Flac"}) {
        EXPECT_EQ(cli({"render", tune, "--seconds", "1", "-o", dir.file(name)}).exit_code, 0)
            << name;
    }
    const ProcessResult stems =
        cli({"render", tune, "--seconds", "1", "--stems", "-o", dir.file("keep2")});
    ASSERT_EQ(stems.exit_code, 0) << stems.err;
    EXPECT_EQ(read_file(dir.file("keep2")).size(), 44u + 2 * 44100);
    for (int voice = 1; voice <= 3; ++voice) {
        SCOPED_TRACE(voice);
        const std::string solo = dir.file("solo" + std::to_string(voice) + ".wav");
        ASSERT_EQ(
            cli({"render", tune, "--seconds", "1", "--solo", std::to_string(voice), "-o", solo})
                .exit_code,
            0);
        const std::string stem = dir.file("keep2-voice" + std::to_string(voice) + ".wav");
        ASSERT_TRUE(std::filesystem::exists(stem));
        EXPECT_EQ(wav_samples(stem), wav_samples(solo));
        EXPECT_FALSE(std::filesystem::exists(dir.file("keep2-voice" + std::to_string(voice))));
    }
}

}  // namespace
}  // namespace zirpel::test

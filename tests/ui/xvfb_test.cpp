// The program as it starts on an X display: under Xvfb with Qt's xcb
// platform it shows its window with the template's caption and ends
// cleanly when the window manager's close request (the close box) comes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ui/resource.h"

// After the test framework: Xlib's macros would clash with it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace {

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env_extra) {
    std::vector<std::string> argv_s = args;
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    for (char** e = environ; *e != nullptr; ++e) env_s.emplace_back(*e);
    env_s.insert(env_s.end(), env_extra.begin(), env_extra.end());
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

Window find_window(Display* d, Window w, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name != nullptr) {
        const bool match = title == name;
        XFree(name);
        if (match) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) found = find_window(d, children[i], title);
    if (children != nullptr) XFree(children);
    return found;
}

bool wait_exit(pid_t pid, int& status, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(Xvfb, ProgramShowsItsWindowAndQuitsOnTheCloseBox) {
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    const std::string display = ":" + std::to_string(90 + getpid() % 100);
    const pid_t server =
        spawn({"Xvfb", display, "-screen", "0", "800x600x24", "-nolisten", "tcp"}, {});
    ASSERT_GT(server, 0);
    // The waits below are hang guards of a minute (2400 x 25 ms at least):
    // a loaded machine may take its time.
    Display* d = nullptr;
    for (int i = 0; i < 2400 && d == nullptr; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        d = XOpenDisplay(display.c_str());
    }
    ASSERT_NE(d, nullptr) << "Xvfb did not start";

    const pid_t player = spawn(
        {ZIRPEL_PROGRAM}, {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "SDL_AUDIODRIVER=dummy"});
    ASSERT_GT(player, 0);
    const std::string caption = kPlayerCaption;
    Window w = 0;
    for (int i = 0; i < 2400 && w == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        w = find_window(d, DefaultRootWindow(d), caption);
    }
    EXPECT_NE(w, 0u) << "no window captioned " << caption;

    int status = 0;
    if (w != 0) {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = w;
        close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &close);
        XFlush(d);
        EXPECT_TRUE(wait_exit(player, status, std::chrono::seconds(60)))
            << "the program did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    if (waitpid(player, &status, WNOHANG) == 0) {
        kill(player, SIGKILL);
        waitpid(player, &status, 0);
    }
    XCloseDisplay(d);
    kill(server, SIGTERM);
    waitpid(server, &status, 0);
}

}  // namespace

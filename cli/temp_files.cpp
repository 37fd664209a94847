#include "cli/temp_files.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace zirpel::cli {

namespace {

// The temporary files that exist, and whether the cleanup has run.
struct TempFiles {
    std::mutex mutex;
    std::set<std::string> paths;
    bool closed = false;
};

TempFiles& temp_files() {
    static TempFiles files;
    return files;
}

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Removes every temporary file and lets no more be made.
void remove_all_temp_files() {
    TempFiles& t = temp_files();
    const std::lock_guard lock(t.mutex);
    t.closed = true;
    for (const std::string& p : t.paths) ::unlink(p.c_str());
    t.paths.clear();
}

bool rename_into_place(const std::string& temp_path, const std::string& path, bool replace) {
    if (replace) return ::rename(temp_path.c_str(), path.c_str()) == 0;
    if (::renameat2(AT_FDCWD, temp_path.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the exclusive rename: a hard link fails on an
    // existing name as well.
    if (::link(temp_path.c_str(), path.c_str()) != 0) return false;
    ::unlink(temp_path.c_str());
    return true;
}

}  // namespace

Result<int> temp_file_create(std::string& path_template) {
    TempFiles& t = temp_files();
    const std::lock_guard lock(t.mutex);
    if (t.closed) return Failure{"cannot be created: the program is ending"};
    const int fd = ::mkstemp(path_template.data());
    if (fd < 0) return Failure{std::string("cannot be created: ") + std::strerror(errno)};
    t.paths.insert(path_template);
    return fd;
}

bool temp_file_place(const std::string& temp_path, const std::string& path, bool replace) {
    TempFiles& t = temp_files();
    const std::lock_guard lock(t.mutex);
    const bool placed = rename_into_place(temp_path, path, replace);
    const int why = errno;
    if (!placed) ::unlink(temp_path.c_str());
    t.paths.erase(temp_path);
    errno = why;
    return placed;
}

void temp_file_remove(const std::string& temp_path) {
    TempFiles& t = temp_files();
    const std::lock_guard lock(t.mutex);
    const int why = errno;
    ::unlink(temp_path.c_str());
    t.paths.erase(temp_path);
    errno = why;
}

void end_by_signal(int signal) {
    std::fflush(stdout);
    std::fflush(stderr);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    ::raise(signal);  // pending while blocked; delivered as it is unblocked
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::_exit(128 + signal);  // not reached unless the signal could not end the process
}

int run_removing_temp_files_on_signal(const std::function<int()>& work) {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kEndingSignals) {
        struct sigaction was {};
        ::sigaction(s, nullptr, &was);
        if (was.sa_handler != SIG_IGN) sigaddset(&set, s);
    }
    // Blocked here before the work's thread starts, so that it and every
    // thread it starts leave the signals to this one.
    sigset_t saved;
    ::pthread_sigmask(SIG_BLOCK, &set, &saved);
    const int signals = ::signalfd(-1, &set, SFD_CLOEXEC);
    const int done = ::eventfd(0, EFD_CLOEXEC);
    if (signals < 0 || done < 0) {
        // Without them the work runs as it would have, signals and all.
        if (signals >= 0) ::close(signals);
        if (done >= 0) ::close(done);
        ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        return work();
    }
    int code = 0;
    std::thread worker([&] {
        code = work();
        const std::uint64_t one = 1;
        while (::write(done, &one, sizeof one) < 0 && errno == EINTR) {
        }
    });
    for (;;) {
        pollfd fds[2] = {{signals, POLLIN, 0}, {done, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;  // EINTR
        if ((fds[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            if (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                remove_all_temp_files();
                end_by_signal(static_cast<int>(info.ssi_signo));
            }
        }
        if ((fds[1].revents & POLLIN) != 0) break;
    }
    worker.join();
    ::close(signals);
    ::close(done);
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return code;
}

}  // namespace zirpel::cli

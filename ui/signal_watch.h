// SIGTERM, SIGINT and SIGHUP delivered into the Qt event loop: the handler
// only writes the signal's number to a pipe, and a socket notifier on the
// other end calls back on the user-interface thread, where the program can
// stop playback and end its dialog as the close box does.
#pragma once

#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace zirpel::ui {

class SignalWatch {
  public:
    // Installs the handlers; the previous ones come back on destruction.
    // One watch at a time.
    explicit SignalWatch(std::function<void(int signal)> on_signal);
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;
    ~SignalWatch();

    bool active() const { return notifier_ != nullptr; }

    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

  private:
    void drain();

    std::function<void(int)> on_signal_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace zirpel::ui

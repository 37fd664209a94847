// Letting the Qt event loop run in the dialog and MPRIS tests.
#pragma once

#include <QApplication>
#include <chrono>
#include <functional>
#include <thread>

namespace zirpel::test {

// Runs the events for a while, at least once however late this thread
// comes back to it.
inline void settle(std::chrono::milliseconds ms) {
    const auto end = std::chrono::steady_clock::now() + ms;
    do {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
}

// Runs the events until done() holds; false if it never does. The minute
// only guards against a hang: a loaded machine may take its time.
inline bool settle_until(const std::function<bool()>& done) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= guard) return false;
        settle(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace zirpel::test

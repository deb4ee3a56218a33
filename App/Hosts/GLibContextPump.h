#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <glib.h>

// Runs GLib's default main context from our own main run loop, for libraries that do their work
// there (the desktop accessibility bridge answers D-Bus calls through it).
//
// `turn()`, on the main thread once per run-loop turn, dispatches whatever the context has ready and
// then hands the context's descriptors and next time-out to a watcher thread. The watcher only polls
// (it never reads or dispatches); when a descriptor becomes ready or the time-out passes it calls
// `wake` once (the main run loop's wakeUp), so a request does not wait for the run loop's own next
// deadline. A turn that finds the watcher already polling the same descriptors with no time-out
// leaves it be, so a turn for the run loop's own work (a frame, a timer) costs the watcher nothing;
// otherwise the turn takes the descriptors back and arms it again.
class GLibContextPump {
public:
    explicit GLibContextPump(std::function<void()> wake, GMainContext* context = nullptr);
    ~GLibContextPump();
    GLibContextPump(const GLibContextPump&) = delete;
    GLibContextPump& operator=(const GLibContextPump&) = delete;

    // 0, or the errno when the watcher's thread could not be started (a thread limit): the pump is
    // then of no use, and its owner goes without it.
    int startError() const { return startError_; }

    // Dispatches what is ready (a bounded number of passes), then arms the watcher. Answers whether
    // anything was dispatched.
    bool turn();

    // How many turns had to take the descriptors back from the watcher (they changed, or a time-out
    // was due); a turn that finds them as the watcher has them leaves it polling.
    size_t takeBacks() const {
        std::lock_guard lock(mutex_);
        return takeBacks_;
    }

private:
    void stopWatching();
    void watch();

    std::function<void()> wake_;
    GMainContext* context_;
    int cancelFd_ = -1;  // an eventfd that ends the watcher's poll

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<GPollFD> fds_;  // what the watcher polls, taken from the context
    int timeoutMs_ = -1;
    bool armed_ = false;    // the watcher has descriptors to poll
    bool polling_ = false;  // the watcher is inside poll()
    bool quit_ = false;
    size_t takeBacks_ = 0;
    std::thread thread_;
    int startError_ = 0;
};

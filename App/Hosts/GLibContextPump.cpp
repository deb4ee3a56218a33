#include "Hosts/GLibContextPump.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "System/ThreadStart.h"

namespace {

// Enough passes to drain a burst of calls without starving the run loop's own work.
constexpr int kMaxDispatchPasses = 64;

void drainEventFd(int fd) {
    uint64_t count = 0;
    while (::read(fd, &count, sizeof count) > 0) {
    }
}

bool sameDescriptors(const std::vector<GPollFD>& a, const std::vector<GPollFD>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const GPollFD& x, const GPollFD& y) { return x.fd == y.fd && x.events == y.events; });
}

}  // namespace

GLibContextPump::GLibContextPump(std::function<void()> wake, GMainContext* context)
    : wake_(std::move(wake)), context_(context ? context : g_main_context_default()) {
    g_main_context_ref(context_);
    cancelFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    startError_ = ThreadStart::joinable("glib pump", thread_, [this] { watch(); });
}

GLibContextPump::~GLibContextPump() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    const uint64_t one = 1;
    if (cancelFd_ >= 0) (void)!::write(cancelFd_, &one, sizeof one);
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (cancelFd_ >= 0) ::close(cancelFd_);
    g_main_context_unref(context_);
}

void GLibContextPump::stopWatching() {
    std::unique_lock lock(mutex_);
    if (armed_) ++takeBacks_;
    armed_ = false;
    if (polling_) {
        const uint64_t one = 1;
        if (cancelFd_ >= 0) (void)!::write(cancelFd_, &one, sizeof one);
        changed_.wait(lock, [this] { return !polling_; });
    }
    if (cancelFd_ >= 0) drainEventFd(cancelFd_);
}

bool GLibContextPump::turn() {
    // The watcher keeps polling while the context is run here: it only polls copies of the
    // descriptors, and at worst it wakes the loop once for something this turn has already handled.
    if (!g_main_context_acquire(context_)) return false;  // another thread owns it: leave it be
    bool dispatched = false;
    for (int pass = 0; pass < kMaxDispatchPasses && g_main_context_iteration(context_, FALSE); ++pass)
        dispatched = true;

    // One more cycle, without blocking, to learn what to wait for; it completes the cycle (check and,
    // when something became ready meanwhile, dispatch) so the context is left as GLib expects.
    gint priority = 0;
    g_main_context_prepare(context_, &priority);
    std::vector<GPollFD> fds(8);
    gint timeout = -1;
    gint count = g_main_context_query(context_, priority, &timeout, fds.data(), static_cast<gint>(fds.size()));
    if (count > static_cast<gint>(fds.size())) {
        fds.resize(static_cast<size_t>(count));
        count = g_main_context_query(context_, priority, &timeout, fds.data(), count);
    }
    fds.resize(static_cast<size_t>(count));
    if (!fds.empty()) ::poll(reinterpret_cast<pollfd*>(fds.data()), fds.size(), 0);
    if (g_main_context_check(context_, priority, fds.data(), count)) {
        g_main_context_dispatch(context_);
        dispatched = true;
        timeout = 0;
    }
    g_main_context_release(context_);

    for (auto& fd : fds) fd.revents = 0;
    {
        std::lock_guard lock(mutex_);
        // Still watching the same descriptors with no time-out: left alone, so a turn for the run
        // loop's own work (a frame, a timer) does not wake the watcher twice as well.
        if (armed_ && timeout < 0 && timeoutMs_ < 0 && sameDescriptors(fds, fds_)) return dispatched;
    }
    stopWatching();
    {
        std::lock_guard lock(mutex_);
        fds_ = std::move(fds);
        timeoutMs_ = timeout;
        armed_ = true;
    }
    changed_.notify_all();
    return dispatched;
}

void GLibContextPump::watch() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return quit_ || armed_; });
        if (quit_) return;
        std::vector<pollfd> fds;
        fds.reserve(fds_.size() + 1);
        for (const auto& fd : fds_) fds.push_back({fd.fd, static_cast<short>(fd.events), 0});
        fds.push_back({cancelFd_, POLLIN, 0});
        const int timeout = timeoutMs_;
        polling_ = true;
        lock.unlock();
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        const bool cancelled = ready > 0 && (fds.back().revents & POLLIN);
        lock.lock();
        polling_ = false;
        armed_ = false;  // one wake per arming: the next turn arms again
        changed_.notify_all();
        if (quit_) return;
        if (!cancelled) {
            lock.unlock();
            wake_();
            lock.lock();
        }
    }
}

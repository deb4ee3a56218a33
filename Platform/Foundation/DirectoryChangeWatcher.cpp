#include "Foundation/DirectoryChangeWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "System/ProcessShutdown.h"
#include "System/ThreadStart.h"

// Both descriptors outlive the thread: a watcher destroyed from its own handler detaches the thread,
// which closes them when it ends.
struct DirectoryChangeWatcher::Descriptors {
    int inotify = -1;
    int stop = -1;
    ~Descriptors() {
        if (inotify >= 0) ::close(inotify);
        if (stop >= 0) ::close(stop);
    }
};

DirectoryChangeWatcher::DirectoryChangeWatcher(std::string directory, Handler handler)
    : directory_(std::move(directory)), descriptors_(std::make_shared<Descriptors>()) {
    descriptors_->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    descriptors_->stop = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (descriptors_->inotify < 0 || descriptors_->stop < 0) return;
    constexpr uint32_t kMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ONLYDIR;
    if (::inotify_add_watch(descriptors_->inotify, directory_.c_str(), kMask) < 0) return;
    // Without a thread (a thread limit) it does not watch, as when inotify is refused.
    ThreadStart::joinable("directory watch", thread_,
                          [descriptors = descriptors_, handler = std::move(handler)] { run(descriptors, handler); });
}

DirectoryChangeWatcher::~DirectoryChangeWatcher() {
    if (!thread_.joinable()) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(descriptors_->stop, &one, sizeof one);
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

void DirectoryChangeWatcher::run(std::shared_ptr<Descriptors> descriptors, Handler handler) {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        pollfd fds[2] = {{descriptors->inotify, POLLIN, 0}, {descriptors->stop, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        std::vector<std::string> names;
        for (;;) {
            const ssize_t length = ::read(descriptors->inotify, buffer, sizeof buffer);
            if (length <= 0) break;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    // Events were lost: anything may have changed.
                    if (std::find(names.begin(), names.end(), std::string()) == names.end()) names.emplace_back();
                    continue;
                }
                if (event->len == 0) continue;
                std::string name(event->name);
                if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
            }
        }
        if (names.empty() || !handler) continue;
        // A handler runs the application's code: none starts once the process has begun to end, and
        // the end waits for one under way, so none runs while static objects are being destroyed.
        static ProcessShutdown::Counter& handling =
            ProcessShutdown::counter(ProcessShutdown::Stage::Timers, "directory watchers");
        const ProcessShutdown::Counter::Scope running(handling);
        if (ProcessShutdown::started()) return;
        handler(names);
    }
}

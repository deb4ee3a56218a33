#include "Dispatch/VnodeMonitor.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

#include "Dispatch/Dispatch.h"
#include "System/ThreadStart.h"

namespace {

// Every node is watched for all of these; each registration then keeps the events it asked for. Entry
// changes (create, delete, moves) arrive only for directories.
constexpr uint32_t kWatchedEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_CREATE |
                                    IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

}  // namespace

VnodeMonitor& VnodeMonitor::shared() {
    static auto* monitor = new VnodeMonitor();
    return *monitor;
}

void VnodeMonitor::start() {
    inotify_ = inotify_init1(IN_CLOEXEC);
    if (inotify_ < 0) {
        startError_ = errno;
        return;
    }
    // Without its thread nothing would read the events: every registration is refused with the
    // reason, as when inotify is.
    if (const int error = ThreadStart::detached("vnode monitor", [this] { readEvents(); })) {
        close(inotify_);
        inotify_ = -1;
        startError_ = error;
    }
}

uint64_t VnodeMonitor::add(int descriptor, unsigned long mask, Sink sink) {
    std::call_once(started_, [this] { start(); });
    if (inotify_ < 0) {
        errno = startError_;
        return 0;
    }
    struct stat status {};
    if (descriptor < 0 || fstat(descriptor, &status) != 0) {
        errno = EBADF;
        return 0;
    }
    // The descriptor's own node, whatever its path is now: /proc resolves the descriptor itself (for
    // a descriptor opened on a symbolic link without following it, the link).
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    std::lock_guard lock(mutex_);
    const int watch = inotify_add_watch(inotify_, path.c_str(), kWatchedEvents);
    if (watch < 0) return 0;
    const uint64_t id = nextRegistration_++;
    registrations_[id] = Registration{descriptor, mask, watch, uint64_t(status.st_dev), uint64_t(status.st_ino),
                                      int64_t(status.st_size), uint64_t(status.st_nlink), std::move(sink)};
    watches_[watch].push_back(id);
    return id;
}

void VnodeMonitor::remove(uint64_t registration) {
    Sink released;  // what the sink holds is released outside the lock
    std::lock_guard lock(mutex_);
    auto found = registrations_.find(registration);
    if (found == registrations_.end()) return;
    const int watch = found->second.watch;
    released = std::move(found->second.sink);
    registrations_.erase(found);
    if (watch < 0) return;
    auto users = watches_.find(watch);
    if (users == watches_.end()) return;
    std::erase(users->second, registration);
    if (users->second.empty()) {
        watches_.erase(users);
        inotify_rm_watch(inotify_, watch);
    }
}

size_t VnodeMonitor::watchCount() {
    std::lock_guard lock(mutex_);
    return watches_.size();
}

void VnodeMonitor::translate(uint32_t kernelMask, bool aboutChild, std::vector<uint64_t>& registrations,
                             std::vector<Delivery>& deliveries) {
    for (uint64_t id : registrations) {
        auto found = registrations_.find(id);
        if (found == registrations_.end()) continue;
        Registration& registration = found->second;
        unsigned long events = 0;
        if (aboutChild) {
            // A directory hears about its entries; what happens inside a child file is not its change.
            if (kernelMask & kEntryEvents) events |= DISPATCH_VNODE_WRITE;
        } else {
            // The descriptor tells size and links only while it is still open on this node (its owner
            // may have closed it, and the number may since name another file).
            struct stat status {};
            const bool known = (kernelMask & (IN_MODIFY | IN_ATTRIB)) && fstat(registration.descriptor, &status) == 0 &&
                               uint64_t(status.st_dev) == registration.device && uint64_t(status.st_ino) == registration.inode;
            if (kernelMask & IN_MODIFY) {
                events |= DISPATCH_VNODE_WRITE;
                if (known && int64_t(status.st_size) > registration.size) events |= DISPATCH_VNODE_EXTEND;
            }
            if (kernelMask & IN_ATTRIB) {
                events |= DISPATCH_VNODE_ATTRIB;
                // An open node loses its last link without a delete of its own (that comes when the
                // last descriptor closes): the link count tells.
                if (known && status.st_nlink != registration.links) events |= DISPATCH_VNODE_LINK;
                if (known && status.st_nlink == 0) events |= DISPATCH_VNODE_DELETE;
            }
            if (known) {
                registration.size = int64_t(status.st_size);
                registration.links = uint64_t(status.st_nlink);
            }
            if (kernelMask & IN_DELETE_SELF) events |= DISPATCH_VNODE_DELETE;
            if (kernelMask & IN_MOVE_SELF) events |= DISPATCH_VNODE_RENAME;
            if (kernelMask & IN_UNMOUNT) events |= DISPATCH_VNODE_REVOKE;
        }
        events &= registration.mask;
        if (events != 0) deliveries.push_back({registration.sink, events});
    }
}

void VnodeMonitor::readEvents() {
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = read(inotify_, buffer, sizeof buffer);
        if (length < 0) {
            if (errno == EINTR) continue;
            return;
        }
        std::vector<Delivery> deliveries;
        {
            std::lock_guard lock(mutex_);
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
                offset += ssize_t(sizeof(struct inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    // Events were lost: every source may have missed a change, so each hears a write.
                    for (auto& [id, registration] : registrations_) {
                        if (registration.mask & DISPATCH_VNODE_WRITE) {
                            deliveries.push_back({registration.sink, DISPATCH_VNODE_WRITE});
                        }
                    }
                    continue;
                }
                auto users = watches_.find(event->wd);
                if (users == watches_.end()) continue;
                translate(event->mask, event->len > 0, users->second, deliveries);
                if (event->mask & IN_IGNORED) {
                    // The kernel dropped the watch (the node is gone, or its file system): nothing more
                    // comes for these registrations.
                    for (uint64_t id : users->second) {
                        auto found = registrations_.find(id);
                        if (found != registrations_.end()) found->second.watch = -1;
                    }
                    watches_.erase(users);
                }
            }
        }
        for (auto& delivery : deliveries) delivery.sink(delivery.events);
    }
}

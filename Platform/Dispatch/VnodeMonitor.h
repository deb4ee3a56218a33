#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

// The inotify side of vnode dispatch sources: one inotify descriptor and one reader thread for the
// process. Each registration names an open descriptor and the DISPATCH_VNODE_* events it wants; the
// node is watched once however many registrations use it (inotify answers the same watch for the same
// node), and each event of the node is translated for every registration on it.
class VnodeMonitor {
public:
    // Called on the reader thread with the events (never 0) that happened to the node.
    using Sink = std::function<void(unsigned long events)>;

    // Never destroyed: the reader thread runs for the rest of the process.
    static VnodeMonitor& shared();

    // A registration number (never 0), or 0 with errno set when the node cannot be watched.
    uint64_t add(int descriptor, unsigned long mask, Sink sink);
    // After this returns, the sink is never called again (a call already running may still finish).
    void remove(uint64_t registration);

    // How many nodes are watched (tests).
    size_t watchCount();

private:
    struct Registration {
        int descriptor;
        unsigned long mask;
        int watch;  // -1 once the kernel has dropped the watch
        uint64_t device;
        uint64_t inode;
        int64_t size;
        uint64_t links;
        Sink sink;
    };
    struct Delivery {
        Sink sink;
        unsigned long events;
    };

    VnodeMonitor() = default;
    void start();
    void readEvents();
    void translate(uint32_t kernelMask, bool aboutChild, std::vector<uint64_t>& registrations,
                   std::vector<Delivery>& deliveries);

    std::mutex mutex_;
    int inotify_ = -1;
    int startError_ = 0;
    uint64_t nextRegistration_ = 1;
    std::map<uint64_t, Registration> registrations_;
    std::map<int, std::vector<uint64_t>> watches_;  // watch descriptor -> registrations on that node
    std::once_flag started_;
};

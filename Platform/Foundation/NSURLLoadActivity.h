#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// What the network transfers under way are doing: when each began and last received a byte. A host
// that waits for a screen to fill (the headless one) waits for transfers that are alive, not for ones
// that hang. The network went silent at the first stall (a transfer that went the patience without a
// byte, or ended timing out) after both the last byte any transfer received and the start of the
// wait (the host's last action). A transfer is waited for while it began or received a byte within
// the patience and it began before the network went silent: a transfer begun in the silence follows
// a stall (the next of a chain of loads that each time out, the next wave of pictures queued behind
// hung ones) and is not waited for link by link. So a host that answers nothing is waited for once,
// a hung load holds no later wait, a screen's own slow list is waited for even while older loads
// stall, and a slow but steady answer is waited for while its bytes come.
class NSURLLoadActivity {
public:
    using Clock = std::chrono::steady_clock;

    // One transfer, counted for its life. (Times are given by tests.)
    class Transfer {
    public:
        explicit Transfer(Clock::time_point at = Clock::now());
        ~Transfer();
        Transfer(const Transfer&) = delete;
        Transfer& operator=(const Transfer&) = delete;
        // A byte of the answer came (a header line or the body).
        void received(Clock::time_point at = Clock::now());
        // It ended because no byte came within its time-out.
        void timedOut(Clock::time_point at = Clock::now());

    private:
        uint64_t id_;
    };

    struct State {
        size_t transfers = 0;  // under way
        size_t alive = 0;      // of those, waited for
        bool silent = false;   // the network went silent since the wait began
    };
    // The transfers as a wait that began at `since` sees them.
    static State state(Clock::duration patience, Clock::time_point since, Clock::time_point now = Clock::now());
};

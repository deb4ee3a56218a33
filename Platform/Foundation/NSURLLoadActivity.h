#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// What the network transfers under way are doing: when each began and last received a byte. A host
// that waits for a screen to fill (the headless one) waits for transfers that are alive, not for ones
// that hang. A transfer is alive while it began or received a byte within the patience; none is while
// the network is silent, that is once, since the wait began, a transfer went the whole patience
// without a byte (or ended timing out) after the last byte any transfer received. So a host that
// answers nothing is waited for once, a chain of loads that each time out is not waited for link by
// link, a hung load holds no later wait, and a slow but steady answer is waited for while its bytes
// come.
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
        size_t alive = 0;      // of those, alive (none while the network is silent)
        bool silent = false;
    };
    // The transfers as a wait that began at `since` sees them.
    static State state(Clock::duration patience, Clock::time_point since, Clock::time_point now = Clock::now());
};

#pragma once

#include <condition_variable>
#include <mutex>

#include "Foundation/NSObject.h"

// An auto-reset event between one waiting thread and any number of pulsing ones. A pulse with no
// waiter stays pending until the next wait, which then returns at once; two pulses before a wait
// count as one.
class QVPulseEvent : public NSObject {
public:
    // Blocks until the gate is open, then closes it.
    void wait();
    // Opens the gate and wakes one waiter.
    void pulse();

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool gateOpen_ = false;
};

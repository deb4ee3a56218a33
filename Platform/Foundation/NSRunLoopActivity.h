#pragma once

#include <cstdint>
#include <string>

// What the main run loop has run since the process began, by kind. A host that waits for the loop to
// go quiet says, when it does not, what kept it busy: queued blocks (work other threads hand back),
// a delayed perform that schedules itself again, or a timer.
struct NSRunLoopActivity {
    uint64_t blocks = 0;  // performBlock and main-queue blocks
    uint64_t delayedPerforms = 0;
    uint64_t timerFirings = 0;
    std::string lastPerformKey;     // of the last delayed perform run
    double lastTimerInterval = 0;   // of the last timer fired, in seconds

    static NSRunLoopActivity ofMainLoop();
    // What ran in the main loop since `before` was taken, in words.
    static std::string describeSince(const NSRunLoopActivity& before);

    // Counts what one turn of the main loop ran: one lock a turn, not one a perform. The last perform's
    // key and the last timer's interval are kept when given.
    static void noteMainLoopTurn(uint64_t blocks, uint64_t delayedPerforms, const std::string* lastPerformKey,
                                 uint64_t timerFirings, double lastTimerInterval);
};

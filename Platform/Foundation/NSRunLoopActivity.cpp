/*
 * Keeps running totals of what the main loop has run and puts into words what was added between
 * two moments. noteMainLoopTurn adds one turn's counts to a single shared record under a mutex,
 * ofMainLoop copies that record out under the same mutex, and describeSince subtracts an earlier
 * copy from a fresh one.
 */
#include "Foundation/NSRunLoopActivity.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex& mainActivityMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hands out the record itself, not a copy, so a caller holds mainActivityMutex() for as long as it
// uses the reference.
NSRunLoopActivity& mainActivity() {
    static auto* activity = new NSRunLoopActivity();  // never destroyed: the loop may turn during the exit
    return *activity;
}

}  // namespace

NSRunLoopActivity NSRunLoopActivity::ofMainLoop() {
    std::lock_guard lock(mainActivityMutex());
    return mainActivity();
}

std::string NSRunLoopActivity::describeSince(const NSRunLoopActivity& before) {
    const NSRunLoopActivity now = ofMainLoop();
    const auto count = [](uint64_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string words = count(now.blocks - before.blocks, "queued block", "queued blocks");
    words += ", " + count(now.delayedPerforms - before.delayedPerforms, "delayed perform", "delayed performs");
    // The stored key is the latest since the process began, so it is named only when the count has
    // moved; otherwise it would belong to a perform that ran before the snapshot.
    if (now.delayedPerforms != before.delayedPerforms) words += " (the last \u201c" + now.lastPerformKey + "\u201d)";
    words += ", " + count(now.timerFirings - before.timerFirings, "timer firing", "timer firings");
    if (now.timerFirings != before.timerFirings) {
        char interval[32];
        std::snprintf(interval, sizeof interval, "%g", now.lastTimerInterval);
        words += std::string(" (the last of a timer of ") + interval + " s)";
    }
    return words;
}

void NSRunLoopActivity::noteMainLoopTurn(uint64_t blocks, uint64_t delayedPerforms, const std::string* lastPerformKey,
                                         uint64_t timerFirings, double lastTimerInterval) {
    std::lock_guard lock(mainActivityMutex());
    auto& activity = mainActivity();
    activity.blocks += blocks;
    activity.delayedPerforms += delayedPerforms;
    if (lastPerformKey) activity.lastPerformKey = *lastPerformKey;
    activity.timerFirings += timerFirings;
    if (timerFirings > 0) activity.lastTimerInterval = lastTimerInterval;
}

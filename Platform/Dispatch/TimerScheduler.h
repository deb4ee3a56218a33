#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

// One thread that calls actions at deadlines in nanoseconds of MonotonicClock (see dispatch_time). Actions must
// be short: they only hand work to a queue.
class TimerScheduler {
public:
    static TimerScheduler& shared();
    static uint64_t nowNanos();

    // Answers an id for cancel(). Once the process shuts down (System/ProcessShutdown.h) the action
    // is dropped: nothing fires any more.
    uint64_t schedule(uint64_t deadline, std::function<void()> action);
    // False when the action already ran or was cancelled.
    bool cancel(uint64_t id);

private:
    TimerScheduler();
    void run();
    // The shutdown's step: drops every pending action; the thread ends after the action it runs.
    void stop();
    bool waitUntilEnded(std::chrono::steady_clock::time_point deadline);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::pair<uint64_t, uint64_t>, std::function<void()>> due_;
    std::unordered_map<uint64_t, uint64_t> deadlines_;
    uint64_t nextId_ = 1;
    bool stopping_ = false;
    bool ended_ = false;
};

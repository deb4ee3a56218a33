#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"

// The platform's locks. Each one meets the standard's Lockable requirements, so std::lock_guard and
// std::unique_lock work with them. Unlocking a lock the thread does not hold is undefined, as there.
class NSLock : public NSObject {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool tryLock() { return mutex_.try_lock(); }
    bool try_lock() { return tryLock(); }
    // Waits for the lock until the date (NSDate's clock); false when it passed first.
    bool lockBeforeDate(NSDate limit);

    std::string name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

private:
    std::timed_mutex mutex_;
    std::string name_;
};

class NSRecursiveLock : public NSObject {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool tryLock() { return mutex_.try_lock(); }
    bool try_lock() { return tryLock(); }
    bool lockBeforeDate(NSDate limit);

    std::string name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

private:
    std::recursive_timed_mutex mutex_;
    std::string name_;
};

// A lock with a condition: wait() releases the lock while waiting and takes it back before returning.
// Waits can wake without a signal: check the predicate in a loop.
class NSCondition : public NSObject {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }
    // The caller holds the lock.
    void wait();
    // False when the date (NSDate's clock) passed before a signal.
    bool waitUntilDate(NSDate limit);
    void signal() { condition_.notify_one(); }
    void broadcast() { condition_.notify_all(); }

    std::string name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    std::string name_;
};

// A lock that carries an integer condition: lockWhenCondition waits until the lock is free and its
// condition has the value, unlockWithCondition releases it with a new value and wakes the waiters.
// The timed forms wait until a date (read against NSDate's clock once, then waited for on the
// monotonic clock) and answer false, without the lock, when it passes first.
class NSConditionLock : public NSObject {
public:
    explicit NSConditionLock(int64_t condition = 0) : condition_(condition) {}

    int64_t condition() const;

    void lock();
    bool tryLock();
    bool try_lock() { return tryLock(); }
    bool lockBeforeDate(NSDate limit);
    void lockWhenCondition(int64_t condition);
    bool tryLockWhenCondition(int64_t condition);
    bool lockWhenCondition_beforeDate(int64_t condition, NSDate limit);
    void unlock();
    void unlockWithCondition(int64_t condition);

    std::string name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

private:
    bool acquire(const int64_t* condition, const NSDate* limit);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int64_t condition_;
    std::string name_;
};

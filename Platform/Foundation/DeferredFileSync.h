#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>

// Makes files durable in batches, on a thread of its own, some time after they were written.
//
// For files that can be made again (caches): the writer replaces the file through a temporary file
// and a rename, so readers and a crash of the process see the old contents or the new ones, and goes
// on at once instead of waiting for the disk. The files added within one delay are then flushed
// together (their data, then each folder once, for the renames). A power loss before that may lose
// the latest files; the writer accepts that by choosing this road. A durable write whose folder could
// not be flushed right after its rename hands its file here too, for another try.
//
// The shared instance is made on first use and never destroyed (threads that write files may outlive
// static destruction); its thread starts with the first file.
class DeferredFileSync {
public:
    static constexpr std::chrono::milliseconds kDelay{1000};

    static DeferredFileSync& shared();

    // Flushes `path` (and its folder) at the end of the current batch. A file gone by then is skipped.
    void add(const std::string& path);
    // Flushes every file added so far before returning (termination, tests).
    void flush();
    // Files added and not yet flushed.
    size_t pendingCount() const;

    DeferredFileSync(const DeferredFileSync&) = delete;
    DeferredFileSync& operator=(const DeferredFileSync&) = delete;

private:
    DeferredFileSync() = default;
    void run();
    // Takes what is pending as the next batch and syncs it outside the lock, which it holds again after.
    void syncPending(std::unique_lock<std::mutex>& lock);
    static void syncBatch(const std::set<std::string>& paths);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> pending_;
    // Batches started and finished: flush() waits until the batch holding its files is done.
    unsigned long long started_ = 0;
    unsigned long long finished_ = 0;
    bool hurry_ = false;
    bool running_ = false;
};

#include "Foundation/DeferredFileSync.h"

#include "Foundation/NSString.h"
#include "System/FileCalls.h"
#include "System/ThreadStart.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

namespace {

// A failure is not reported: the writer chose files that can be made again, and has gone on.
void syncPath(const std::string& path, int flags, bool dataOnly) {
    const int fd = FileCalls::open(path, flags);
    if (fd < 0) return;  // replaced or removed since: nothing of it left to keep
    FileCalls::fsync(fd, path, dataOnly);
    ::close(fd);
}

}  // namespace

DeferredFileSync& DeferredFileSync::shared() {
    static DeferredFileSync* instance = new DeferredFileSync();
    return *instance;
}

void DeferredFileSync::add(const std::string& path) {
    std::unique_lock lock(mutex_);
    const bool wasEmpty = pending_.empty();
    pending_.insert(path);
    if (!running_) {
        running_ = true;
        if (ThreadStart::detached("file sync", [this] { run(); }) == 0) return;
        // No thread to be had (a thread limit): the writer syncs what is pending itself, now, and
        // the next file tries the thread again.
        running_ = false;
        syncPending(lock);
        return;
    }
    // Only the first file of a batch wakes the thread; the rest ride along.
    if (wasEmpty) changed_.notify_all();
}

void DeferredFileSync::flush() {
    std::unique_lock lock(mutex_);
    if (pending_.empty() && started_ == finished_) return;
    // The files pending now go in the next batch to start (or the one under way took them already).
    const unsigned long long target = pending_.empty() ? started_ : started_ + 1;
    hurry_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return finished_ >= target; });
}

size_t DeferredFileSync::pendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

void DeferredFileSync::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !pending_.empty(); });
        // Gather what else is written within the delay, unless someone waits for it.
        changed_.wait_for(lock, kDelay, [&] { return hurry_; });
        hurry_ = false;
        syncPending(lock);
    }
}

void DeferredFileSync::syncPending(std::unique_lock<std::mutex>& lock) {
    std::set<std::string> batch;
    batch.swap(pending_);
    ++started_;
    lock.unlock();
    syncBatch(batch);
    lock.lock();
    ++finished_;
    changed_.notify_all();
}

void DeferredFileSync::syncBatch(const std::set<std::string>& paths) {
    std::set<std::string> folders;
    for (const std::string& path : paths) {
        syncPath(path, O_RDONLY, true);
        const std::string folder = NSString::stringByDeletingLastPathComponent(path);
        folders.insert(folder.empty() ? "." : folder);
    }
    for (const std::string& folder : folders) syncPath(folder, O_RDONLY | O_DIRECTORY, false);
}

#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A fixed set of threads that run queued tasks in order of arrival. Made by start(), which says so
// when the system will not make that many threads (the ones already made are ended again), rather
// than letting the failure end the process.
class WorkerThreads {
public:
    // `count` threads named `name`; nullptr and the reason in *error when they cannot all be made.
    static std::unique_ptr<WorkerThreads> start(size_t count, const char* name, std::string* error);
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    void enqueue(std::function<void()> task);
    // Runs the tasks already queued, then ends the threads and waits for them. Tasks queued after it
    // are dropped. Called by the destructor too.
    void shutdown();

private:
    WorkerThreads() = default;
    void work();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

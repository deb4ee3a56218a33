/*
 * Runs queued tasks on a fixed set of threads that share one queue and one stop flag, both guarded
 * by the mutex. enqueue() wakes one thread, and work() takes tasks from the front until the flag
 * is set and the queue is empty.
 */
#include "LocalHTTP/WorkerThreads.h"

#include <pthread.h>

#include <cstring>

#include "System/ThreadStart.h"

std::unique_ptr<WorkerThreads> WorkerThreads::start(size_t count, const char* name, std::string* error) {
    std::unique_ptr<WorkerThreads> workers(new WorkerThreads);
    workers->threads_.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::thread thread;
        // The raw pointer stays good because the destructor joins the threads. The characters of
        // `name` must outlive this call, since a thread may read them after start() has returned.
        const int failure = ThreadStart::joinable(name, thread, [raw = workers.get(), name] {
            pthread_setname_np(pthread_self(), name);
            raw->work();
        });
        if (failure != 0) {
            // A thread limit, or no memory left for the threads' stacks.
            if (error) {
                *error = "cannot start " + std::to_string(count) + " worker threads (" +
                         std::to_string(workers->threads_.size()) + " started): " + std::strerror(failure);
            }
            workers->shutdown();
            return nullptr;
        }
        workers->threads_.push_back(std::move(thread));
    }
    return workers;
}

WorkerThreads::~WorkerThreads() {
    shutdown();
}

void WorkerThreads::enqueue(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        tasks_.push_back(std::move(task));
    }
    queued_.notify_one();
}

void WorkerThreads::shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    // A second call finds nothing joinable. A task must not call this: its thread would be joining
    // itself.
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void WorkerThreads::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopping, with nothing left to run
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Run with the mutex released, so other threads can take tasks and this one may enqueue
        // more.
        task();
    }
}

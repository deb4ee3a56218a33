#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Dispatch/Dispatch.h"

// The queue object behind dispatch_queue_t. Ported code uses the free functions of Dispatch.h; the
// run loop uses the main queue's driver members below.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    enum class Kind { main, global, serial, concurrent };

    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;
    virtual ~DispatchQueue() = default;

    Kind kind() const { return kind_; }
    const std::string& label() const { return label_; }

    virtual void async(dispatch_block_t block) = 0;
    virtual void sync(const dispatch_block_t& block) = 0;

    void setTarget(dispatch_queue_t target);
    dispatch_queue_t target() const;
    void setSpecific(const void* key, void* context);
    void* specific(const void* key) const;

    // Whether the calling thread is running a block of this queue (directly or through a queue
    // that targets it).
    bool isCurrent() const;
    // The innermost queue whose block the calling thread runs, or nullptr.
    static DispatchQueue* currentRaw();

    // The process's initial thread.
    static bool isMainThread();

protected:
    DispatchQueue(Kind kind, std::string label) : kind_(kind), label_(std::move(label)) {}

    // Marks `queue` as the calling thread's current queue for the frame's life.
    class Frame {
    public:
        explicit Frame(DispatchQueue* queue);
        ~Frame();
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;

    private:
        friend class DispatchQueue;
        DispatchQueue* queue_;
        Frame* outer_;
    };

    dispatch_queue_t targetOrDefault() const;

private:
    const Kind kind_;
    const std::string label_;
    mutable std::mutex attributesMutex_;
    dispatch_queue_t target_;
    std::unordered_map<const void*, void*> specifics_;
};

// The main queue: blocks wait until the main thread's run loop drains them.
class MainDispatchQueue final : public DispatchQueue {
public:
    static const std::shared_ptr<MainDispatchQueue>& shared();

    void async(dispatch_block_t block) override;
    void sync(const dispatch_block_t& block) override;

    // Called (without the queue's lock held) whenever a block arrives, so the run loop can wake up.
    void setWakeUp(std::function<void()> wakeUp);
    // Runs up to `limit` queued blocks on the calling (main) thread; answers how many ran.
    size_t drain(size_t limit);
    size_t pendingCount() const;

    MainDispatchQueue() : DispatchQueue(Kind::main, "main-thread") {}

private:
    mutable std::mutex mutex_;
    std::deque<dispatch_block_t> blocks_;
    std::function<void()> wakeUp_;
};

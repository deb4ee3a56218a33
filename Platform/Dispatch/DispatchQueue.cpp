/*
 * Implements the queues and the free functions over them. Global queues submit blocks to the
 * worker pool; private queues pass their work to a target queue, by default the global one of band
 * 1, and the main queue stores blocks until something calls its drain. A serial queue keeps order
 * through a single owner at a time, either a drain job or a thread in dispatch_sync. Each thread
 * keeps a stack of frames naming the queues it is running, which is how the current queue is found
 * and how a nested dispatch_sync is recognised and run inline.
 */
#include "Dispatch/DispatchQueue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "Dispatch/TimerScheduler.h"
#include "Dispatch/WorkerPool.h"
#include "System/UsableCPUs.h"

struct dispatch_queue_attr_s {};
// Only the address matters: dispatch_queue_create compares its attribute with it, and any other
// attribute gives a serial queue.
const dispatch_queue_attr_s dispatch_queue_attr_concurrent_storage{};

namespace {

// The innermost queue and frame of this thread. Frame's constructor and destructor set both
// together, so they must not be changed separately.
thread_local DispatchQueue* tlCurrentQueue = nullptr;
thread_local void* tlCurrentFrame = nullptr;

// A global queue: every block goes straight to the pool in the queue's band.
class GlobalDispatchQueue final : public DispatchQueue {
public:
    GlobalDispatchQueue(int band, std::string label) : DispatchQueue(Kind::global, std::move(label)), band_(band) {}

    void async(dispatch_block_t block) override {
        // Capturing the bare pointer is enough because globalQueue never destroys these queues.
        WorkerPool::shared().submit(band_, [this, block = std::move(block)] {
            Frame frame(this);
            block();
        });
    }

    // A global queue imposes no order, so the caller runs the block at once without going through
    // the pool.
    void sync(const dispatch_block_t& block) override {
        Frame frame(this);
        block();
    }

private:
    const int band_;
};

// Hands a private serial queue to a thread blocked in dispatch_sync.
struct SyncHandOver {
    std::mutex mutex;
    std::condition_variable ready;
    bool owned = false;

    void handOver() {
        std::lock_guard lock(mutex);
        // The flag is set under the mutex, so a hand-over that comes before the wait is still
        // seen: the waiter's predicate is then true at once.
        owned = true;
        ready.notify_one();
    }
    void wait() {
        WorkerPool::BlockingScope blocking;
        // The queue may be owned by a drain job that no worker is left to run (every start refused):
        // the caller runs it, and what is queued before it, itself.
        while (WorkerPool::helpIfStarved()) {
        }
        std::unique_lock lock(mutex);
        ready.wait(lock, [this] { return owned; });
    }
};

// A private serial queue. Its blocks run one at a time, in order, inside "drain" jobs on the target
// queue. Whoever owns the queue (a drain job, or a thread in dispatch_sync) is the only one running
// its blocks; ownership passes along the queue so that dispatch_sync runs its block on the caller
// without holding a worker hostage.
class SerialDispatchQueue final : public DispatchQueue {
public:
    explicit SerialDispatchQueue(std::string label) : DispatchQueue(Kind::serial, std::move(label)) {}

    void async(dispatch_block_t block) override {
        {
            std::lock_guard lock(mutex_);
            items_.push_back({std::move(block), nullptr});
            // The present owner will reach the new item, since ownership is given up only when
            // items_ is found empty under this same mutex. A second drain job here would let two
            // blocks run at once.
            if (owned_) return;
            owned_ = true;
        }
        scheduleDrain();
    }

    void sync(const dispatch_block_t& block) override {
        // Waiting here would never end: the queue's owner is further up this thread's own stack
        // and cannot release the queue until this call returns.
        if (isCurrent()) {  // would deadlock on the platform; see Dispatch.h
            block();
            return;
        }
        std::shared_ptr<SyncHandOver> handOver;
        {
            std::lock_guard lock(mutex_);
            if (owned_) {
                handOver = std::make_shared<SyncHandOver>();
                // The entry without a block marks this caller's place in line, so blocks queued
                // earlier run first.
                items_.push_back({nullptr, handOver});
            } else {
                owned_ = true;
            }
        }
        if (handOver) handOver->wait();
        {
            Frame frame(this);
            block();
        }
        // The caller owns the queue on both paths, taken directly or handed over, and must give it
        // up, or later items would never run.
        release();
    }

private:
    struct Item {
        dispatch_block_t block;
        std::shared_ptr<SyncHandOver> handOver;
    };
    static constexpr int kBatch = 64;  // blocks per drain job, so one busy queue cannot hog a worker

    void scheduleDrain() {
        // The job holds a strong reference, so the queue outlives its last outside owner until the
        // queued blocks have run.
        auto self = std::static_pointer_cast<SerialDispatchQueue>(shared_from_this());
        targetOrDefault()->async([self] { self->drain(); });
    }

    void release() {
        {
            std::lock_guard lock(mutex_);
            if (items_.empty()) {
                // Emptiness is checked and ownership dropped under one lock. Otherwise an async in
                // between could see an owner, schedule nothing and leave its block stranded. When
                // items remain, owned_ stays true and passes to the next drain job.
                owned_ = false;
                return;
            }
        }
        scheduleDrain();
    }

    // Runs as a block on the target queue and is entered with owned_ already true. It ends in one
    // of three ways: the queue is empty and ownership is dropped, a waiting thread receives it, or
    // the batch is used up and a new job carries on.
    void drain() {
        Frame frame(this);
        for (int n = 0; n < kBatch; ++n) {
            Item item;
            {
                std::lock_guard lock(mutex_);
                if (items_.empty()) {
                    owned_ = false;
                    return;
                }
                item = std::move(items_.front());
                items_.pop_front();
            }
            if (item.handOver) {
                item.handOver->handOver();  // the waiting thread now owns the queue
                return;
            }
            // The block runs with the mutex released, so it may add more blocks to this queue.
            item.block();
        }
        // With 100 blocks waiting, this job runs 64 and the next one 36. Ownership is kept in
        // between, so no other thread can slip in ahead.
        scheduleDrain();
    }

    std::mutex mutex_;
    std::deque<Item> items_;
    bool owned_ = false;
};

// A private concurrent queue: a label and a band over its target.
class ConcurrentDispatchQueue final : public DispatchQueue {
public:
    explicit ConcurrentDispatchQueue(std::string label) : DispatchQueue(Kind::concurrent, std::move(label)) {}

    void async(dispatch_block_t block) override {
        // The strong reference keeps the queue alive until the block has run, since the frame
        // points to it.
        auto self = shared_from_this();
        targetOrDefault()->async([self, block = std::move(block)] {
            Frame frame(self.get());
            block();
        });
    }

    void sync(const dispatch_block_t& block) override {
        Frame frame(this);
        block();
    }
};

int bandForPriority(long priority) {
    // Bands count from 0 (high) to 3 (background), matching the array in globalQueue; a priority
    // of -1 falls into band 2, the low one.
    if (priority > 0) return 0;
    if (priority == 0) return 1;
    if (priority >= DISPATCH_QUEUE_PRIORITY_LOW) return 2;
    return 3;
}

const dispatch_queue_t& globalQueue(int band) {
    // Never destroyed: blocks may still run on them while the process exits.
    static const auto* queues = new std::array<dispatch_queue_t, WorkerPool::kBands>{
        std::make_shared<GlobalDispatchQueue>(0, "global.high"),
        std::make_shared<GlobalDispatchQueue>(1, "global.default"),
        std::make_shared<GlobalDispatchQueue>(2, "global.low"),
        std::make_shared<GlobalDispatchQueue>(3, "global.background"),
    };
    return (*queues)[static_cast<size_t>(band)];
}

}  // namespace

// ---- DispatchQueue ---------------------------------------------------------------------------------

DispatchQueue::Frame::Frame(DispatchQueue* queue) : queue_(queue), outer_(static_cast<Frame*>(tlCurrentFrame)) {
    // Frames are linked through outer_ and must be destroyed in reverse order of creation on the
    // same thread, as scoped locals are.
    tlCurrentFrame = this;
    tlCurrentQueue = queue;
}

DispatchQueue::Frame::~Frame() {
    tlCurrentFrame = outer_;
    tlCurrentQueue = outer_ ? outer_->queue_ : nullptr;
}

DispatchQueue* DispatchQueue::currentRaw() { return tlCurrentQueue; }

bool DispatchQueue::isCurrent() const {
    // The whole stack is searched, not just the top. When serial queue A targets serial queue B, a
    // block of A runs inside a drain of B, and both count as current.
    for (auto* frame = static_cast<const Frame*>(tlCurrentFrame); frame; frame = frame->outer_) {
        if (frame->queue_ == this) return true;
    }
    // The main thread outside any block also counts as being on the main queue, though no frame
    // says so.
    return kind_ == Kind::main && tlCurrentFrame == nullptr && isMainThread();
}

bool DispatchQueue::isMainThread() {
    static const pid_t pid = getpid();
    // On Linux the main thread's id equals the process id. The answer is kept per thread, so the
    // system call is made once for each.
    thread_local const bool isMain = static_cast<pid_t>(syscall(SYS_gettid)) == pid;
    return isMain;
}

void DispatchQueue::setTarget(dispatch_queue_t target) {
    std::lock_guard lock(attributesMutex_);
    target_ = std::move(target);
}

dispatch_queue_t DispatchQueue::target() const {
    std::lock_guard lock(attributesMutex_);
    return target_;
}

dispatch_queue_t DispatchQueue::targetOrDefault() const {
    auto target = this->target();
    return target ? target : globalQueue(1);
}

void DispatchQueue::setSpecific(const void* key, void* context) {
    std::lock_guard lock(attributesMutex_);
    // A null context removes the key, so a null answer from specific means that nothing is set.
    if (context) {
        specifics_[key] = context;
    } else {
        specifics_.erase(key);
    }
}

void* DispatchQueue::specific(const void* key) const {
    std::lock_guard lock(attributesMutex_);
    auto found = specifics_.find(key);
    return found == specifics_.end() ? nullptr : found->second;
}

// ---- MainDispatchQueue -----------------------------------------------------------------------------

const std::shared_ptr<MainDispatchQueue>& MainDispatchQueue::shared() {
    // The pointer is deliberately never freed, so the queue stays usable while the process exits.
    static const auto* queue = new std::shared_ptr<MainDispatchQueue>(std::make_shared<MainDispatchQueue>());
    return *queue;
}

void MainDispatchQueue::async(dispatch_block_t block) {
    std::function<void()> wakeUp;
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
        // The callback is copied under the lock but called outside it, so it may use this queue
        // without locking mutex_ twice.
        wakeUp = wakeUp_;
    }
    if (wakeUp) wakeUp();
}

void MainDispatchQueue::sync(const dispatch_block_t& block) {
    if (isMainThread()) {  // would deadlock on the platform; see Dispatch.h
        Frame frame(this);
        block();
        return;
    }
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    // Shared ownership matters: the waiter may see done and return before the main thread reaches
    // notify_one, which would then touch a destroyed condition variable. The block itself can be
    // captured by reference because the caller stays here until it has run.
    auto done = std::make_shared<Done>();
    async([&block, done] {
        block();
        {
            std::lock_guard lock(done->mutex);
            done->done = true;
        }
        // Outside the lock, so the waiting thread does not wake only to wait for it.
        done->cv.notify_one();
    });
    WorkerPool::BlockingScope blocking;
    std::unique_lock lock(done->mutex);
    done->cv.wait(lock, [&] { return done->done; });
}

void MainDispatchQueue::setWakeUp(std::function<void()> wakeUp) {
    std::function<void()> current;
    {
        std::lock_guard lock(mutex_);
        wakeUp_ = std::move(wakeUp);
        // Blocks queued before a callback was installed woke nobody, so the new callback is called
        // for them now.
        if (!blocks_.empty()) current = wakeUp_;
    }
    if (current) current();
}

size_t MainDispatchQueue::drain(size_t limit) {
    Frame frame(this);
    size_t ran = 0;
    // Blocks added while draining are run too, up to the limit, so a block that keeps queuing
    // itself cannot hold the caller for ever.
    while (ran < limit) {
        dispatch_block_t block;
        {
            std::lock_guard lock(mutex_);
            if (blocks_.empty()) break;
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        // The block is already off the list and the mutex is free, so it may queue more work or
        // drain again.
        block();
        ++ran;
    }
    return ran;
}

size_t MainDispatchQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return blocks_.size();
}

// ---- Free functions --------------------------------------------------------------------------------

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) {
    if (when == DISPATCH_TIME_FOREVER) return DISPATCH_TIME_FOREVER;
    uint64_t base = when == DISPATCH_TIME_NOW ? TimerScheduler::nowNanos() : when;
    if (delta < 0) {
        // Negating the smallest int64_t directly would overflow, so one is added before and after:
        // for -5, -(-5 + 1) + 1 is 5.
        uint64_t back = static_cast<uint64_t>(-(delta + 1)) + 1;
        // A time before the clock's start becomes 1, because 0 would read as DISPATCH_TIME_NOW.
        return back >= base ? 1 : base - back;
    }
    uint64_t forward = static_cast<uint64_t>(delta);
    // The cap lies one below DISPATCH_TIME_FOREVER, so a very late deadline is not mistaken for no
    // deadline.
    return forward >= DISPATCH_TIME_FOREVER - base ? DISPATCH_TIME_FOREVER - 1 : base + forward;
}

dispatch_time_t dispatch_walltime(const struct timespec* when, int64_t delta) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    auto nanos = [](const timespec& t) {
        return static_cast<int64_t>(t.tv_sec) * static_cast<int64_t>(NSEC_PER_SEC) + t.tv_nsec;
    };
    // Only the distance from the present wall-clock time is kept: a time 10 seconds ahead with a
    // delta of -2 seconds gives an offset of 8 seconds on the monotonic clock.
    int64_t offset = (when ? nanos(*when) - nanos(now) : 0) + delta;
    return dispatch_time(DISPATCH_TIME_NOW, offset);
}

dispatch_queue_t dispatch_get_main_queue() { return MainDispatchQueue::shared(); }

dispatch_queue_t dispatch_get_global_queue(long priority, unsigned long /*flags*/) {
    return globalQueue(bandForPriority(priority));
}

dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr) {
    std::string name = label ? label : "";
    if (attr == DISPATCH_QUEUE_CONCURRENT) return std::make_shared<ConcurrentDispatchQueue>(std::move(name));
    return std::make_shared<SerialDispatchQueue>(std::move(name));
}

const char* dispatch_queue_get_label(const dispatch_queue_t& queue) {
    if (queue) return queue->label().c_str();
    auto current = dispatch_get_current_queue();
    return current ? current->label().c_str() : "";
}

void dispatch_set_target_queue(const dispatch_queue_t& queue, dispatch_queue_t target) {
    if (!queue || queue->kind() == DispatchQueue::Kind::main || queue->kind() == DispatchQueue::Kind::global) return;
    // A queue that targeted itself would put its drain job in its own list, where it would wait
    // for itself.
    if (target.get() == queue.get()) return;
    queue->setTarget(std::move(target));
}

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block) {
    if (queue && block) queue->async(std::move(block));
}

void dispatch_sync(const dispatch_queue_t& queue, const dispatch_block_t& block) {
    if (queue && block) queue->sync(block);
}

void dispatch_after(dispatch_time_t when, const dispatch_queue_t& queue, dispatch_block_t block) {
    // A deadline of DISPATCH_TIME_FOREVER never comes, so the block is dropped rather than
    // scheduled.
    if (!queue || !block || when == DISPATCH_TIME_FOREVER) return;
    uint64_t deadline = when == DISPATCH_TIME_NOW ? TimerScheduler::nowNanos() : when;
    TimerScheduler::shared().schedule(deadline, [queue, block = std::move(block)]() mutable {
        queue->async(std::move(block));
    });
}

void dispatch_apply(size_t iterations, const dispatch_queue_t& queue, const std::function<void(size_t)>& block) {
    if (!queue || iterations == 0) return;
    if (queue->kind() == DispatchQueue::Kind::serial || queue->kind() == DispatchQueue::Kind::main ||
        iterations == 1) {
        // These queues run one block at a time, so helpers would gain nothing; the indices run in
        // order, each as its own dispatch_sync.
        for (size_t i = 0; i < iterations; ++i) dispatch_sync(queue, [&] { block(i); });
        return;
    }
    // Workers and the caller take indices from one counter until all are handed out.
    struct Shared {
        std::atomic<size_t> next{0};
        std::atomic<size_t> done{0};
        std::mutex mutex;
        std::condition_variable finished;
    };
    auto state = std::make_shared<Shared>();
    // A helper may start after dispatch_apply has returned. It then finds next past the end and
    // leaves without touching block, whose reference is no longer valid; the counters it does read
    // are kept alive by state.
    auto work = [state, iterations, &block] {
        size_t ran = 0;
        for (size_t i = state->next++; i < iterations; i = state->next++) {
            block(i);
            ++ran;
        }
        // Only the thread whose share completes the total notifies. Taking the mutex first keeps
        // the signal from falling between the waiter's check and its sleep.
        if (ran && state->done.fetch_add(ran) + ran == iterations) {
            std::lock_guard lock(state->mutex);
            state->finished.notify_all();
        }
    };
    // The caller works too, so one helper fewer than the iterations is enough: 4 iterations on 8
    // usable CPUs queue 3 helpers.
    size_t helpers = std::min<size_t>(iterations - 1, usableCPUCount());
    for (size_t i = 0; i < helpers; ++i) queue->async(work);
    // Because the caller takes indices itself, the work gets done even if no helper ever starts.
    work();
    WorkerPool::BlockingScope blocking;
    std::unique_lock lock(state->mutex);
    state->finished.wait(lock, [&] { return state->done.load() == iterations; });
}

dispatch_queue_t dispatch_get_current_queue() {
    if (auto* current = DispatchQueue::currentRaw()) return current->shared_from_this();
    if (DispatchQueue::isMainThread()) return MainDispatchQueue::shared();
    return nullptr;
}

void dispatch_queue_set_specific(const dispatch_queue_t& queue, const void* key, void* context) {
    if (queue && key) queue->setSpecific(key, context);
}

void* dispatch_queue_get_specific(const dispatch_queue_t& queue, const void* key) {
    return queue && key ? queue->specific(key) : nullptr;
}

void* dispatch_get_specific(const void* key) {
    if (!key) return nullptr;
    // The innermost queue with a value wins, so a queue can override its target. The walk follows
    // only targets that were set, not the default that targetOrDefault supplies.
    for (auto queue = dispatch_get_current_queue(); queue; queue = queue->target()) {
        if (void* value = queue->specific(key)) return value;
    }
    return nullptr;
}

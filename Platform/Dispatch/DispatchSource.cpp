// Timer and vnode sources.
#include <cerrno>
#include <mutex>

#include "Dispatch/Dispatch.h"
#include "Dispatch/TimerScheduler.h"
#include "Dispatch/VnodeMonitor.h"

namespace {
// Set by runHandler() for the length of one handler call and otherwise 0, so the data can be read
// only on the thread that runs the handler.
thread_local unsigned long tlSourceData = 0;
}

// One class serves both kinds of source. fire() counts timer ticks in pendingData_ on the
// scheduler's thread, signal() ORs event bits into it on the monitor's thread, and runHandler()
// takes the value on queue_ and hands it to the handler. handlerQueued_ keeps at most one such
// call waiting, so bursts merge: three ticks before the handler gets its turn make one call with
// data 3. mutex_ guards the changing state and is released before a handler is called or queued.
class DispatchSource : public std::enable_shared_from_this<DispatchSource> {
public:
    DispatchSource(dispatch_queue_t queue, uintptr_t handle, unsigned long mask)
        : queue_(std::move(queue)), handle_(handle), mask_(mask) {}

    uintptr_t handle() const { return handle_; }
    unsigned long mask() const { return mask_; }

    // Vnode sources: registers with the monitor; false (errno set) when the node cannot be watched.
    bool watchNode() {
        // The monitor holds the source while it is registered, as the system keeps a live source.
        uint64_t id = VnodeMonitor::shared().add(int(handle_), mask_, [self = shared_from_this()](unsigned long events) {
            self->signal(events);
        });
        std::lock_guard lock(mutex_);
        registration_ = id;
        return id != 0;
    }

    void setTimer(dispatch_time_t start, uint64_t interval) {
        std::lock_guard lock(mutex_);
        // armLocked() does nothing while armedId_ is set, so without this the old deadline would
        // stay in force.
        disarmLocked();
        // DISPATCH_TIME_NOW becomes a real clock reading because fire() adds intervals to next_.
        next_ = start == DISPATCH_TIME_NOW ? TimerScheduler::nowNanos() : start;
        // An interval of 0 means a single shot; an endless interval comes to the same.
        interval_ = interval == DISPATCH_TIME_FOREVER ? 0 : interval;
        timerSet_ = start != DISPATCH_TIME_FOREVER;
        // Has no effect while the source is suspended; resume() then arms the stored next_.
        armLocked();
    }

    void setEventHandler(dispatch_block_t handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    void setCancelHandler(dispatch_block_t handler) {
        std::lock_guard lock(mutex_);
        cancelHandler_ = std::move(handler);
    }

    void resume() {
        bool enqueue = false;
        {
            std::lock_guard lock(mutex_);
            // A resume without a matching suspend is ignored, so the count cannot go below zero.
            if (suspendCount_ == 0) return;
            if (--suspendCount_ == 0) {
                armLocked();
                // Events kept back during the suspension get their handler call now, unless one is
                // already waiting.
                if (pendingData_ != 0 && !handlerQueued_ && !cancelled_) enqueue = handlerQueued_ = true;
            }
        }
        if (enqueue) enqueueHandler();
    }

    void suspend() {
        std::lock_guard lock(mutex_);
        // Only the first of nested suspensions disarms. timerSet_ and next_ stay as they are, so
        // the last resume() can arm the same schedule again.
        if (suspendCount_++ == 0) disarmLocked();
    }

    // Final: a second call returns at the flag, so the cancel handler is queued at most once. It
    // is queued even while the source is suspended.
    void cancel() {
        dispatch_block_t cancelHandler;
        uint64_t registration;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_) return;
            cancelled_ = true;
            disarmLocked();
            cancelHandler = std::move(cancelHandler_);
            handler_ = nullptr;  // drops what the handler holds, as the platform does
            registration = std::exchange(registration_, 0);
        }
        // Before the cancel handler is queued: it may close the descriptor the monitor reads.
        if (registration != 0) VnodeMonitor::shared().remove(registration);
        // Queued behind any handler call already waiting, so it comes last on a serial queue.
        if (cancelHandler) dispatch_async(queue_, std::move(cancelHandler));
    }

    bool isCancelled() {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

private:
    void armLocked() {
        // An armedId_ still set means a tick is already scheduled; a second entry would count it
        // twice.
        if (!timerSet_ || cancelled_ || suspendCount_ > 0 || armedId_ != 0) return;
        // The scheduler holds the source while it is armed: a running timer keeps itself alive.
        armedId_ = TimerScheduler::shared().schedule(next_, [self = shared_from_this()] { self->fire(); });
    }

    // Takes the scheduler's lock while holding this source's. The opposite order does not arise,
    // because the scheduler releases its lock before it runs actions. An action it has already
    // taken out still reaches fire(), which is why fire() checks cancelled_ and suspendCount_
    // itself.
    void disarmLocked() {
        if (armedId_ != 0) TimerScheduler::shared().cancel(armedId_);
        armedId_ = 0;
    }

    // A vnode event: merged into the data until the handler runs.
    void signal(unsigned long events) {
        bool enqueue = false;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_) return;
            // Bits go on collecting during a suspension; only the queueing waits for resume().
            pendingData_ |= events;
            if (suspendCount_ == 0 && !handlerQueued_) enqueue = handlerQueued_ = true;
        }
        if (enqueue) enqueueHandler();
    }

    void enqueueHandler() { dispatch_async(queue_, [self = shared_from_this()] { self->runHandler(); }); }

    void fire() {
        bool enqueue = false;
        {
            std::lock_guard lock(mutex_);
            armedId_ = 0;
            // next_ and timerSet_ are left alone, so resume() arms this same deadline again, and
            // if it has passed it fires at once.
            if (cancelled_ || suspendCount_ > 0) return;
            ++pendingData_;
            if (interval_ > 0) {
                // Missed firings are skipped: the next one is the first future tick of the schedule.
                uint64_t now = TimerScheduler::nowNanos();
                next_ += interval_;
                // With next_ 100, interval 10 and now 137, the line above gives 110 and this adds
                // (27 / 10 + 1) * 10 = 30, making 140. At now 140 it gives 150, so the result is
                // strictly in the future.
                if (next_ <= now) next_ += ((now - next_) / interval_ + 1) * interval_;
                armLocked();
            } else {
                // Otherwise a later resume() would arm the spent deadline again.
                timerSet_ = false;
            }
            if (!handlerQueued_) enqueue = handlerQueued_ = true;
        }
        if (enqueue) enqueueHandler();
    }

    void runHandler() {
        dispatch_block_t handler;
        unsigned long data;
        {
            std::lock_guard lock(mutex_);
            // Cleared before the handler runs, and on the early returns too, so that later events
            // or resume() can queue another call.
            handlerQueued_ = false;
            if (cancelled_ || !handler_) return;
            if (suspendCount_ > 0 && registration_ != 0) return;  // vnode events wait for the resume
            // A copy, so the handler may cancel the source or replace its own handler without
            // destroying the function being run.
            handler = handler_;
            data = static_cast<unsigned long>(pendingData_);
            pendingData_ = 0;
        }
        // Saved because a handler can run inside another one on the same thread; the outer one
        // must find its own data again afterwards.
        unsigned long outer = tlSourceData;
        tlSourceData = data;
        handler();
        tlSourceData = outer;
    }

    const dispatch_queue_t queue_;
    const uintptr_t handle_;
    const unsigned long mask_;
    uint64_t registration_ = 0;
    std::mutex mutex_;
    dispatch_block_t handler_;
    dispatch_block_t cancelHandler_;
    uint64_t next_ = 0;
    uint64_t interval_ = 0;
    uint64_t armedId_ = 0;
    uint64_t pendingData_ = 0;
    // Sources start suspended: no timer is armed and no handler queued before the first
    // dispatch_resume().
    int suspendCount_ = 1;
    bool timerSet_ = false;
    bool cancelled_ = false;
    bool handlerQueued_ = false;
};

dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t handle, unsigned long mask,
                                         dispatch_queue_t queue) {
    if (type != DISPATCH_SOURCE_TYPE_TIMER && type != DISPATCH_SOURCE_TYPE_VNODE) return nullptr;
    auto source = std::make_shared<DispatchSource>(
        queue ? std::move(queue) : dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), handle, mask);
    // Has to follow make_shared, since watchNode() calls shared_from_this(). On failure the source
    // is dropped and errno holds the reason.
    if (type == DISPATCH_SOURCE_TYPE_VNODE && !source->watchNode()) return nullptr;
    return source;
}

uintptr_t dispatch_source_get_handle(const dispatch_source_t& source) { return source ? source->handle() : 0; }

unsigned long dispatch_source_get_mask(const dispatch_source_t& source) { return source ? source->mask() : 0; }

void dispatch_source_set_timer(const dispatch_source_t& source, dispatch_time_t start, uint64_t interval,
                               uint64_t /*leeway*/) {
    if (source) source->setTimer(start, interval);
}

void dispatch_source_set_event_handler(const dispatch_source_t& source, dispatch_block_t handler) {
    if (source) source->setEventHandler(std::move(handler));
}

void dispatch_source_set_cancel_handler(const dispatch_source_t& source, dispatch_block_t handler) {
    if (source) source->setCancelHandler(std::move(handler));
}

void dispatch_source_cancel(const dispatch_source_t& source) {
    if (source) source->cancel();
}

long dispatch_source_testcancel(const dispatch_source_t& source) { return source && source->isCancelled() ? 1 : 0; }

// The argument is ignored: the answer is the data of whichever handler the calling thread is
// running, or 0 outside one.
unsigned long dispatch_source_get_data(const dispatch_source_t& /*source*/) { return tlSourceData; }

void dispatch_resume(const dispatch_source_t& source) {
    if (source) source->resume();
}

void dispatch_suspend(const dispatch_source_t& source) {
    if (source) source->suspend();
}

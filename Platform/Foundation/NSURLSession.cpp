/*
 * Runs URL loads on background threads and hands each result to its completion handler. A resumed
 * task goes through enqueue() to a worker, which loads it and calls finish(); that records the
 * outcome and passes the handler to deliver(), which picks the delegate queue, the delivery thread
 * or a serial dispatch queue. Cancelling calls finish() too, and the first call wins, so a handler
 * is delivered at most once. Tasks hold their session, so it lives at least as long as they do,
 * while the session's threads hold only the engine.
 */
#include "Foundation/NSURLSession.h"

#include "Dispatch/Dispatch.h"
#include "Foundation/NSOperationQueue.h"
#include "System/ProcessShutdown.h"
#include "System/ThreadStart.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

namespace {

// One counter serves both the running loads and the queued completions, which is what lets the two
// overlap during the handover.
ProcessShutdown::Counter& loadsInFlight() {
    static ProcessShutdown::Counter& loads = ProcessShutdown::counter(ProcessShutdown::Stage::Loads, "network loads");
    return loads;
}

}  // namespace

// The session's threads: transfer workers started on demand up to the configured count, and one
// delivery thread for completion handlers. The threads share ownership of the engine, so a session
// released on one of its own threads (from a completion handler, say) can let that thread run out.
struct NSURLSession::Engine {
    explicit Engine(size_t maximumWorkers) : maximumWorkers(maximumWorkers) {}

    // Guards the fields down to `invalidated`. It and deliveryMutex are taken one after the other,
    // never nested; keep it so, or two threads could block each other.
    std::mutex mutex;
    std::condition_variable workAvailable;
    std::deque<std::shared_ptr<NSURLSessionTask>> pending;
    // Weak, so that the list invalidateAndCancel() works from doesn't keep tasks alive after their
    // callers drop them.
    std::vector<std::weak_ptr<NSURLSessionTask>> active;  // resumed and not yet finished
    std::vector<std::thread> workers;
    size_t maximumWorkers;
    // Workers waiting in work(); enqueue() starts another thread only when this is 0.
    size_t idleWorkers = 0;
    // Ends the workers once the queue is empty, whereas `invalidated` only turns new tasks away.
    bool stopping = false;
    bool invalidated = false;

    // Guards the delivery fields below, so queuing a completion doesn't hold up the workers'
    // queue.
    std::mutex deliveryMutex;
    std::condition_variable deliveryAvailable;
    std::deque<std::function<void()>> deliveries;
    std::thread deliveryThread;
    bool deliveryStopping = false;
    dispatch_queue_t standInDelivery;  // where completions go when no delivery thread could be started
    std::shared_ptr<NSOperationQueue> delegateQueue;

    // The reference is to the copy of the pointer held by the thread's own closure, so the engine
    // outlives the session if need be.
    static void work(const std::shared_ptr<Engine>& engine) {
        pthread_setname_np(pthread_self(), "NSURLSession");
        while (true) {
            std::shared_ptr<NSURLSessionTask> task;
            {
                std::unique_lock lock(engine->mutex);
                ++engine->idleWorkers;
                engine->workAvailable.wait(lock, [&] { return engine->stopping || !engine->pending.empty(); });
                --engine->idleWorkers;
                // Tested on the queue and not on `stopping`, so tasks still pending are taken
                // before the worker leaves.
                if (engine->pending.empty()) return;  // stopping
                task = std::move(engine->pending.front());
                engine->pending.pop_front();
            }
            // cancel() doesn't take a task out of `pending`; a task finished that way is dropped
            // here without a load.
            if (task->finished_.load()) continue;  // cancelled while it waited
            // Counted with the loads until the completion is queued (which counts it from then on),
            // so that the process's shutdown sees no gap between the load and its completion.
            const ProcessShutdown::Counter::Scope inFlight(loadsInFlight());
            // Runs without the lock, so other workers can take tasks meanwhile. The load gets the
            // address of the flag that cancel() sets from another thread.
            NSURLLoadResult result = NSURLConnection::load(*task->currentRequest(), &task->cancelled_);
            if (task->cancelled_.load()) continue;  // cancel() has reported it already
            task->finish(std::move(result));
        }
    }

    static void deliverLoop(const std::shared_ptr<Engine>& engine) {
        pthread_setname_np(pthread_self(), "NSURLSession delivery");
        while (true) {
            std::function<void()> block;
            {
                std::unique_lock lock(engine->deliveryMutex);
                engine->deliveryAvailable.wait(lock,
                                               [&] { return engine->deliveryStopping || !engine->deliveries.empty(); });
                // As with the workers, completions already queued run before the thread ends.
                if (engine->deliveries.empty()) return;
                block = std::move(engine->deliveries.front());
                engine->deliveries.pop_front();
            }
            // Called with the mutex released, so a handler may start or cancel tasks whose
            // completions are queued in turn.
            block();
        }
    }

    // A thread can't join itself. The last reference to a session may go away on one of its own
    // threads, which is then detached and finds the stop flag when it returns to its loop.
    static void joinOrLetGo(std::thread& thread) {
        if (!thread.joinable()) return;
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }

    // Workers are stopped before the delivery thread, because a worker that is finishing a load
    // may still queue a completion.
    static void stop(const std::shared_ptr<Engine>& engine) {
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(engine->mutex);
            engine->stopping = true;
            engine->invalidated = true;
            // The threads are moved out so that they are joined without the lock, which they need
            // in order to wake and leave.
            workers.swap(engine->workers);
        }
        engine->workAvailable.notify_all();
        for (auto& worker : workers) joinOrLetGo(worker);
        std::thread delivery;
        {
            std::lock_guard lock(engine->deliveryMutex);
            engine->deliveryStopping = true;
            delivery.swap(engine->deliveryThread);
        }
        engine->deliveryAvailable.notify_all();
        joinOrLetGo(delivery);
    }
};

// --- tasks -------------------------------------------------------------------------------------

NSURLSessionTask::NSURLSessionTask(std::shared_ptr<NSURLSession> session, uint64_t identifier,
                                   std::shared_ptr<const NSURLRequest> request, NSURLSessionDataCompletionHandler handler)
    : session_(std::move(session)), identifier_(identifier), request_(std::move(request)), handler_(std::move(handler)) {}

// Returns a copy made under the lock, since finish() may be writing on another thread.
std::shared_ptr<NSURLResponse> NSURLSessionTask::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

std::optional<NSError> NSURLSessionTask::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

// Only the change from Suspended to Running enqueues the task, so a second resume(), or one after
// a cancel(), does nothing.
void NSURLSessionTask::resume() {
    auto expected = NSURLSessionTaskState::Suspended;
    if (!state_.compare_exchange_strong(expected, NSURLSessionTaskState::Running)) return;
    session_->enqueue(std::static_pointer_cast<NSURLSessionTask>(shared_from_this()));
}

// Works for a task that was never resumed as well: its handler still gets the cancelled error. The
// flag is set before finish(), so a worker whose load then returns sees it and drops its result.
void NSURLSessionTask::cancel() {
    if (finished_.load()) return;
    cancelled_ = true;
    state_ = NSURLSessionTaskState::Canceling;
    const auto& url = request_ ? request_->URL() : nullptr;
    finish({std::nullopt, nullptr, NSURLConnection::errorWithCode(NSURLErrorCancelled, url.get())});
}

void NSURLSessionTask::finish(NSURLLoadResult result) {
    // The exchange lets one caller through when a worker and cancel() arrive together; the other
    // leaves without touching the outcome.
    if (finished_.exchange(true)) return;
    {
        std::lock_guard lock(mutex_);
        // Copied and not moved, because the handler receives the same result below.
        response_ = result.response;
        error_ = result.error;
    }
    // Set after the response and error are stored, so whoever sees Completed can read both.
    state_ = NSURLSessionTaskState::Completed;
    if (!handler_) return;
    // Keeps the task, and through it the session, alive until the handler has run.
    auto self = std::static_pointer_cast<NSURLSessionTask>(shared_from_this());
    session_->deliver([self, result = std::move(result)]() mutable {
        // Moved out of the task so that what the handler captured is released after the call, even
        // if that includes the task itself.
        auto handler = std::move(self->handler_);
        handler(std::move(result.data), std::move(result.response), std::move(result.error));
    });
}

// --- the session ---------------------------------------------------------------------------------

NSURLSession::NSURLSession(std::shared_ptr<NSURLSessionConfiguration> configuration)
    : configuration_(configuration ? std::move(configuration) : NSURLSessionConfiguration::defaultSessionConfiguration()),
      engine_(std::make_shared<Engine>(static_cast<size_t>(std::max(1, configuration_->HTTPMaximumConnectionsPerHost())))) {}

NSURLSession::~NSURLSession() { Engine::stop(engine_); }

std::shared_ptr<NSURLSession> NSURLSession::sharedSession() {
    // Never destroyed: its threads may still be finishing work while the process exits.
    static auto* shared = new std::shared_ptr<NSURLSession>(std::make_shared<NSURLSession>(nullptr));
    return *shared;
}

std::shared_ptr<NSURLSession> NSURLSession::sessionWithConfiguration(
    std::shared_ptr<NSURLSessionConfiguration> configuration) {
    return std::make_shared<NSURLSession>(std::move(configuration));
}

// The time-out counts as unset when it equals 60. With 15 in the configuration, a request at 60
// gets 15 and one at 20 keeps 20. The session must be owned by a shared_ptr, and the load begins
// only with resume().
std::shared_ptr<NSURLSessionDataTask> NSURLSession::dataTaskWithRequest_completionHandler(
    std::shared_ptr<const NSURLRequest> request, NSURLSessionDataCompletionHandler handler) {
    // The configuration fills in what the request leaves at its defaults.
    bool defaultTimeout = request && request->timeoutInterval() == NSURLRequest::defaultTimeoutInterval &&
                          configuration_->timeoutIntervalForRequest() != NSURLRequest::defaultTimeoutInterval;
    if (request && (defaultTimeout || !configuration_->HTTPAdditionalHeaders().empty())) {
        // The changes go to a copy, so the caller's request stays as it was. A header the request
        // already has wins over the configuration's.
        auto adjusted = request->mutableCopy();
        if (defaultTimeout) adjusted->setTimeoutInterval(configuration_->timeoutIntervalForRequest());
        for (const auto& [name, value] : configuration_->HTTPAdditionalHeaders())
            if (!adjusted->valueForHTTPHeaderField(name)) adjusted->setValue_forHTTPHeaderField(value, name);
        request = std::move(adjusted);
    }
    // A null request becomes one with a null URL, so the task always has a request to load.
    if (!request) request = std::make_shared<NSURLRequest>(nullptr);
    auto self = std::static_pointer_cast<NSURLSession>(shared_from_this());
    return std::make_shared<NSURLSessionDataTask>(self, nextIdentifier_++, std::move(request), std::move(handler));
}

std::shared_ptr<NSURLSessionDataTask> NSURLSession::dataTaskWithURL_completionHandler(
    std::shared_ptr<const NSURL> url, NSURLSessionDataCompletionHandler handler) {
    return dataTaskWithRequest_completionHandler(std::make_shared<NSURLRequest>(std::move(url)), std::move(handler));
}

void NSURLSession::enqueue(std::shared_ptr<NSURLSessionTask> task) {
    int startError = 0;
    {
        std::lock_guard lock(engine_->mutex);
        if (!engine_->invalidated) {
            // Clears out tasks that are gone, which keeps the list from growing with each load
            // over the session's life.
            std::erase_if(engine_->active, [](const auto& weak) { return weak.expired(); });
            engine_->active.push_back(task);
            engine_->pending.push_back(task);
            // With a maximum of 4 and two busy workers, a third is started; with one idle, the
            // task is left to it.
            if (engine_->idleWorkers == 0 && engine_->workers.size() < engine_->maximumWorkers) {
                std::thread worker;
                startError = ThreadStart::joinable("NSURLSession", worker, [engine = engine_] { Engine::work(engine); });
                if (startError == 0) engine_->workers.push_back(std::move(worker));
            }
            engine_->workAvailable.notify_one();
            // A worker the system would not start leaves the task to the workers there are; with
            // none, it fails as a load that could not be made.
            if (startError == 0 || !engine_->workers.empty()) return;
            // No thread is there to take the task, and it is failed below, so a worker started by
            // a later call mustn't find it queued.
            std::erase(engine_->pending, task);
        }
    }
    // The lock is released by now, so the outcome is reported without holding up the workers.
    // Getting here without a start error means the session was invalidated.
    if (startError == 0) {
        task->cancel();  // a session that was invalidated starts nothing
        return;
    }
    const auto url = task->currentRequest() ? task->currentRequest()->URL() : nullptr;
    task->finish({std::nullopt, nullptr,
                  NSURLConnection::errorWithCode(NSURLErrorUnknown, url.get(), ThreadStart::failureMessage(startError))});
}

// Applies to completions delivered from now on; those already queued stay where they are.
void NSURLSession::setDelegateQueue(std::shared_ptr<NSOperationQueue> queue) {
    std::lock_guard lock(engine_->deliveryMutex);
    engine_->delegateQueue = std::move(queue);
}

// The delegate queue comes first if one is set. Otherwise the first completion starts the delivery
// thread, and later ones find it joinable and reuse it.
void NSURLSession::deliver(std::function<void()> block) {
    // A completion handler decodes and stores what came: the process's shutdown waits for it too.
    block = [inFlight = loadsInFlight().token(), block = std::move(block)] { block(); };
    std::unique_lock lock(engine_->deliveryMutex);
    if (engine_->delegateQueue) {
        // Copied so that the mutex can be released before the other queue's code is called.
        auto queue = engine_->delegateQueue;
        lock.unlock();
        queue->addOperationWithBlock(std::move(block));
        return;
    }
    if (!engine_->deliveryThread.joinable() && !engine_->deliveryStopping && !engine_->standInDelivery &&
        ThreadStart::joinable("NSURLSession delivery", engine_->deliveryThread,
                              [engine = engine_] { Engine::deliverLoop(engine); }) != 0) {
        // No thread for the completions (a thread limit): from now on they run one at a time, in
        // order, on a serial queue of the worker pool instead, never on the thread that finished the load.
        engine_->standInDelivery = dispatch_queue_create("NSURLSession delivery", DISPATCH_QUEUE_SERIAL);
    }
    if (engine_->standInDelivery) {
        auto queue = engine_->standInDelivery;
        lock.unlock();
        dispatch_async(queue, std::move(block));
        return;
    }
    engine_->deliveries.push_back(std::move(block));
    engine_->deliveryAvailable.notify_one();
}

// Sets only the flag: tasks already resumed run to their end, and one resumed later is cancelled
// by enqueue(). The threads stay until the session is destroyed.
void NSURLSession::finishTasksAndInvalidate() {
    std::lock_guard lock(engine_->mutex);
    engine_->invalidated = true;
}

// Gathers strong references under the lock and cancels after releasing it, since cancel() goes on
// to deliver completions. Tasks that have finished in the meantime ignore the call.
void NSURLSession::invalidateAndCancel() {
    std::vector<std::shared_ptr<NSURLSessionTask>> tasks;
    {
        std::lock_guard lock(engine_->mutex);
        engine_->invalidated = true;
        for (auto& weak : engine_->active)
            if (auto task = weak.lock()) tasks.push_back(std::move(task));
        engine_->active.clear();
    }
    for (auto& task : tasks) task->cancel();
}

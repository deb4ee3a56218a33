/*
 * Checks how operations move through queues: order, concurrency limits, dependencies,
 * cancellation, suspension and the thread they run on. Blocks report through atomics, a mutex or a
 * wait that ends before the result is read, because most of them run on other threads. Semaphores
 * hold chosen blocks in place, so the states under test do not depend on lucky timing. The last
 * test calls start() directly and needs no queue, since the work is then done when the call
 * returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSOperationQueue.h"
#include "Foundation/NSThread.h"
#include "Support/RunLoopTestSupport.h"

namespace {

TEST(NSOperationQueue, SerialQueueRunsOperationsInOrderOneAtATime) {
    auto queue = std::make_shared<NSOperationQueue>();
    queue->setName("serial");
    // The limit must be in place before the first block is added. The blocks append to order
    // without a lock, which relies on no two of them running at once.
    queue->setMaxConcurrentOperationCount(1);
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> completions{0};
    for (int i = 0; i < 50; ++i) {
        auto op = queue->addOperationWithBlock([&, i] {
            // fetch_add returns the count before the increment, so anything but 0 means another
            // block is still between the two counter updates.
            if (inside.fetch_add(1) != 0) overlapped = true;
            order.push_back(i);
            inside.fetch_sub(1);
        });
    }
    auto last = NSBlockOperation::blockOperationWithBlock([] {});
    last->setCompletionBlock([&] { ++completions; });
    queue->addOperation(last);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue->operationCount(), 0u);
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[size_t(i)], i);
    EXPECT_TRUE(last->isFinished());
    // The wait has to cover the completion block too, otherwise this count could still be 0.
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(queue->name(), "serial");
}

TEST(NSOperationQueue, ConcurrencyLimitIsHonoured) {
    auto queue = std::make_shared<NSOperationQueue>();
    queue->setMaxConcurrentOperationCount(2);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    auto gate = dispatch_semaphore_create(0);
    for (int i = 0; i < 6; ++i) {
        queue->addOperationWithBlock([&] {
            int now = ++inside;
            int seen = most;
            // Raises most to now unless it is already as high. A failed exchange reloads seen, so
            // the loop ends as soon as another block has stored an equal or larger value.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {}
            dispatch_semaphore_wait(gate, DISPATCH_TIME_FOREVER);
            --inside;
        });
    }
    // One signal is given for each of the six blocks. The semaphore counts them, so a signal sent
    // before its block waits is not lost.
    for (int i = 0; i < 6; ++i) dispatch_semaphore_signal(gate);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_LE(most, 2);
    // How many blocks overlap depends on scheduling, so 1 is as valid as 2; the lower bound just
    // proves that the blocks ran.
    EXPECT_GE(most, 1);
}

TEST(NSOperationQueue, DependenciesOrderOperationsAcrossQueues) {
    auto first = std::make_shared<NSOperationQueue>();
    auto second = std::make_shared<NSOperationQueue>();
    std::mutex mutex;
    std::vector<std::string> order;
    auto log = [&](const char* what) {
        std::lock_guard lock(mutex);
        order.push_back(what);
    };
    auto gate = dispatch_semaphore_create(0);
    auto a = NSBlockOperation::blockOperationWithBlock([&] {
        dispatch_semaphore_wait(gate, DISPATCH_TIME_FOREVER);
        log("a");
    });
    auto b = NSBlockOperation::blockOperationWithBlock([&] { log("b"); });
    auto c = NSBlockOperation::blockOperationWithBlock([&] { log("c"); });
    // Dependencies are set before the operations are queued, since a queue may start an operation
    // as soon as it gets it.
    b->addDependency(a);
    c->addDependency(b);
    EXPECT_FALSE(b->isReady());
    EXPECT_EQ(c->dependencies().size(), 1u);
    // The operations are added in the reverse of their required order, and a is held at the gate
    // until all three are queued. The order a, b, c can therefore come only from the dependencies,
    // which here cross from one queue to the other.
    second->addOperation(c);
    second->addOperation(b);
    first->addOperation(a);
    dispatch_semaphore_signal(gate);
    // Waiting for c is enough, as it cannot start before b has finished, nor b before a.
    c->waitUntilFinished();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(NSOperationQueue, CancelAllSkipsWaitingOperationsButFinishesThem) {
    auto queue = std::make_shared<NSOperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    auto gate = dispatch_semaphore_create(0);
    std::atomic<bool> runningSawCancel{false};
    auto running = queue->addOperationWithBlock([&] {});
    running->cancel();  // may or may not have started; either way it finishes
    // Declared ahead of the assignment because the block reads this variable by reference. The
    // block may start before addOperationWithBlock returns, but it waits at the gate first, and
    // the gate opens after the assignment.
    std::shared_ptr<NSOperation> blocker;
    auto started = dispatch_semaphore_create(0);
    blocker = queue->addOperationWithBlock([&] {
        dispatch_semaphore_signal(started);
        dispatch_semaphore_wait(gate, DISPATCH_TIME_FOREVER);
        runningSawCancel = blocker->isCancelled();
    });
    std::atomic<int> ran{0};
    std::atomic<int> completions{0};
    for (int i = 0; i < 10; ++i) {
        auto op = NSBlockOperation::blockOperationWithBlock([&] { ++ran; });
        op->setCompletionBlock([&] { ++completions; });
        queue->addOperation(op);
    }
    // The ten blocks cannot get past the blocker, which needs the single slot. The blocker and the
    // operation cancelled above may be counted as well, so this is a lower bound.
    EXPECT_GE(queue->operationCount(), 10u);
    // The blocker is running: cancelling reaches it as a flag, and the rest never start.
    ASSERT_EQ(dispatch_semaphore_wait(started, dispatch_time(DISPATCH_TIME_NOW, 5 * int64_t(NSEC_PER_SEC))), 0);
    queue->cancelAllOperations();
    // The gate opens after the cancellation, so the blocker is sure to find its flag set when it
    // looks.
    dispatch_semaphore_signal(gate);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, 0);
    // A cancelled operation still finishes and runs its completion block, so those who wait for it
    // are not left hanging.
    EXPECT_EQ(completions, 10);
    EXPECT_TRUE(runningSawCancel);
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST(NSOperationQueue, MainQueueRunsOnTheMainThreadAndCurrentQueueIsKnown) {
    EXPECT_EQ(NSOperationQueue::currentQueue(), NSOperationQueue::mainQueue());
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> ran{false};
    NSOperationQueue::mainQueue()->addOperationWithBlock([&] {
        ranOnMain = NSThread::isMainThread() && NSOperationQueue::currentQueue() == NSOperationQueue::mainQueue();
        ran = true;
    });
    // Adding to the main queue does not run the block inline, even from the main thread; it runs
    // once the main loop turns.
    EXPECT_FALSE(ran);
    EXPECT_TRUE(runMainLoopUntil([&] { return ran.load(); }));
    EXPECT_TRUE(ranOnMain);

    auto queue = std::make_shared<NSOperationQueue>();
    std::shared_ptr<NSOperationQueue> seen;
    queue->addOperationWithBlock([&] { seen = NSOperationQueue::currentQueue(); });
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(seen, queue);
}

// An operation that finishes after start() returns, as one waiting for a connection does.
class LaterOperation : public NSOperation {
public:
    bool isAsynchronous() const override { return true; }
    void start() override {
        // An operation cancelled before its start must still be marked finished, or a wait on its
        // queue would not end.
        if (isCancelled()) {
            markFinished();
            return;
        }
        markExecuting();
        // The delayed block holds a plain this, so the owner has to keep the operation alive until
        // markFinished() has run.
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 2 * int64_t(NSEC_PER_MSEC)),
                       dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [this] { markFinished(); });
    }
};

TEST(NSOperationQueue, AsynchronousOperationHoldsItsSlotUntilItFinishes) {
    auto queue = std::make_shared<NSOperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    auto later = std::make_shared<LaterOperation>();
    std::atomic<bool> laterWasFinished{false};
    queue->addOperation(later);
    // If the slot were freed when start() returned, this block could run within the 2 ms delay and
    // read false.
    queue->addOperationWithBlock([&] { laterWasFinished = later->isFinished(); });
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(laterWasFinished);
}

TEST(NSOperationQueue, SuspendedQueueStartsNothingUntilResumed) {
    auto queue = std::make_shared<NSOperationQueue>();
    queue->setSuspended(true);
    std::atomic<bool> ran{false};
    auto op = queue->addOperationWithBlock([&] { ran = true; });
    EXPECT_FALSE(op->isExecuting());
    EXPECT_FALSE(op->isFinished());
    EXPECT_EQ(queue->operations().front(), op);
    // The queue has to resume before the wait below, which would otherwise block for good.
    queue->setSuspended(false);
    op->waitUntilFinished();
    EXPECT_TRUE(ran);
}

TEST(NSOperation, StartRunsInlineAndCancelledOperationSkipsMain) {
    int runs = 0;
    auto op = NSBlockOperation::blockOperationWithBlock([&] { ++runs; });
    op->addExecutionBlock([&] { ++runs; });
    op->start();
    // Both blocks have run by the time start() returns, on an operation that was never queued.
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->isExecuting());

    bool completed = false;
    auto cancelled = NSBlockOperation::blockOperationWithBlock([&] { ++runs; });
    cancelled->setCompletionBlock([&] { completed = true; });
    cancelled->cancel();
    EXPECT_TRUE(cancelled->isReady());
    // Starting a cancelled operation skips its block, so runs stays at 2, yet it still ends as
    // finished and calls its completion block before start() returns.
    cancelled->start();
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(cancelled->isFinished());
    EXPECT_TRUE(completed);
}

}  // namespace

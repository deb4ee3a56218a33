/*
 * Exercises the life of an operation from start to finish, together with the delayed queue,
 * background grants, upgrade manager and timed operation built around it. The delegates turn
 * callbacks into lines of text, so one comparison checks content, order and, for the launch
 * message, the thread. Time passes by moving MonotonicClock forward, not by sleeping. Messages
 * bound for the main thread arrive while a test runs the main loop, so a test that waits without
 * running it sees none of them. The clock and the shared application are process-wide, which is
 * why the background tests install an application of their own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSOperationQueue.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSURL.h"
#include "Support/RunLoopTestSupport.h"
#include "UIKit/UIApplication.h"
#include "Utilities/NSOperation+BKBackgrounding.h"
#include "Utilities/NSOperationQueue+QVOperationAdditions.h"
#include "Utilities/QVBlockUpgradeTask.h"
#include "Utilities/QVOperation.h"
#include "Utilities/QVOperationQueue.h"
#include "Utilities/QVStopWatch.h"
#include "Utilities/QVTimedOperation.h"
#include "Utilities/QVUpgradeManager.h"

namespace {

using OperationLines = std::vector<std::string>;

// Records the messages it hears, with whether they came on the main thread.
class OperationRecordingDelegate : public QVOperationDelegate {
public:
    // Without a thread the messages are expected at once on the sending thread; the first test
    // compares the lines straight after start() and runs no loop.
    explicit OperationRecordingDelegate(std::shared_ptr<NSThread> responseThread = nullptr) : responseThread_(std::move(responseThread)) {}
    void operationStarted(QVOperation&) override { record("started"); }
    // Truncating to int keeps the text stable: 9.0f is recorded as "progress 9", with no decimals.
    void operationHasProgress(QVOperation& operation) override { record("progress " + std::to_string(int(operation.progress()))); }
    void operationFinished(QVOperation&) override { record("finished"); }
    void operationCancelled(QVOperation&) override { record("cancelled"); }
    void operation_hasError(QVOperation&, const NSError& error) override { record("error " + std::to_string(error.code)); }
    std::shared_ptr<NSThread> operationResponseThread(QVOperation&) override { return responseThread_; }

    // Hands out a copy taken under the lock, because a test may poll from the main thread while a
    // worker is still recording.
    OperationLines lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool allOnMain() const { return allOnMain_; }

private:
    // The flag is sticky: a single message off the main thread turns it false for the rest of the
    // recorder's life.
    void record(std::string line) {
        std::lock_guard lock(mutex_);
        if (!NSThread::isMainThread()) allOnMain_ = false;
        lines_.push_back(std::move(line));
    }
    std::shared_ptr<NSThread> responseThread_;
    std::mutex mutex_;
    OperationLines lines_;
    // Atomic because allOnMain() reads it without taking the mutex. It starts true, so it means
    // something only once lines() is known not to be empty.
    std::atomic<bool> allOnMain_{true};
};

// Reports progress and an error from its work.
class WorkingOperation : public QVOperation {
public:
    // The work receives the operation as an argument, so a lambda need not capture the shared
    // pointer; that would make the operation own itself and never be freed. An empty function does
    // nothing.
    std::function<void(WorkingOperation&)> work;
    void performOperation() override {
        if (work) work(*this);
    }
};

// start() runs the work on the calling thread, so the record is complete when it returns.
TEST(QVOperation, TellsItsDelegateItsLifeInOrderAndCancelledBeforeFinished) {
    auto delegate = std::make_shared<OperationRecordingDelegate>();
    auto operation = std::make_shared<WorkingOperation>();
    operation->work = [](WorkingOperation& self) {
        self.setProgress(50);
        self.sendHasProgressMessage();
        self.sendError(NSError::errorWithDomain("test", 7));
        // Cancelling from inside the work, after the start has been reported, must still be
        // followed by a finished message; observers can rely on that as the last one.
        self.cancel();
    };
    operation->setDelegate(delegate);
    operation->start();
    EXPECT_EQ(delegate->lines(), (OperationLines{"started", "progress 50", "error 7", "cancelled", "finished"}));
    EXPECT_TRUE(operation->isFinished());
}

TEST(QVOperation, MessagesGoToTheResponseThreadInOrderWithoutWaitingForIt) {
    auto delegate = std::make_shared<OperationRecordingDelegate>(NSThread::mainThread());
    auto operation = std::make_shared<WorkingOperation>();
    operation->work = [](WorkingOperation& self) { self.sendError(NSError::errorWithDomain("test", 1)); };
    operation->setDelegate(delegate);
    auto queue = std::make_shared<NSOperationQueue>();
    queue->addOperation(operation);
    // The main thread waits for the operation before it runs its loop: errors must not wait for it.
    operation->waitUntilFinished();
    // The operation is over, but its three messages are still queued for the main loop, which has
    // not run yet. A line here would mean that a message bypassed the response thread.
    EXPECT_TRUE(delegate->lines().empty());
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->lines().size() == 3; }));
    EXPECT_EQ(delegate->lines(), (OperationLines{"started", "error 1", "finished"}));
    EXPECT_TRUE(delegate->allOnMain());
}

TEST(QVOperation, ProgressIsThrottledOnTheMonotonicClockAndADelegateGoneHearsNothing) {
    auto delegate = std::make_shared<OperationRecordingDelegate>();
    auto operation = std::make_shared<WorkingOperation>();
    operation->setProgressUpdateInterval(0.5);
    operation->setDelegate(delegate);
    operation->sendStartedMessage();
    // None of these ten calls gets through, not even the first, so the interval is already running
    // once the started message has been sent.
    for (int i = 0; i < 10; ++i) {
        operation->setProgress(float(i));
        operation->sendHasProgressMessage();
    }
    // Half a second completes the interval. The message then carries the current progress, 9 from
    // the last round of the loop, and not the value at the first dropped call.
    MonotonicClock::advanceSeconds(0.5);
    operation->sendHasProgressMessage();
    operation->sendHasProgressMessage();  // right after a delivered one: dropped
    EXPECT_EQ(delegate->lines(), (OperationLines{"started", "progress 9"}));
    // The lines are compared before this point because the recorder dies here: the operation does
    // not keep it alive.
    delegate.reset();
    operation->sendFinishedMessage();  // held weakly: nothing to call, nothing freed touched
    EXPECT_EQ(operation->delegate(), nullptr);
}

TEST(QVOperationQueue, WaitingOperationsCountUntilTheyRunOrAreCancelled) {
    auto queue = std::make_shared<QVOperationQueue>();
    // The weights 1, 100 and 1000 let one sum tell which blocks ran: 1 means just the first, while
    // 101 would mean that the cancelled one ran too.
    std::atomic<int> ran{0};
    auto later = NSBlockOperation::blockOperationWithBlock([&] { ++ran; });
    auto cancelled = NSBlockOperation::blockOperationWithBlock([&] { ran += 100; });
    auto dropped = NSBlockOperation::blockOperationWithBlock([&] { ran += 1000; });
    queue->addOperation_afterDelay(later, 30);
    queue->addOperation_afterDelay(cancelled, 30);
    EXPECT_EQ(queue->operationCount(), 2u);
    EXPECT_EQ(queue->operations().size(), 2u);
    cancelled->cancel();
    EXPECT_EQ(queue->operationCount(), 1u);  // at once, not when its delay ends
    // One second beyond the 30-second delay, so the operation still waiting falls due while the
    // cancelled one must stay away.
    MonotonicClock::advanceSeconds(31);
    later->waitUntilFinished();
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 1);
    queue->addOperation_afterDelay(dropped, 30);
    queue->cancelAllOperations();
    EXPECT_EQ(queue->operationCount(), 0u);
    // Letting the delay pass after the cancellation shows that no start is left pending; otherwise
    // the sum would become 1001.
    MonotonicClock::advanceSeconds(31);
    EXPECT_TRUE(dropped->isCancelled());
    EXPECT_FALSE(dropped->isExecuting());
    EXPECT_EQ(ran.load(), 1);
}

TEST(QVOperationAdditions, RemovingADelegateDetachesItFromTheQueuedOperations) {
    auto queue = std::make_shared<NSOperationQueue>();
    // Suspension holds both operations in the queue, so neither can send a message before the
    // delegate is removed.
    queue->setSuspended(true);
    auto mine = std::make_shared<OperationRecordingDelegate>();
    auto other = std::make_shared<OperationRecordingDelegate>();
    auto first = std::make_shared<QVOperation>();
    auto second = std::make_shared<QVOperation>();
    first->setDelegate(mine);
    second->setDelegate(other);
    queue->addOperation(first);
    queue->addOperation(second);
    // Delegates are matched by identity: both recorders are of the same class, yet just the
    // operation pointing at this one is detached.
    NSOperationQueue_QVOperationAdditions::removeDelegate(*queue, mine.get());
    EXPECT_EQ(first->delegate(), nullptr);
    EXPECT_EQ(second->delegate(), other);
    // Both operations now run. The detached one does so silently, which leaves the first recorder
    // empty.
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(mine->lines().empty());
    EXPECT_EQ(other->lines(), (OperationLines{"started", "finished"}));
}

// A shared application of its own, in the background so that its allowance can run out.
class BackgroundTest : public ::testing::Test {
protected:
    // The background state is set before a test takes any grant, so the allowance is already
    // limited when the clock moves.
    void SetUp() override {
        UIApplication::setSharedApplication(std::make_shared<UIApplication>());
        app()->simulateStateChange(UIApplicationStateBackground);
    }
    void TearDown() override { UIApplication::setSharedApplication(nullptr); }
    static std::shared_ptr<UIApplication> app() { return UIApplication::sharedApplication(); }
    // Moves the clock past the allowance, then runs the main loop so that the expiration handlers
    // get their turn. It stops once no task is left or the limit of 2 is reached; the result is
    // ignored because the callers check the effects themselves.
    static void expireAllowance() {
        MonotonicClock::advanceSeconds(181);
        runMainLoopUntil([] { return app()->backgroundTaskCount() == 0; }, 2);
    }
};

TEST_F(BackgroundTest, ExpirationHandlersCancelOrEndTheTaskOrRunTheirBlock) {
    auto cancelling = std::make_shared<QVOperation>();
    auto suspending = std::make_shared<QVOperation>();
    auto custom = std::make_shared<QVOperation>();
    bool customRan = false;
    cancelling->setBackgroundExpirationHandler(std::function<void()>());  // empty: cancels
    suspending->setBackgroundExpirationHandler(QVOperationSuspendOperationBackgroundHandler);
    custom->setBackgroundExpirationHandler([&] { customRan = true; });
    EXPECT_NE(cancelling->backgroundTaskID(), 0u);
    // Setting a handler takes the grant at once: three are held although no operation has started.
    EXPECT_EQ(app()->backgroundTaskCount(), 3u);
    expireAllowance();
    EXPECT_TRUE(cancelling->isCancelled());
    // The suspending handler gives back its grant, so the identifier is 0, but leaves the
    // operation uncancelled.
    EXPECT_FALSE(suspending->isCancelled());
    EXPECT_EQ(suspending->backgroundTaskID(), 0u);
    EXPECT_TRUE(customRan);
    // The grant is already gone after expiry; finishing must cope with that and leave the
    // identifier at 0.
    cancelling->sendFinishedMessage();
    EXPECT_EQ(cancelling->backgroundTaskID(), 0u);
}

TEST_F(BackgroundTest, AnyOperationHoldsOneGrantByIdentity) {
    auto operation = NSBlockOperation::blockOperationWithBlock([] {});
    NSOperation_BKBackgrounding::endBackgroundTask(operation);  // never started: nothing
    NSOperation_BKBackgrounding::startBackgroundTask(operation);
    NSOperation_BKBackgrounding::startBackgroundTask(operation);  // the first is ended, not leaked
    EXPECT_EQ(app()->backgroundTaskCount(), 1u);
    NSOperation_BKBackgrounding::endBackgroundTask(operation);
    NSOperation_BKBackgrounding::endBackgroundTask(operation);
    EXPECT_EQ(app()->backgroundTaskCount(), 0u);

    // The same operation can take a new grant after ending the last one. No handler was given
    // here, and expiry cancels the operation and clears its identifier.
    NSOperation_BKBackgrounding::startBackgroundTask(operation);
    expireAllowance();
    EXPECT_TRUE(operation->isCancelled());
    EXPECT_EQ(NSOperation_BKBackgrounding::backgroundTaskIdentifier(operation), 0u);
}

class UpgradeDelegate : public QVUpgradeManagerDelegate {
public:
    // Not guarded by a lock, unlike the recorder above: the tests read it on the main thread,
    // where the calls are expected as well.
    OperationLines lines;
    void upgradeManager_application_didFinishLaunchingWithOptions(QVUpgradeManager&, UIApplication*,
                                                                  const Value& options) override {
        // The thread becomes part of the text, so a call from a worker fails the same comparison
        // as a wrong option would.
        lines.push_back(std::string("launched ") + options["key"].stringValue() + (NSThread::isMainThread() ? " on main" : ""));
    }
    void upgradeManager_openUrls(QVUpgradeManager&, const std::vector<std::shared_ptr<const NSURL>>& urls) override {
        for (const auto& url : urls) lines.push_back("open " + url->absoluteString());
    }
};

TEST(QVUpgradeManager, RunsItsTasksThenTellsTheDelegateOnTheMainThread) {
    auto delegate = std::make_shared<UpgradeDelegate>();
    auto manager = QVUpgradeManager::initWithApplicationDelegate_application_launchOptions(
        delegate, nullptr, Value::dictionary({{"key", "value"}}));
    std::atomic<int> ran{0};
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(manager->addTask(QVBlockUpgradeTask::initWithBlock([&] { ++ran; })));
    manager->addPostUpgradeOpenUrl(NSURL::URLWithString("https://example.com/after"));
    manager->startUpgradeTasks();
    // Once started, the manager refuses further tasks. Had it run this one, the count would be 103
    // instead of 3.
    EXPECT_FALSE(manager->addTask(QVBlockUpgradeTask::initWithBlock([&] { ran += 100; })));
    ASSERT_TRUE(runMainLoopUntil([&] { return !delegate->lines.empty(); }));
    // Gives the URL line a little longer to follow the launch line. The result is ignored, since
    // the comparison below reports a missing line better.
    runMainLoopUntil([&] { return delegate->lines.size() == 2; }, 1);
    EXPECT_EQ(ran.load(), 3);
    EXPECT_EQ(delegate->lines, (OperationLines{"launched value on main", "open https://example.com/after"}));
    EXPECT_FALSE(manager->isObservingCount());
}

TEST(QVUpgradeManager, EndsAtOnceWithoutTasksAndStillEndsWhenCancelled) {
    auto delegate = std::make_shared<UpgradeDelegate>();
    auto empty = QVUpgradeManager::initWithApplicationDelegate_application_launchOptions(delegate, nullptr, {});
    // With no task there is no completion to trigger the end, so starting has to lead to the
    // delegate call by itself.
    empty->startUpgradeTasks();
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->lines.size() == 1; }));

    auto cancelled = QVUpgradeManager::initWithApplicationDelegate_application_launchOptions(delegate, nullptr, {});
    std::atomic<int> ran{0};
    cancelled->addTask(QVBlockUpgradeTask::initWithBlock([&] { ++ran; }));
    // Cancelled before the start: the block must not run, yet the delegate still hears of the
    // launch, or the application would wait for it forever. The delegate is shared with the first
    // manager, hence the count of 2.
    cancelled->cancelUpgradeTasks();
    cancelled->startUpgradeTasks();
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->lines.size() == 2; }));
    EXPECT_EQ(ran.load(), 0);
}

TEST(QVTimedOperation, TimesFromStartToFinishOnlyWhenAskedTo) {
    auto quiet = std::make_shared<QVTimedOperation>();
    quiet->start();
    EXPECT_EQ(quiet->stopwatch(), nullptr);
    auto timed = std::make_shared<QVTimedOperation>();
    // Set before the started message, because the stopwatch is expected to exist as soon as that
    // has been sent.
    timed->setShouldReportDuration(true);
    timed->sendStartedMessageWithTimerDescription("import");
    ASSERT_NE(timed->stopwatch(), nullptr);
    // Looks just for the label, so the rest of the description may vary with the measured time.
    EXPECT_NE(timed->stopwatch()->description().find("import"), std::string::npos);
    timed->sendFinishedMessage();
}

}  // namespace

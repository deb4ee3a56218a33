/*
 * Checks how command transactions are run and answered, using test commands that note their thread
 * and return prepared content instead of fetching. TransactionManager gathers commands between
 * start and end; DataRetrieverExecutive runs a list on a builder thread, or a lone command on its
 * own queue, and the contents reach the callback on the main thread. Commands and callback write
 * to one Journal under a lock, so its order shows how running and delivering interleave, while a
 * Latch holds a command halfway. Deliveries need the main loop, so tests run it until their count
 * is reached. The last tests call the managers' handlers directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BuilderThread.h"
#include "DataRetrieverExecutive.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSThread.h"
#include "Foundation/ValueObject.h"
#include "MovieManager.h"
#include "RecordingRetriever.h"
#include "Support/RunLoopTestSupport.h"
#include "ThumbnailManager.h"
#include "TransactionManager.h"
#include "UnfinishedRetrievals.h"

namespace {

// What a test command saw when it ran.
struct RunRecord {
    std::string label;
    std::string threadName;
    // Taken from the thread's dictionary under BuilderThread::kCustomInfoKey; stays empty on a
    // thread without that entry.
    std::string customInfo;
    bool onMainThread = false;
};

// Everything the commands and the callback of one test observed, in order.
struct Journal {
    // Guards both vectors, since commands append from other threads while the test reads. Tests
    // that look at runs directly have to take this lock themselves; events can be read through
    // snapshot.
    std::mutex mutex;
    std::vector<RunRecord> runs;
    std::vector<std::string> events;  // "run:<label>" and "delivered:<name>"

    void add(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    // Returns a copy, so the caller can compare and print it without holding the lock that
    // commands need.
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }
};

// A latch a command can wait on (bounded, so a failing test cannot hang).
struct Latch {
    std::mutex mutex;
    std::condition_variable changed;
    // Stays true once released, so a command that arrives at the latch later passes straight
    // through.
    bool open = false;
    bool waiting = false;
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        waiting = true;
        changed.notify_all();
        // The condition is checked before sleeping and after each wake-up, which covers an early
        // release and a spurious wake-up. The result is ignored: after 10 seconds the command
        // simply goes on, and the test's own checks have to notice.
        changed.wait_for(lock, std::chrono::seconds(10), [this] { return open; });
    }
    // Tells whether a command has ever reached the latch. The flag isn't cleared on release, so a
    // latch serves for one hold per test.
    bool isWaiting() {
        std::lock_guard lock(mutex);
        return waiting;
    }
};

class RecordingCommand : public TransactionCommand {
public:
    // The defaults give a plain command: no queue, so it runs on a builder thread, no cancelling
    // of earlier commands, and no latch. Pass a queue to have it run there when it is alone in its
    // list.
    RecordingCommand(std::shared_ptr<Journal> journal, std::string label, Value content,
                     std::shared_ptr<NSOperationQueue> queue = nullptr, bool clear = false,
                     std::shared_ptr<Latch> latch = nullptr)
        : journal_(std::move(journal)), label_(std::move(label)), content_(std::move(content)),
          queue_(std::move(queue)), clear_(clear), latch_(std::move(latch)) {}

    Value runCommandAndReturnContent() override {
        RunRecord record;
        record.label = label_;
        auto thread = NSThread::currentThread();
        record.threadName = thread->name();
        auto& dictionary = thread->threadDictionary();
        // Uses find because operator[] would add an empty entry to the thread's dictionary. The
        // cast throws if the entry holds something other than a std::string.
        if (auto found = dictionary.find(BuilderThread::kCustomInfoKey); found != dictionary.end()) {
            record.customInfo = std::any_cast<std::string>(found->second);
        }
        record.onMainThread = NSThread::isMainThread();
        {
            // The lock ends with this block because add takes the same mutex, which isn't
            // recursive; holding on to it would deadlock.
            std::lock_guard lock(journal_->mutex);
            journal_->runs.push_back(record);
        }
        journal_->add("run:" + label_);
        // Waits after the run has been written down, so the journal already shows a held command,
        // and without the journal's lock, so others can go on recording.
        if (latch_) latch_->wait();
        return content_;
    }
    std::shared_ptr<NSOperationQueue> operationQueue() override { return queue_; }
    bool clearPreviousCommands() override { return clear_; }

private:
    std::shared_ptr<Journal> journal_;
    std::string label_;
    Value content_;
    std::shared_ptr<NSOperationQueue> queue_;
    bool clear_;
    std::shared_ptr<Latch> latch_;
};

class RetrievalPipeline : public ::testing::Test {
protected:
    // Shared with the commands and callbacks, which may still hold it when the test body is done.
    std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
    // One entry per delivery, which makes its size the delivery count. It has no lock because the
    // callback and the main loop conditions that read it are expected on the same thread.
    std::vector<bool> deliveredOnMain_;

    // The callback keeps the journal alive but refers to the fixture through this, so the fixture
    // must outlive the deliveries. Tests therefore wait for the number of answers they expect
    // before they end.
    RetrievalCallback recorder() {
        auto journal = journal_;
        return [this, journal](const Value& content) {
            deliveredOnMain_.push_back(NSThread::isMainThread());
            journal->add("delivered:" + RetrievalContent::name(content));
        };
    }
    size_t deliveries() { return deliveredOnMain_.size(); }

    std::shared_ptr<RecordingCommand> command(std::string label, Value content,
                                              std::shared_ptr<NSOperationQueue> queue = nullptr, bool clear = false,
                                              std::shared_ptr<Latch> latch = nullptr) {
        return std::make_shared<RecordingCommand>(journal_, std::move(label), std::move(content), std::move(queue),
                                                  clear, std::move(latch));
    }
};

TEST_F(RetrievalPipeline, TransactionCommandsRunInOrderOnOneBuilderThreadAndDeliverOnTheMainThread) {
    auto queue = std::make_shared<NSOperationQueue>();
    auto transactions = TransactionManager::instance();
    ASSERT_TRUE(transactions->startTransaction());
    // The refused start opens no second level: the single end below is enough to close the
    // transaction.
    EXPECT_FALSE(transactions->startTransaction());  // a second start joins the open one
    ASSERT_TRUE(transactions->addCommand(command("first", RetrievalContent::make("A", Value(1)))));
    // A command with its own queue still runs on the builder thread when it is not alone.
    ASSERT_TRUE(transactions->addCommand(command("second", RetrievalContent::nameOnly("B"), queue)));
    ASSERT_TRUE(transactions->addCommand(command("nothing", Value())));
    ASSERT_TRUE(transactions->addCommand(command("third", RetrievalContent::make("C", Value("x")))));
    EXPECT_EQ(transactions->commandsQueue().size(), 4u);
    ASSERT_TRUE(transactions->endTransactionWithCallback(recorder()));
    EXPECT_FALSE(transactions->isInTransaction());
    EXPECT_TRUE(transactions->commandsQueue().empty());

    // Four commands give three deliveries, because the one returning a null Value is run but has
    // nothing to hand over.
    ASSERT_TRUE(runMainLoopUntil([&] { return deliveries() == 3; }));
    // Each command runs only after the previous content was handled; nil content is dropped.
    EXPECT_EQ(journal_->snapshot(), (std::vector<std::string>{"run:first", "delivered:A", "run:second", "delivered:B",
                                                                "run:nothing", "run:third", "delivered:C"}));
    for (bool onMain : deliveredOnMain_) EXPECT_TRUE(onMain);
    std::lock_guard lock(journal_->mutex);
    ASSERT_EQ(journal_->runs.size(), 4u);
    for (const RunRecord& run : journal_->runs) {
        EXPECT_FALSE(run.onMainThread);
        EXPECT_EQ(run.threadName, "Builder Thread");
        EXPECT_EQ(run.customInfo, "Builder Thread");
    }
    // The queue was never used: a command's own queue counts only when the command is alone in its
    // list.
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST_F(RetrievalPipeline, TransactionsOpenAndCloseOnlyOnce) {
    auto transactions = TransactionManager::instance();
    EXPECT_FALSE(transactions->endTransactionWithCallback(recorder()));  // none open
    // Outside a transaction requests add nothing, and the next transaction does not hold them.
    EXPECT_FALSE(transactions->addCommand(command("stray", RetrievalContent::nameOnly("stray"))));
    // Called with no transaction open, so it must leave nothing behind; the empty queue after the
    // next start shows that it didn't.
    transactions->retrieveJustAddedThumbnails();
    ASSERT_TRUE(transactions->startTransaction());
    EXPECT_TRUE(transactions->commandsQueue().empty());
    ASSERT_TRUE(transactions->addCommand(command("only", RetrievalContent::nameOnly("only"))));
    ASSERT_TRUE(transactions->endTransactionWithCallback(recorder()));
    ASSERT_TRUE(runMainLoopUntil([&] { return deliveries() == 1; }));
    EXPECT_EQ(journal_->snapshot(), (std::vector<std::string>{"run:only", "delivered:only"}));
}

TEST_F(RetrievalPipeline, ATransactionBelongsToTheThreadThatOpenedIt) {
    auto transactions = TransactionManager::instance();
    ASSERT_TRUE(transactions->startTransaction());
    ASSERT_TRUE(transactions->addCommand(command("main", RetrievalContent::nameOnly("main"))));
    // Starts as true so that the false checked at the end must come from the other thread's
    // refused call.
    std::atomic<bool> addedElsewhere{true};
    std::atomic<bool> triedToAdd{false};
    std::atomic<bool> otherOpened{false};
    std::thread other([&] {
        // Not this thread's transaction: nothing joins it, and opening waits until it is closed.
        addedElsewhere = transactions->addCommand(command("other-stray", RetrievalContent::nameOnly("x")));
        triedToAdd = true;
        // Blocks until the main thread ends its transaction, which is why the flag is set before
        // this call and not after it.
        otherOpened = transactions->startTransaction();
        transactions->addCommand(command("other", RetrievalContent::nameOnly("other")));
        transactions->endTransactionWithCallback(recorder());
    });
    // Makes sure the other thread tried to add while the main thread's transaction was open. Had
    // it been closed first, the refusal would say nothing about ownership.
    ASSERT_TRUE(runMainLoopUntil([&] { return triedToAdd.load(); }));
    EXPECT_EQ(transactions->commandsQueue().size(), 1u);
    ASSERT_TRUE(transactions->endTransactionWithCallback(recorder()));
    // Must come after the main thread's end call, since until then the other thread is stuck in
    // startTransaction and the join would never return.
    other.join();
    EXPECT_FALSE(addedElsewhere);
    EXPECT_TRUE(otherOpened);
    ASSERT_TRUE(runMainLoopUntil([&] { return deliveries() == 2; }));
    std::lock_guard lock(journal_->mutex);
    // Compares the count and not the order, because the two transactions run independently of each
    // other.
    EXPECT_EQ(journal_->runs.size(), 2u);
}

TEST_F(RetrievalPipeline, ALoneCommandWithAQueueRunsThereAndANewerOneCancelsTheEarlier) {
    auto queue = std::make_shared<NSOperationQueue>();
    // With one operation at a time, the second command has to wait behind the held one and is
    // still queued when the newest arrives.
    queue->setMaxConcurrentOperationCount(1);
    auto executive = DataRetrieverExecutive::instance();
    auto running = std::make_shared<Latch>();

    // The first search is fetching (held by the latch), the second is queued behind it.
    executive->startQueue_withCallback({command("fetching", RetrievalContent::nameOnly("fetching"), queue, true, running)},
                                       recorder());
    // The first command must have started before the newest cancels it. Otherwise it might never
    // run, and the expected run:fetching would be missing from the journal.
    ASSERT_TRUE(runMainLoopUntil([&] { return running->isWaiting(); }));
    executive->startQueue_withCallback({command("queued", RetrievalContent::nameOnly("queued"), queue, true)},
                                       recorder());
    // The newest cancels both: the queued one never runs, the fetching one's content is dropped.
    executive->startQueue_withCallback({command("newest", RetrievalContent::nameOnly("newest"), queue, true)},
                                       recorder());
    // Released after the newest was added, so the first command returns its content when it is
    // already cancelled. That leaves run:fetching in the journal without a matching delivery.
    running->release();
    ASSERT_TRUE(runMainLoopUntil([&] { return deliveries() == 1 && queue->operationCount() == 0; }));
    EXPECT_EQ(journal_->snapshot(), (std::vector<std::string>{"run:fetching", "run:newest", "delivered:newest"}));
    std::lock_guard lock(journal_->mutex);
    // The last run is the newest command, and it ran on one of the queue's threads and not on a
    // builder thread.
    EXPECT_NE(journal_->runs.back().threadName, "Builder Thread");
    EXPECT_FALSE(journal_->runs.back().onMainThread);
}

TEST_F(RetrievalPipeline, ACommandThatKeepsEarlierOnesLetsThemRun) {
    auto queue = std::make_shared<NSOperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    auto executive = DataRetrieverExecutive::instance();
    executive->startQueue_withCallback({command("one", RetrievalContent::nameOnly("one"), queue, false)}, recorder());
    executive->startQueue_withCallback({command("two", RetrievalContent::nameOnly("two"), queue, false)}, recorder());
    // None of these commands clears the queue, so both answers arrive. The journal also shows the
    // second starting only after the first had been delivered.
    ASSERT_TRUE(runMainLoopUntil([&] { return deliveries() == 2; }));
    EXPECT_EQ(journal_->snapshot(),
              (std::vector<std::string>{"run:one", "delivered:one", "run:two", "delivered:two"}));
}

// A transaction has its thread to itself while it runs; a thread whose transaction is done takes
// the next one instead of a new thread being made.
TEST_F(RetrievalPipeline, EachRunningTransactionHasAThreadOfItsOwnAndIdleThreadsTakeTheNext) {
    auto executive = DataRetrieverExecutive::instance();
    std::mutex threadsMutex;
    // Kept to compare identities, never to be dereferenced. The references to this vector and its
    // mutex in the recorder point to locals, so the commands must have finished before the test
    // returns.
    std::vector<const NSThread*> threads;
    class ThreadRecorder : public TransactionCommand {
    public:
        ThreadRecorder(std::mutex& m, std::vector<const NSThread*>& t, std::shared_ptr<Latch> l)
            : mutex_(m), threads_(t), latch_(std::move(l)) {}
        Value runCommandAndReturnContent() override {
            {
                std::lock_guard lock(mutex_);
                threads_.push_back(NSThread::currentThread().get());
            }
            // Waits outside the lock; with the mutex held, the second recorder couldn't note its
            // thread and the test would stall until the latch times out.
            if (latch_) latch_->wait();
            return RetrievalContent::nameOnly("t");
        }

    private:
        std::mutex& mutex_;
        std::vector<const NSThread*>& threads_;
        std::shared_ptr<Latch> latch_;
    };
    auto held = std::make_shared<Latch>();
    executive->startQueue_withCallback({std::make_shared<ThreadRecorder>(threadsMutex, threads, held)}, recorder());
    ASSERT_TRUE(runMainLoopUntil([&] { return held->isWaiting(); }));
    executive->startQueue_withCallback({std::make_shared<ThreadRecorder>(threadsMutex, threads, nullptr)}, recorder());
    // The first command is still held, so this one delivery can only be the second's, which proves
    // that it didn't queue up behind the first.
    ASSERT_TRUE(runMainLoopUntil([&] { return deliveries() == 1; }));
    held->release();
    // A delivered answer doesn't mean that its thread is idle yet, so both are waited for.
    // Starting the third too early might find no idle thread and get a new one.
    ASSERT_TRUE(runMainLoopUntil([&] { return deliveries() == 2 && executive->idleBuilderThreadCount() >= 2; }));
    executive->startQueue_withCallback({std::make_shared<ThreadRecorder>(threadsMutex, threads, nullptr)}, recorder());
    ASSERT_TRUE(runMainLoopUntil([&] { return deliveries() == 3; }));
    std::lock_guard lock(threadsMutex);
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_NE(threads[0], threads[1]);  // the second ran while the first was held
    EXPECT_TRUE(threads[2] == threads[0] || threads[2] == threads[1]);  // an idle one took the third
}

// Fixtures wait for the unfinished count to reach zero before the next test, so it must cover a
// transaction until its last answer is in, and a cancelled operation once its queue lets it go.
TEST_F(RetrievalPipeline, ATransactionIsUnfinishedUntilItsLastAnswerIsDeliveredOrItIsDropped) {
    // Starts from zero, because the exact counts below would also include transactions that an
    // earlier test left running.
    ASSERT_TRUE(finishUnfinishedRetrievals());  // whatever earlier tests left on its way
    const auto executive = DataRetrieverExecutive::instance();
    const auto unfinished = [&] { return executive->unfinishedTransactionCount(); };

    auto heldThread = std::make_shared<Latch>();
    executive->startQueue_withCallback({command("held", RetrievalContent::make("A", Value(1)), nullptr, false, heldThread),
                                        command("after", RetrievalContent::make("B", Value(2)))},
                                       recorder());
    ASSERT_TRUE(runMainLoopUntil([&] { return heldThread->isWaiting(); }));
    auto queue = std::make_shared<NSOperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    auto heldOperation = std::make_shared<Latch>();
    executive->startQueue_withCallback({command("running", RetrievalContent::make("C", Value(3)), queue, false, heldOperation)},
                                       recorder());
    ASSERT_TRUE(runMainLoopUntil([&] { return heldOperation->isWaiting(); }));
    executive->startQueue_withCallback({command("queued", RetrievalContent::make("D", Value(4)), queue)}, recorder());
    // Counted are the two-command transaction on the builder thread, the held operation and the
    // one queued behind it.
    EXPECT_EQ(unfinished(), 3u);
    // A command that clears its queue cancels the running operation and the one waiting behind it.
    executive->startQueue_withCallback({command("clearing", RetrievalContent::make("E", Value(5)), queue, true)}, recorder());
    heldOperation->release();
    ASSERT_TRUE(runMainLoopUntil([&] { return deliveries() == 1; }));
    // The clearing command briefly makes four. The held and the queued operation drop out as
    // cancelled and the clearing one ends with its delivery, so 4 - 2 - 1 = 1.
    EXPECT_TRUE(runMainLoopUntil([&] { return unfinished() == 1; })) << "only the held builder thread's transaction is left";
    heldThread->release();
    ASSERT_TRUE(runMainLoopUntil([&] { return unfinished() == 0; }));
    // E came from the queue, and A and B from the builder thread once it was released. C and D
    // were cancelled and are never delivered.
    EXPECT_EQ(deliveries(), 3u);
    const auto events = journal_->snapshot();
    for (const char* name : {"delivered:A", "delivered:B", "delivered:E"})
        EXPECT_NE(std::find(events.begin(), events.end(), name), events.end()) << name;
}

// Nothing runs after a transaction's last command, so its thread does not wait for the main thread
// to handle the last answer: it can go idle (here: end) while the answer is still queued, and the
// transaction counts as unfinished until that answer has been delivered.
TEST_F(RetrievalPipeline, TheLastAnswerDoesNotHoldTheBuilderThread) {
    ASSERT_TRUE(finishUnfinishedRetrievals());
    const auto executive = DataRetrieverExecutive::instance();
    std::mutex threadMutex;
    // Holding the thread object lets the test ask isFinished after the thread has ended and the
    // executive may have let go of it.
    std::shared_ptr<NSThread> ranOn;
    class ThreadKeeper : public TransactionCommand {
    public:
        ThreadKeeper(std::mutex& m, std::shared_ptr<NSThread>& t, Value content)
            : mutex_(m), thread_(t), content_(std::move(content)) {}
        Value runCommandAndReturnContent() override {
            std::lock_guard lock(mutex_);
            thread_ = NSThread::currentThread();
            return content_;
        }

    private:
        std::mutex& mutex_;
        std::shared_ptr<NSThread>& thread_;
        Value content_;
    };
    // Makes an idle thread give up almost at once instead of waiting for another transaction, so
    // its end can be observed here.
    BuilderThread::setIdleSeconds(0.001);
    executive->startQueue_withCallback({command("first", RetrievalContent::make("A", Value(1))),
                                        std::make_shared<ThreadKeeper>(threadMutex, ranOn, RetrievalContent::make("B", Value(2)))},
                                       recorder());
    // The first answer is waited for: the main loop has to run before the last command does.
    ASSERT_TRUE(runMainLoopUntil([&] { return deliveries() == 1; }));
    // Without running the main loop again, the thread gets past its last answer and, idle, ends.
    const auto finished = [&] {
        std::lock_guard lock(threadMutex);
        return ranOn && ranOn->isFinished();
    };
    // Polls with short sleeps on purpose: runMainLoopUntil would deliver the last answer, and the
    // test needs it to stay queued while the thread ends.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!finished() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The idle time is shared by all builder threads, so it is put back before the remaining
    // checks, one of which can leave the test early.
    BuilderThread::setIdleSeconds(BuilderThread::kIdleSeconds);
    EXPECT_TRUE(finished());
    EXPECT_EQ(deliveries(), 1u);
    EXPECT_EQ(executive->unfinishedTransactionCount(), 1u) << "the last answer is still on its way";
    ASSERT_TRUE(runMainLoopUntil([&] { return deliveries() == 2; }));
    EXPECT_TRUE(finishUnfinishedRetrievals(5));
    // The second command has no run entry because ThreadKeeper doesn't write to the journal; its
    // answer is still recorded by the callback.
    EXPECT_EQ(journal_->snapshot(), (std::vector<std::string>{"run:first", "delivered:A", "delivered:B"}));
    for (bool onMain : deliveredOnMain_) EXPECT_TRUE(onMain);
}

TEST_F(RetrievalPipeline, BuilderThreadsExistOnlyWithTheirCommands) {
    // The plain init refuses and gives null; a builder thread has to be made with its commands and
    // a callback. The one made below isn't started here, so its command stays in the queue.
    EXPECT_EQ(BuilderThread::init(), nullptr);
    auto thread = BuilderThread::initWithQueue_withManager({command("a", Value())}, recorder());
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->commandsQueue().size(), 1u);
}

TEST(ResultNotifications, ManagersPostByNameToEveryRegistration) {
    auto first = std::make_shared<RecordingRetriever>();
    auto second = std::make_shared<RecordingRetriever>();
    Manager::setupObserver_withName(first, "Studio Thumbs");
    Manager::setupObserver_withName(first, "Studio Thumbs");  // twice: two calls per post
    Manager::setupObserver_withName(second, "Studio Thumbs");
    // Calls the handler directly on the test's thread, and the post reaches the observers before
    // it returns. No main loop is needed before the counts are read.
    ThumbnailManager::retrieved(RetrievalContent::make("Studio Thumbs", Value::array({Value("m")})));
    EXPECT_EQ(first->names.size(), 2u);
    ASSERT_EQ(second->names.size(), 1u);
    EXPECT_EQ(second->payloads[0], Value::array({Value("m")}));

    // One call removes both of this retriever's registrations for the name: its count stays at 2
    // after the next post, while the second retriever goes from 1 to 2.
    Manager::removeObserver_withName(first.get(), "Studio Thumbs");
    ThumbnailManager::retrieved(RetrievalContent::nameOnly("Studio Thumbs"));
    EXPECT_EQ(first->names.size(), 2u);
    ASSERT_EQ(second->names.size(), 2u);
    EXPECT_TRUE(second->payloads[1].isNull());  // the name alone: no object
}

TEST(ResultNotifications, ContentsWithoutAPayloadOrANameAreHandledPerManager) {
    auto retriever = std::make_shared<RecordingRetriever>();
    for (const char* name : {"Calendar Thumbs", "Just Added Thumbs", "Movie", "MovieId", "Location Search"}) {
        Manager::setupObserver_withName(retriever, name);
    }
    // Gives a handler a content and lists the names that must be posted as a result; an empty list
    // means that nobody hears anything.
    struct Case {
        void (*handler)(const Value&);
        Value content;
        std::vector<std::string> posted;
    };
    // A name without a payload is posted by ThumbnailManager and MovieManager but not by the base
    // Manager. An empty array has no name to post under, so all three ignore it. A MovieId content
    // whose payload is the number 3 is ignored as well.
    const Case cases[] = {
        // A failed calendar is posted too: its screen stops waiting and says so.
        {&ThumbnailManager::retrieved, RetrievalContent::nameOnly("Calendar Thumbs"), {"Calendar Thumbs"}},
        {&ThumbnailManager::retrieved, RetrievalContent::nameOnly("Just Added Thumbs"), {"Just Added Thumbs"}},
        {&ThumbnailManager::retrieved, Value(Value::Array()), {}},
        {&MovieManager::retrieved, RetrievalContent::nameOnly("Movie"), {"Movie"}},
        {&MovieManager::retrieved, RetrievalContent::make("MovieId", Value(3)), {}},
        {&MovieManager::retrieved, Value(Value::Array()), {}},
        {&Manager::retrieved, RetrievalContent::nameOnly("Location Search"), {}},
        {&Manager::retrieved, Value(Value::Array()), {}},
    };
    for (const Case& c : cases) {
        // The retriever is shared by the cases and registered once for each of the five names, so
        // its names have to be emptied before the next handler is called.
        retriever->names.clear();
        c.handler(c.content);
        EXPECT_EQ(retriever->names, c.posted) << c.content.description();
    }
}

TEST(ResultNotifications, MovieRequestsWithoutAUid) {
    bool called = false;
    // Begins as a real object, so the null checked below shows that the completion was given null
    // and not that it left the variable alone.
    std::shared_ptr<Movie> answer = std::make_shared<Movie>();
    MovieManager::fetchMovieWithId_completion(std::string(), [&](std::shared_ptr<Movie> movie) {
        called = true;
        answer = movie;
    });
    EXPECT_TRUE(called);  // before it returned, on this thread
    EXPECT_EQ(answer, nullptr);

    auto retriever = std::make_shared<RecordingRetriever>();
    MovieManager::retrieve_withUid(retriever, std::nullopt);
    // Posts the name by hand: if the request without a uid had registered the retriever, this post
    // would be heard.
    NSNotificationCenter::defaultCenter()->postNotificationName_object("Movie", nullptr);
    EXPECT_TRUE(retriever->names.empty());  // nothing registered
}

}  // namespace

#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Foundation/NSLock.h"
#include "Foundation/NSObject.h"
#include "TransactionCommand.h"

class BuilderThread;

// Runs the commands of a closed transaction off the main thread and delivers their contents to the
// manager on the main thread, one at a time and in order.
class DataRetrieverExecutive : public NSObject {
public:
    using Commands = std::vector<std::shared_ptr<TransactionCommand>>;

    // The one executive, made on first use from whichever thread, never destroyed.
    static std::shared_ptr<DataRetrieverExecutive> instance();
    static std::shared_ptr<DataRetrieverExecutive> GetInstance() { return instance(); }

    // A lone command with a queue of its own runs as a PJCommandOperation there (after cancelling what
    // the queue holds when the command asks for it); anything else runs on a "Builder Thread" of its
    // own: an idle one when there is one, else a new one.
    void startQueue_withCallback(Commands commands, RetrievalCallback callback);
    // Runs the callback with the content on the main thread and returns once it has returned (at once
    // on the main thread itself). A null content is dropped.
    void scheduleCallback_withContent(const RetrievalCallback& callback, Value content);
    // Hands a transaction's last content to the main thread without waiting for it to be handled; the
    // callback goes with it, so the transaction counts as unfinished until it has been delivered. A
    // null content is dropped with the callback.
    void handOverLastContent(RetrievalCallback callback, Value content);

    // One calendar fetch at a time.
    const std::shared_ptr<NSLock>& calendarLock() const { return calendarLock_; }

    // Builder threads report here: idle and ready for a transaction; ending, which answers false
    // when the thread was handed a transaction in the meantime (it then runs it).
    void builderThreadBecameIdle(const std::shared_ptr<BuilderThread>& thread);
    bool builderThreadEnds(const std::shared_ptr<BuilderThread>& thread);
    // How many builder threads wait for work (tests).
    size_t idleBuilderThreadCount() const;
    // How many transactions with a callback have been started and not yet delivered their last
    // content (or been dropped unrun). Zero on the main thread means no answer is still on its way.
    size_t unfinishedTransactionCount() const { return unfinished_.load(); }

    DataRetrieverExecutive();

private:
    mutable std::mutex idleMutex_;
    std::vector<std::shared_ptr<BuilderThread>> idle_;  // most recently idle last
    const std::shared_ptr<NSLock> calendarLock_;
    void transactionFinished();

    std::mutex finishMutex_;  // changes of unfinished_
    std::atomic<size_t> unfinished_{0};
};

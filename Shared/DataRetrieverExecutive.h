#pragma once

#include <memory>
#include <vector>

#include "Foundation/NSLock.h"
#include "Foundation/NSObject.h"
#include "TransactionCommand.h"

// Runs the commands of a closed transaction off the main thread and delivers their contents to the
// manager on the main thread, one at a time and in order.
class DataRetrieverExecutive : public NSObject {
public:
    using Commands = std::vector<std::shared_ptr<TransactionCommand>>;

    // The one executive, made on first use from whichever thread, never destroyed.
    static std::shared_ptr<DataRetrieverExecutive> instance();
    static std::shared_ptr<DataRetrieverExecutive> GetInstance() { return instance(); }

    // A lone command with a queue of its own runs as a PJCommandOperation there (after cancelling what
    // the queue holds when the command asks for it); anything else runs on a new "Builder Thread".
    void startQueue_withCallback(Commands commands, RetrievalCallback callback);
    // Runs the callback with the content on the main thread and returns once it has returned (at once
    // on the main thread itself). A null content is dropped.
    void scheduleCallback_withContent(const RetrievalCallback& callback, Value content);

    // One calendar fetch at a time.
    const std::shared_ptr<NSLock>& calendarLock() const { return calendarLock_; }

    DataRetrieverExecutive();

private:
    const std::shared_ptr<NSLock> calendarLock_;
};

#include "DataRetrieverExecutive.h"

#include <algorithm>

#include "BuilderThread.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSThread.h"
#include "PJCommandOperation.h"

std::shared_ptr<DataRetrieverExecutive> DataRetrieverExecutive::instance() {
    // Builder threads reach it until the process ends, so it is never destroyed.
    static const auto* shared = new std::shared_ptr<DataRetrieverExecutive>(std::make_shared<DataRetrieverExecutive>());
    return *shared;
}

DataRetrieverExecutive::DataRetrieverExecutive() : calendarLock_(std::make_shared<NSLock>()) {}

void DataRetrieverExecutive::startQueue_withCallback(Commands commands, RetrievalCallback callback) {
    if (callback) {
        // The transaction counts as unfinished while anything holds its callback: the builder thread
        // lets go of it after the last delivery, an operation queue when it drops the operation.
        {
            std::lock_guard lock(finishMutex_);
            ++unfinished_;
        }
        std::shared_ptr<void> pending(nullptr, [](void*) { instance()->transactionFinished(); });
        callback = [pending = std::move(pending), deliver = std::move(callback)](const Value& content) { deliver(content); };
    }
    if (commands.size() == 1 && commands.front()) {
        const auto& command = commands.front();
        if (auto queue = command->operationQueue()) {
            const bool clear = command->clearPreviousCommands();
            auto operation = PJCommandOperation::initWithQueue_withManager(std::move(commands), std::move(callback));
            if (clear) queue->cancelAllOperations();
            queue->addOperation(operation);
            return;
        }
    }
    for (;;) {
        std::shared_ptr<BuilderThread> idle;
        {
            std::lock_guard lock(idleMutex_);
            if (idle_.empty()) break;
            idle = std::move(idle_.back());
            idle_.pop_back();
        }
        if (idle->runNext(commands, callback)) return;
    }
    auto thread = BuilderThread::initWithQueue_withManager(commands, callback);
    thread->setName(BuilderThread::kThreadName);
    if (thread->start() != 0) {
        // No thread to be had (a thread limit): the transaction runs on a worker of the pool instead,
        // in order with its contents as on a builder of its own.
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                       [commands = std::move(commands), callback = std::move(callback)] {
                           BuilderThread::runCommands(commands, callback);
                       });
    }
}

void DataRetrieverExecutive::builderThreadBecameIdle(const std::shared_ptr<BuilderThread>& thread) {
    std::lock_guard lock(idleMutex_);
    idle_.push_back(thread);
}

bool DataRetrieverExecutive::builderThreadEnds(const std::shared_ptr<BuilderThread>& thread) {
    std::lock_guard lock(idleMutex_);
    auto found = std::find(idle_.begin(), idle_.end(), thread);
    if (found == idle_.end()) return false;  // taken for a transaction
    idle_.erase(found);
    return true;
}

size_t DataRetrieverExecutive::idleBuilderThreadCount() const {
    std::lock_guard lock(idleMutex_);
    return idle_.size();
}

void DataRetrieverExecutive::scheduleCallback_withContent(const RetrievalCallback& callback, Value content) {
    if (content.isNull() || !callback) return;
    NSThread::performOnMainThread([&callback, &content] { callback(content); }, true);
}

void DataRetrieverExecutive::handOverLastContent(RetrievalCallback callback, Value content) {
    if (content.isNull() || !callback) return;
    NSThread::performOnMainThread(
        [callback = std::move(callback), content = std::move(content)] { callback(content); }, false);
}

void DataRetrieverExecutive::transactionFinished() {
    std::lock_guard lock(finishMutex_);
    --unfinished_;
}

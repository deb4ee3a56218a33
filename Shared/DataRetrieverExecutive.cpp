#include "DataRetrieverExecutive.h"

#include "BuilderThread.h"
#include "Foundation/NSThread.h"
#include "PJCommandOperation.h"

std::shared_ptr<DataRetrieverExecutive> DataRetrieverExecutive::instance() {
    // Builder threads reach it until the process ends, so it is never destroyed.
    static const auto* shared = new std::shared_ptr<DataRetrieverExecutive>(std::make_shared<DataRetrieverExecutive>());
    return *shared;
}

DataRetrieverExecutive::DataRetrieverExecutive() : calendarLock_(std::make_shared<NSLock>()) {}

void DataRetrieverExecutive::startQueue_withCallback(Commands commands, RetrievalCallback callback) {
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
    auto thread = BuilderThread::initWithQueue_withManager(std::move(commands), std::move(callback));
    thread->setName(BuilderThread::kThreadName);
    thread->start();
}

void DataRetrieverExecutive::scheduleCallback_withContent(const RetrievalCallback& callback, Value content) {
    if (content.isNull() || !callback) return;
    NSThread::performOnMainThread([&callback, &content] { callback(content); }, true);
}

#include "BuilderThread.h"

#include "DataRetrieverExecutive.h"

std::shared_ptr<BuilderThread> BuilderThread::initWithQueue_withManager(Commands commands, RetrievalCallback callback) {
    return std::make_shared<BuilderThread>(std::move(commands), std::move(callback));
}

BuilderThread::BuilderThread(Commands commands, RetrievalCallback callback)
    : commandsQueue_(std::move(commands)), callback_(std::move(callback)) {}

void BuilderThread::main() {
    for (const auto& command : commandsQueue_) {
        if (!command) continue;
        Value content = command->runCommandAndReturnContent();
        DataRetrieverExecutive::instance()->scheduleCallback_withContent(callback_, std::move(content));
    }
}

NSThread::Dictionary& BuilderThread::threadDictionary() {
    Dictionary& dictionary = NSThread::threadDictionary();
    dictionary[kCustomInfoKey] = std::string(kThreadName);
    return dictionary;
}

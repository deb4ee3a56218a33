#pragma once

#include <memory>
#include <vector>

#include "Foundation/NSThread.h"
#include "TransactionCommand.h"

// The worker thread of one retrieval transaction: runs its commands in order and hands each content
// to the manager on the main thread, waiting until the manager has handled it before the next command
// runs. Threads are never pooled or reused; one ends when its commands are done.
class BuilderThread : public NSThread {
public:
    using Commands = std::vector<std::shared_ptr<TransactionCommand>>;

    static constexpr const char* kThreadName = "Builder Thread";
    static constexpr const char* kCustomInfoKey = "Custom Info";

    // A thread exists only with its commands: the plain initialisers answer nothing.
    static std::shared_ptr<BuilderThread> init() { return nullptr; }
    static std::shared_ptr<BuilderThread> initWithQueue_withManager(Commands commands, RetrievalCallback callback);

    void main() override;
    // The thread dictionary, with "Builder Thread" stored under "Custom Info" each time it is asked for.
    Dictionary& threadDictionary() override;

    const Commands& commandsQueue() const { return commandsQueue_; }

    // Made by initWithQueue_withManager.
    BuilderThread(Commands commands, RetrievalCallback callback);

private:
    const Commands commandsQueue_;
    const RetrievalCallback callback_;
};

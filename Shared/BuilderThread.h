#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "Foundation/NSThread.h"
#include "TransactionCommand.h"

// The worker thread of a retrieval transaction: runs its commands in order and hands each content to
// the manager on the main thread, waiting until the manager has handled it before the next command
// runs. A transaction has its thread to itself from its first command to its last delivery.
//
// Once its transaction is done, a builder thread waits idle for up to kIdleSeconds, and the executive
// hands the next transaction to an idle thread before it makes a new one. Every transaction still
// runs alone on one thread named "Builder Thread"; what is saved is what a fresh thread pays again
// for its first feed: the URL loader's handle, the parser's buffers, the date formatters, a malloc
// arena. A thread that stays idle ends.
class BuilderThread : public NSThread {
public:
    using Commands = std::vector<std::shared_ptr<TransactionCommand>>;

    static constexpr const char* kThreadName = "Builder Thread";
    static constexpr const char* kCustomInfoKey = "Custom Info";
    static constexpr double kIdleSeconds = 5;
    // How long an idle thread waits for work (kIdleSeconds unless a test shortens it).
    static double idleSeconds();
    static void setIdleSeconds(double seconds);

    // A thread exists only with its commands: the plain initialisers answer nothing.
    static std::shared_ptr<BuilderThread> init() { return nullptr; }
    static std::shared_ptr<BuilderThread> initWithQueue_withManager(Commands commands, RetrievalCallback callback);

    // Runs the transaction, then the ones handed over while idle, until it has been idle too long.
    void main() override;
    // The thread dictionary, with "Builder Thread" stored under "Custom Info" each time it is asked for.
    Dictionary& threadDictionary() override;

    // The commands of the transaction it runs (or ran last).
    Commands commandsQueue() const;

    // Gives an idle thread its next transaction. False when it has stopped waiting (it is ending).
    bool runNext(Commands commands, RetrievalCallback callback);

    // Made by initWithQueue_withManager.
    BuilderThread(Commands commands, RetrievalCallback callback);

    // Runs a transaction's commands on the calling thread, delivering their contents as a builder does.
    static void runCommands(const Commands& commands, RetrievalCallback callback);

private:

    mutable std::mutex mutex_;
    std::condition_variable handedOver_;
    Commands commandsQueue_;
    RetrievalCallback callback_;
    bool hasNext_ = false;
    bool ending_ = false;
};

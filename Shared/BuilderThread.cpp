#include "BuilderThread.h"

#include <atomic>
#include <chrono>
#include <utility>

#include "DataRetrieverExecutive.h"
#include "System/ProcessShutdown.h"

namespace {
std::atomic<double> idleLimit{BuilderThread::kIdleSeconds};
}

double BuilderThread::idleSeconds() { return idleLimit.load(); }
void BuilderThread::setIdleSeconds(double seconds) { idleLimit.store(seconds); }

std::shared_ptr<BuilderThread> BuilderThread::initWithQueue_withManager(Commands commands, RetrievalCallback callback) {
    return std::make_shared<BuilderThread>(std::move(commands), std::move(callback));
}

BuilderThread::BuilderThread(Commands commands, RetrievalCallback callback)
    : commandsQueue_(std::move(commands)), callback_(std::move(callback)) {}

BuilderThread::Commands BuilderThread::commandsQueue() const {
    std::lock_guard lock(mutex_);
    return commandsQueue_;
}

void BuilderThread::runCommands(const Commands& commands, RetrievalCallback callback) {
    const auto executive = DataRetrieverExecutive::instance();
    // A builder running commands parses and builds with what exit destroys: the process's shutdown
    // waits for it (an idle one only waits, and is left).
    static ProcessShutdown::Counter& runs = ProcessShutdown::counter(ProcessShutdown::Stage::Threads, "builder threads");
    const ProcessShutdown::Counter::Scope running(runs);
    size_t remaining = commands.size();
    for (const auto& command : commands) {
        --remaining;
        if (!command) continue;
        Value content = command->runCommandAndReturnContent();
        if (remaining == 0) {
            // Nothing runs after the last command, so nothing has to wait for its delivery: the thread
            // is free at once instead of being woken again when the main thread is done with it.
            executive->handOverLastContent(std::move(callback), std::move(content));
        } else {
            executive->scheduleCallback_withContent(callback, std::move(content));
        }
    }
}

void BuilderThread::main() {
    setName(kThreadName);
    const auto executive = DataRetrieverExecutive::instance();
    const auto self = std::static_pointer_cast<BuilderThread>(shared_from_this());
    Commands commands;
    RetrievalCallback callback;
    {
        std::lock_guard lock(mutex_);
        commands = commandsQueue_;
        callback = std::exchange(callback_, nullptr);
    }
    for (;;) {
        runCommands(commands, std::exchange(callback, nullptr));
        commands.clear();
        executive->builderThreadBecameIdle(self);
        std::unique_lock lock(mutex_);
        const bool handed = handedOver_.wait_for(lock, std::chrono::duration<double>(idleSeconds()), [this] { return hasNext_; });
        if (!handed) {
            // Stop being offered work; a transaction handed over in the meantime still runs.
            lock.unlock();
            const bool withdrawn = executive->builderThreadEnds(self);
            lock.lock();
            if (withdrawn) {
                ending_ = true;
                return;
            }
            handedOver_.wait(lock, [this] { return hasNext_; });
        }
        hasNext_ = false;
        commands = commandsQueue_;
        callback = std::exchange(callback_, nullptr);
    }
}

bool BuilderThread::runNext(Commands commands, RetrievalCallback callback) {
    {
        std::lock_guard lock(mutex_);
        if (ending_) return false;
        commandsQueue_ = std::move(commands);
        callback_ = std::move(callback);
        hasNext_ = true;
    }
    // Woken after the lock is let go, so the thread does not wake only to wait for it.
    handedOver_.notify_one();
    return true;
}

NSThread::Dictionary& BuilderThread::threadDictionary() {
    Dictionary& dictionary = NSThread::threadDictionary();
    dictionary[kCustomInfoKey] = std::string(kThreadName);
    return dictionary;
}

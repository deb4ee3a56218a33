/*
 * Runs a list of commands one after another and passes each result, with the shared callback, to
 * DataRetrieverExecutive for scheduling.
 */
#include "PJCommandOperation.h"

#include "DataRetrieverExecutive.h"

std::shared_ptr<PJCommandOperation> PJCommandOperation::initWithQueue_withManager(Commands commands,
                                                                                  RetrievalCallback callback) {
    return std::make_shared<PJCommandOperation>(std::move(commands), std::move(callback));
}

PJCommandOperation::PJCommandOperation(Commands commands, RetrievalCallback callback)
    : commandsQueue_(std::move(commands)), callback_(std::move(callback)) {}

void PJCommandOperation::main() {
    for (const auto& command : commandsQueue_) {
        if (!command) continue;
        Value content = command->runCommandAndReturnContent();
        // Checked after the command, so a cancellation during its run still drops its content. The
        // loop goes on: later commands run too, but their contents are dropped.
        if (isCancelled()) continue;
        DataRetrieverExecutive::instance()->scheduleCallback_withContent(callback_, std::move(content));
    }
}

#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "TransactionCommand.h"

// A favourites request that no screen makes: answers an empty content, on a serial queue of its own.
class FavoriteCommand : public TransactionCommand {
public:
    static std::shared_ptr<NSOperationQueue> sharedQueue();
    std::shared_ptr<NSOperationQueue> operationQueue() override { return sharedQueue(); }
    bool clearPreviousCommands() override { return false; }

    Value runCommandAndReturnContent() override;
};

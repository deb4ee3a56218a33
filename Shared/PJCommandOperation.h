#pragma once

#include <memory>
#include <vector>

#include "Foundation/NSOperation.h"
#include "TransactionCommand.h"

// A lone command that brings its own queue runs as this operation on that queue. A content that
// comes back after the operation was cancelled (a newer request superseded it) is dropped.
class PJCommandOperation : public NSOperation {
public:
    using Commands = std::vector<std::shared_ptr<TransactionCommand>>;

    static std::shared_ptr<PJCommandOperation> initWithQueue_withManager(Commands commands,
                                                                         RetrievalCallback callback);
    PJCommandOperation(Commands commands, RetrievalCallback callback);

    void main() override;
    const Commands& commandsQueue() const { return commandsQueue_; }

private:
    const Commands commandsQueue_;
    const RetrievalCallback callback_;
};

#pragma once

#include <memory>
#include <string>

#include "StoreServices/StoreURLOperation.h"

class QVCloudSyncTransaction;

// The store operation that sends one sync request; it remembers which request class made it and the
// transaction it carries.
class QVCloudSyncStoreURLOperation : public StoreURLOperation {
public:
    const std::string& sourceOperationClass() const { return sourceOperationClass_; }
    void setSourceOperationClass(std::string name) { sourceOperationClass_ = std::move(name); }
    const std::shared_ptr<QVCloudSyncTransaction>& sourceOperationContext() const { return sourceOperationContext_; }
    void setSourceOperationContext(std::shared_ptr<QVCloudSyncTransaction> transaction) {
        sourceOperationContext_ = std::move(transaction);
    }

    // "<Class: address> (PrimaryURL: url)".
    std::string description() const override;

private:
    std::string sourceOperationClass_;
    std::shared_ptr<QVCloudSyncTransaction> sourceOperationContext_;
};

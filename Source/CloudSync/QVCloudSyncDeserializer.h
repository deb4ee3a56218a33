#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

class QVCloudSyncController;
class QVCloudSyncDeserializer;
class QVCloudSyncTransaction;

class QVCloudsyncDeserializeOperationDelegate {
public:
    virtual ~QVCloudsyncDeserializeOperationDelegate() = default;
    // Every merge is done; `shouldReschedule` asks for the transaction to be sent again.
    virtual void deserializeOperationDidFinish_shouldReschedule(QVCloudSyncDeserializer& deserializer,
                                                                bool shouldReschedule) = 0;
};

// The answer statuses the engine knows.
enum QVCloudSyncStatus : int32_t {
    QVCloudSyncStatusSuccess = 0,
    QVCloudSyncStatusVersionMismatch = 1198,
    QVCloudSyncStatusBackoff = 1197,
    QVCloudSyncStatusUnsupportedClient = 1101,
    QVCloudSyncStatusValidationError = -2,
    QVCloudSyncStatusGenericError = -3,
    QVCloudSyncStatusAuthenticationError = -4,
    QVCloudSyncStatusMissing = -1,
};

// Reads a sync answer {"status": n, "retry-seconds": s, "values": [{"key", "version", "value"}]} and
// hands each value, inflated, to the transaction's processor. Values are inflated when the answer
// is read, each up to maximumValueLength bytes and all of them together up to maximumAnswerLength
// (a small answer of many values that each inflate a thousandfold must not take the memory of
// thousands of times its size): an answer beyond either bound is refused as a whole
// (hasOversizedValue) and nothing more of it is inflated. A value that does not inflate reaches the
// processor as nothing. Entries without a string "key" are skipped.
class QVCloudSyncDeserializer : public NSObject {
public:
    static constexpr size_t kDefaultMaximumValueLength = 4u << 20;
    static constexpr size_t kDefaultMaximumAnswerLength = 32u << 20;

    QVCloudSyncDeserializer(std::shared_ptr<QVCloudSyncTransaction> transaction, Value response,
                            size_t maximumValueLength = kDefaultMaximumValueLength,
                            size_t maximumAnswerLength = kDefaultMaximumAnswerLength);

    const std::shared_ptr<QVCloudSyncTransaction>& transaction() const { return transaction_; }
    const Value& serverResponse() const { return serverResponse_; }
    int32_t status() const { return status_; }
    uint32_t retrySeconds() const { return retrySeconds_; }
    std::shared_ptr<QVCloudsyncDeserializeOperationDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<QVCloudsyncDeserializeOperationDelegate>& delegate) { delegate_ = delegate; }
    std::vector<std::string> pendingDeserializations() const;
    // A controller for the deserializer's owner to keep with it; the engine never sets it.
    const std::shared_ptr<QVCloudSyncController>& cloudSyncController() const { return cloudSyncController_; }
    void setCloudSyncController(std::shared_ptr<QVCloudSyncController> controller) { cloudSyncController_ = std::move(controller); }

    bool success() const { return status_ == QVCloudSyncStatusSuccess; }
    bool versionMismatch() const { return status_ == QVCloudSyncStatusVersionMismatch; }
    bool hasBackoff() const { return retrySeconds_ != 0; }
    bool unsupportedClient() const { return status_ == QVCloudSyncStatusUnsupportedClient; }
    bool validationError() const { return status_ == QVCloudSyncStatusValidationError; }
    bool authenticationError() const { return status_ == QVCloudSyncStatusAuthenticationError; }
    bool genericError() const { return status_ == QVCloudSyncStatusGenericError; }
    // A value, or all of them together, inflates beyond its bound: the answer must not be merged.
    bool hasOversizedValue() const { return oversized_; }
    // The keys of the answer's values, for log lines that must not show the values themselves.
    std::vector<std::string> responseKeys() const;

    void deserialize();
    void finishedDeserializationForKey(size_t entry);

private:
    struct Entry {
        std::string key;
        Value version;
        std::optional<Value::Data> data;
    };
    void delegateOperationDidFinish();

    mutable std::mutex pendingMutex_;
    std::vector<size_t> pending_;
    std::shared_ptr<QVCloudSyncTransaction> transaction_;
    Value serverResponse_;
    int32_t status_ = QVCloudSyncStatusMissing;
    uint32_t retrySeconds_ = 0;
    std::shared_ptr<QVCloudSyncController> cloudSyncController_;
    bool isDirty_ = false;
    bool oversized_ = false;
    std::vector<Entry> entries_;
    std::weak_ptr<QVCloudsyncDeserializeOperationDelegate> delegate_;
};

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

class QVCloudSyncError;
class QVCloudSyncTransaction;

// What a transaction's processor supplies to the sync controller and how it takes the answers back.
// The three pure messages are required. The others have defaults that mean "not implemented":
// keysForTransaction answers nullopt (the transaction's own keys are sent) and
// requiresUserOptInForTransaction answers nullopt (taken as YES: the transaction runs only for the
// store account the user accepted). Processors register their class, whose name keys the rate clamps.
class QVCloudSyncTransactionProcessing : public NSObject {
public:
    using FinishedBlock = std::function<void(bool stillDiffers)>;

    // The version last stored for the key, or nullopt (sent as "0").
    virtual std::optional<std::string> versionForGetTransaction_key(const std::shared_ptr<QVCloudSyncTransaction>& transaction,
                                                                     const std::string& key) = 0;
    // The value to write (nullopt: the key is not sent) and, through `version`, the version it is based
    // on (left empty: sent as "1").
    virtual std::optional<Value::Data> dataForSetTransaction_key_version(
        const std::shared_ptr<QVCloudSyncTransaction>& transaction, const std::string& key,
        std::optional<std::string>& version) = 0;
    // Merges the server's value (inflated; nullopt when absent or unreadable) and calls `finished`
    // exactly once, with YES when the local side still differs from the server's after the merge.
    // The version is the server's, passed on as the answer held it (null when absent).
    virtual void transaction_mergeData_forKey_version_mismatch_finishedBlock(
        const std::shared_ptr<QVCloudSyncTransaction>& transaction, const std::optional<Value::Data>& data,
        const std::string& key, const Value& version, bool mismatch, const FinishedBlock& finished) = 0;

    virtual std::optional<std::vector<std::string>> keysForTransaction(const std::shared_ptr<QVCloudSyncTransaction>&) {
        return std::nullopt;
    }
    // Why the local data of the transaction could not be read (its keys, or a value to send), asked
    // once its payload is made; nullopt when all of it was read. The transaction then fails with that
    // reason and nothing of it is sent: what was read is not the whole of what is stored.
    virtual std::optional<std::string> localReadFailureForTransaction(const std::shared_ptr<QVCloudSyncTransaction>&) {
        return std::nullopt;
    }
    // YES and nullptr on success; NO with the error at each failure.
    virtual void transactionDidFinish_success_error(const std::shared_ptr<QVCloudSyncTransaction>&, bool,
                                                    const QVCloudSyncError*) {}
    virtual std::optional<bool> requiresUserOptInForTransaction(const std::shared_ptr<QVCloudSyncTransaction>&) {
        return std::nullopt;
    }
};

// The processor's answer to the opt-in question, YES when it gives none.
bool QVCloudSyncTransactionRequiresUserOptIn(const std::shared_ptr<QVCloudSyncTransaction>& transaction);

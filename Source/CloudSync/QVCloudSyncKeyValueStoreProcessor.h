#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CloudSync/QVCloudSyncTransactionProcessing.h"
#include "Foundation/Value.h"

// The processor of one key-value store call: supplies the values of a write, collects those of a
// read, asks for a write to be sent again when the server's versions moved, and schedules the whole
// call again when the clamps refuse it. Its completion block runs exactly once for the call: YES
// with the values on success, NO on any failure other than a clamp refusal (which is retried).
// Runs on the controller's queue.
class QVCloudSyncKeyValueStoreProcessor : public QVCloudSyncTransactionProcessing {
public:
    using Values = std::map<std::string, Value::Data>;
    using CompletionBlock = std::function<void(bool success, const Values& values)>;
    // Schedules the call again; the flag says whether the refusal carried no retry seconds.
    using RetryBlock = std::function<void(bool withoutSeconds)>;

    const CompletionBlock& completionBlock() const { return completionBlock_; }
    void setCompletionBlock(CompletionBlock block) { completionBlock_ = std::move(block); }
    const std::vector<std::string>& keys() const { return keys_; }
    void setKeys(std::vector<std::string> keys) { keys_ = std::move(keys); }
    const std::optional<Values>& values() const { return values_; }
    void setValues(std::optional<Values> values) { values_ = std::move(values); }
    const std::optional<std::map<std::string, std::string>>& versions() const { return versions_; }
    void setRetryBlock(RetryBlock block) { retryBlock_ = std::move(block); }
    // The wait before a retry after a clamp refusal that carries no retry seconds (set by the store).
    void setClampBackOff(double seconds) { clampBackOff_ = seconds; }

    std::optional<std::string> versionForGetTransaction_key(const std::shared_ptr<QVCloudSyncTransaction>& transaction,
                                                            const std::string& key) override;
    std::optional<Value::Data> dataForSetTransaction_key_version(const std::shared_ptr<QVCloudSyncTransaction>& transaction,
                                                                 const std::string& key,
                                                                 std::optional<std::string>& version) override;
    void transaction_mergeData_forKey_version_mismatch_finishedBlock(const std::shared_ptr<QVCloudSyncTransaction>& transaction,
                                                                     const std::optional<Value::Data>& data,
                                                                     const std::string& key, const Value& version,
                                                                     bool mismatch, const FinishedBlock& finished) override;
    void transactionDidFinish_success_error(const std::shared_ptr<QVCloudSyncTransaction>& transaction, bool success,
                                            const QVCloudSyncError* error) override;

private:
    void complete(bool success);

    CompletionBlock completionBlock_;
    std::vector<std::string> keys_;
    std::optional<Values> values_;
    std::optional<std::map<std::string, std::string>> versions_;
    RetryBlock retryBlock_;
    double clampBackOff_ = 0.5;
    bool completed_ = false;
    // A sign-in or account error came and its resolution is pending; cleared when the transaction is
    // sent again (a retry), so a refusal of the retried request waits for its own resolution.
    bool awaitingResolution_ = false;
};

#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CloudSync/QVCloudSyncKeyValueStoreProcessor.h"
#include "CloudSync/QVCloudSyncTransaction.h"
#include "Foundation/NSObject.h"

class QVCloudSyncController;

// Raw data under string keys in one sync domain, read and written through the sync controller. Each
// call becomes one transaction with a processor of its own, and its completion runs exactly once, on
// the controller's queue (or on the calling thread when the controller's delegate refuses it): YES
// with the values (a read's by key, a write's as written), NO on a failure. A call refused by the
// clamps is made again later and completes then: after the refusal's retry seconds (at least 0.5 s),
// or, for a refusal without seconds, after a wait that doubles from 0.5 s up to maximumClampBackOff.
class QVCloudSyncKeyValueStore : public NSObject {
public:
    using Values = QVCloudSyncKeyValueStoreProcessor::Values;
    using CompletionBlock = QVCloudSyncKeyValueStoreProcessor::CompletionBlock;
    static constexpr double kDefaultMaximumClampBackOff = 300;

    explicit QVCloudSyncKeyValueStore(std::shared_ptr<QVCloudSyncController> controller);
    // A store needs its controller: this raises NSGenericException.
    QVCloudSyncKeyValueStore();

    const std::shared_ptr<QVCloudSyncController>& controller() const { return controller_; }
    // nullopt: the controller's default domain.
    std::optional<std::string> domain() const;
    void setDomain(std::optional<std::string> domain);
    double maximumClampBackOff() const { return maximumClampBackOff_.load(); }
    void setMaximumClampBackOff(double seconds) { maximumClampBackOff_ = seconds; }

    // A nullopt value or key schedules a write without keys (which sends nothing).
    void setData_forKey_completion(const std::optional<Value::Data>& data, const std::optional<std::string>& key,
                                   CompletionBlock completion);
    void dataForKey_completion(const std::string& key, CompletionBlock completion);
    void dataForKeys_completion(const std::vector<std::string>& keys, CompletionBlock completion);
    void setDataAndKeysFromDictionary_completion(const Values& values, CompletionBlock completion);

    // The common step; `clampRefusals` counts the call's refusals without retry seconds so far.
    void scheduleTransactionWithType_completion_keys_values(QVCloudSyncTransactionType type, CompletionBlock completion,
                                                            std::vector<std::string> keys, std::optional<Values> values,
                                                            int clampRefusals = 0);

private:
    std::shared_ptr<QVCloudSyncController> controller_;
    mutable std::mutex mutex_;
    std::optional<std::string> domain_;
    std::atomic<double> maximumClampBackOff_{kDefaultMaximumClampBackOff};
};

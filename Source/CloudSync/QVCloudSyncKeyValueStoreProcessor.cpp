#include "CloudSync/QVCloudSyncKeyValueStoreProcessor.h"

#include <algorithm>

#include "CloudSync/QVCloudSyncError.h"
#include "CloudSync/QVCloudSyncTransaction.h"
#include "Dispatch/Dispatch.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVCloudSyncKeyValueStoreProcessor, NSObject);

std::optional<std::string> QVCloudSyncKeyValueStoreProcessor::versionForGetTransaction_key(
    const std::shared_ptr<QVCloudSyncTransaction>&, const std::string& key) {
    awaitingResolution_ = false;  // the request is being made again: any earlier error was resolved
    if (!versions_) return std::nullopt;
    auto it = versions_->find(key);
    return it == versions_->end() ? std::nullopt : std::optional(it->second);
}

std::optional<Value::Data> QVCloudSyncKeyValueStoreProcessor::dataForSetTransaction_key_version(
    const std::shared_ptr<QVCloudSyncTransaction>& transaction, const std::string& key, std::optional<std::string>& version) {
    version = versionForGetTransaction_key(transaction, key);
    if (!values_) return std::nullopt;
    auto it = values_->find(key);
    return it == values_->end() ? std::nullopt : std::optional(it->second);
}

void QVCloudSyncKeyValueStoreProcessor::transaction_mergeData_forKey_version_mismatch_finishedBlock(
    const std::shared_ptr<QVCloudSyncTransaction>& transaction, const std::optional<Value::Data>& data,
    const std::string& key, const Value& version, bool mismatch, const FinishedBlock& finished) {
    if (mismatch && !versions_) versions_.emplace();
    // An entry without a version leaves the key's version as it was.
    if (versions_ && (version.isString() || version.isNumber())) (*versions_)[key] = version.stringValue();
    const bool isGet = transaction && transaction->type() == QVCloudSyncTransactionTypeGet;
    if (isGet && data) {
        if (!values_) values_.emplace();
        (*values_)[key] = *data;
    }
    finished(mismatch && !isGet);
}

void QVCloudSyncKeyValueStoreProcessor::complete(bool success) {
    if (std::exchange(completed_, true)) return;
    if (completionBlock_) completionBlock_(success, values_.value_or(Values{}));
}

void QVCloudSyncKeyValueStoreProcessor::transactionDidFinish_success_error(
    const std::shared_ptr<QVCloudSyncTransaction>&, bool success, const QVCloudSyncError* error) {
    if (completed_) return;
    if (success) {
        complete(true);
        return;
    }
    if (error && error->isClampError()) {
        // The call is made again by a new processor; this one is done without a word.
        completed_ = true;
        double delay = error->retrySeconds() > 0 ? std::max(0.5, 1.01 * error->retrySeconds()) : clampBackOff_;
        if (auto retry = retryBlock_) {
            auto queue = dispatch_get_current_queue();
            if (!queue) queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
            bool withoutSeconds = error->retrySeconds() <= 0;
            dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(delay * NSEC_PER_SEC)), queue,
                           [retry, withoutSeconds] { retry(withoutSeconds); });
        }
        return;
    }
    // An account or sign-in error waits for its resolution: a retry sends the same transaction again
    // (its outcome comes later), a cancellation reports a second failure, which ends the call.
    const bool resolvable = error && (error->isAuthenticationError() || error->code == QVCloudSyncErrorUserCancelledSignIn ||
                                      error->code == QVCloudSyncErrorUserEnteredWrongCredentials);
    if (resolvable && !awaitingResolution_) {
        awaitingResolution_ = true;
        return;
    }
    complete(false);
}

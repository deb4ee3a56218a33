/*
 * Runs a get and a set transaction on a controller and reports the outcome through one completion.
 * The run method fills the pending list, becomes the delegate and schedules both; the delegate
 * callbacks then shrink the list or record a failure, and end hands out the result. The mutex
 * guards the list, the failures and the completion, and is released before scheduling and before
 * the completion is called.
 */
#include "Annotations/AEAnnotationSyncRunner.h"

#include <algorithm>

#include "CloudSync/QVCloudSyncTransaction.h"

AEAnnotationSyncRunner::AEAnnotationSyncRunner(std::shared_ptr<QVCloudSyncController> controller,
                                               std::shared_ptr<AEAnnotationCloudSyncProcessor> processor)
    : controller_(std::move(controller)), processor_(std::move(processor)) {}

void AEAnnotationSyncRunner::run(Completion completion) {
    {
        std::lock_guard lock(mutex_);
        completion_ = std::move(completion);
        failures_.clear();
        pending_.clear();
        for (auto type : {QVCloudSyncTransactionTypeGet, QVCloudSyncTransactionTypeSet}) {
            auto url = type == QVCloudSyncTransactionTypeGet ? controller_->defaultGetURL() : controller_->defaultSetURL();
            auto transaction = QVCloudSyncTransaction::initWithType_domain_URL_keys(type, controller_->defaultDomain(), url, std::nullopt);
            transaction->setProcessor(processor_);
            pending_.push_back(transaction);
        }
    }
    // Set before anything is scheduled so that no callback is missed. shared_from_this needs the
    // runner to be owned by a shared_ptr, and throws otherwise.
    controller_->setDelegate(shared_from_this());
    std::vector<std::shared_ptr<QVCloudSyncTransaction>> transactions;
    {
        std::lock_guard lock(mutex_);
        // The loop walks a copy because a finished transaction is erased from pending_, and the
        // lock cannot be held since the callbacks take it too.
        transactions = pending_;
    }
    for (const auto& t : transactions) controller_->scheduleTransaction(t);
}

std::optional<bool> AEAnnotationSyncRunner::cloudSyncController_transactionDidFailWithError(QVCloudSyncController&,
                                                                                            const QVCloudSyncError& error) {
    {
        std::lock_guard lock(mutex_);
        failures_.push_back(error);
    }
    // Called after the lock is released, as end locks the same non-recursive mutex. The first
    // failure ends the round without waiting for the other transaction.
    end(false);
    return false;
}

void AEAnnotationSyncRunner::cloudSyncController_transactionDidFinish(QVCloudSyncController&,
                                                                      const std::shared_ptr<QVCloudSyncTransaction>& transaction) {
    bool done = false;
    {
        std::lock_guard lock(mutex_);
        std::erase(pending_, transaction);
        done = pending_.empty();
    }
    if (done) end(true);
}

void AEAnnotationSyncRunner::end(bool success) {
    Completion completion;
    std::vector<QVCloudSyncError> failures;
    {
        std::lock_guard lock(mutex_);
        // Taking the completion out makes a later call find it empty, so a second failure reports
        // nothing more.
        std::swap(completion, completion_);
        failures = failures_;
    }
    // Run without the lock, so the completion may itself start another round on this runner.
    if (completion) completion(success, failures);
}

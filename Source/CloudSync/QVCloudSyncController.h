#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CloudSync/QVCloudSyncClampsController.h"
#include "CloudSync/QVCloudSyncDeserializer.h"
#include "CloudSync/QVCloudSyncError.h"
#include "CloudSync/QVCloudSyncRequest.h"
#include "CloudSync/QVCloudSyncStoreAuthenticationController.h"
#include "CloudSync/QVCloudSyncTransaction.h"
#include "CloudSync/QVCloudSyncTransactionProcessing.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSOperationQueue.h"
#include "UIKit/UIApplicationTypes.h"

class QVCloudSyncController;

// What the controller's owner hears. Every message is optional: nullopt means "not implemented".
class QVCloudSyncControllerDelegate {
public:
    virtual ~QVCloudSyncControllerDelegate() = default;
    // On the scheduling thread; NO refuses the transaction (delegate-cancelled error).
    virtual std::optional<bool> cloudSyncController_shouldScheduleTransaction(
        QVCloudSyncController&, const std::shared_ptr<QVCloudSyncTransaction>&) {
        return std::nullopt;
    }
    // On the main thread; YES when the delegate resolves the error itself (resolveError_resolution).
    virtual std::optional<bool> cloudSyncController_transactionDidFailWithError(QVCloudSyncController&,
                                                                              const QVCloudSyncError&) {
        return std::nullopt;
    }
    // On the main thread, asynchronously.
    virtual void cloudSyncController_transactionDidFinish(QVCloudSyncController&,
                                                          const std::shared_ptr<QVCloudSyncTransaction>&) {}
};

enum QVCloudSyncErrorResolution : int {
    QVCloudSyncErrorResolutionDefault = 0,
    QVCloudSyncErrorResolutionRetry = 1,
    QVCloudSyncErrorResolutionCancel = 2,
};

// The sync engine: runs scheduled transactions one at a time in order, checks each against the
// clamps and the store account, sends it, acts on the answer's status and reports to the
// transaction's processor and, on the main thread, to the delegate. A failed current transaction
// waits for a resolution (the delegate's or the default one) before the next runs.
//
// All state lives on one private serial queue; the transport runs on a serial operation queue and
// its callbacks move to the controller's queue. Make controllers with std::make_shared.
//
// Where the engine would stall or act without the user, it does the sound thing: an answer whose
// status it does not know (or a 1197 without seconds, or a value larger than the bound) fails the
// transaction with the unknown error so the queue moves on; an account mismatch or a signed-out
// accepted account is cancelled by default (only an explicit retry accepts another account); a
// retried transaction that is current is ended before it is scheduled again; transactions cancelled
// while an error is resolved are still reported to their processors (not to the delegate).
class QVCloudSyncController : public NSObject,
                              public QVCloudSyncOperationDelegate,
                              public QVCloudsyncDeserializeOperationDelegate {
public:
    static constexpr char kQueueLabel[] = "com.kestrum.QVCloudSyncController";
    static constexpr char kOperationQueueName[] = "com.kestrum.QVCloudSyncQueue";
    static constexpr double kValidationBackOff = 60;
    static constexpr double kGenericErrorBackOff = 10;

    explicit QVCloudSyncController(std::shared_ptr<QVCloudSyncStoreAuthenticationController> authentication = nullptr);
    ~QVCloudSyncController() override;

    // --- Owner's settings ---
    std::shared_ptr<QVCloudSyncControllerDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<QVCloudSyncControllerDelegate>& delegate);
    std::shared_ptr<const NSURL> defaultGetURL() const;
    void setDefaultGetURL(std::shared_ptr<const NSURL> url);
    std::shared_ptr<const NSURL> defaultSetURL() const;
    void setDefaultSetURL(std::shared_ptr<const NSURL> url);
    std::optional<std::string> defaultDomain() const;
    void setDefaultDomain(std::optional<std::string> domain);
    bool isEnabled() const { return enabled_.load(); }
    void setEnabled(bool enabled);
    const std::shared_ptr<QVCloudSyncStoreAuthenticationController>& authenticationController() const {
        return authenticationController_;
    }
    // Seconds one exchange with the server may take (60 by default).
    double requestTimeout() const { return requestTimeout_.load(); }
    void setRequestTimeout(double seconds) { requestTimeout_ = seconds; }
    // The clamps, for tests that give them a clock (use them only through performBlock).
    const std::shared_ptr<QVCloudSyncClampsController>& clampsController() const { return clampsController_; }
    const dispatch_queue_t& dispatchQueue() const { return dispatchQueue_; }

    // --- Transactions ---
    std::shared_ptr<QVCloudSyncTransaction> scheduleGetTransactionWithKeys_processor(
        std::optional<std::vector<std::string>> keys, std::shared_ptr<QVCloudSyncTransactionProcessing> processor);
    std::shared_ptr<QVCloudSyncTransaction> scheduleSetTransactionWithKeys_processor(
        std::optional<std::vector<std::string>> keys, std::shared_ptr<QVCloudSyncTransactionProcessing> processor);
    void scheduleTransaction(const std::shared_ptr<QVCloudSyncTransaction>& transaction);
    void cancelScheduledTransaction(const std::shared_ptr<QVCloudSyncTransaction>& transaction);
    void resolveError_resolution(const QVCloudSyncError& error, QVCloudSyncErrorResolution resolution);
    // Clears the clamps; transactions stay.
    void reset();
    // YES when no transaction is current or pending. Never on the controller's queue.
    bool isIdle();
    void performBlock(std::function<void()> block);
    void performBlockAndWait(const std::function<void()>& block);

    // Read on the queue.
    std::shared_ptr<QVCloudSyncTransaction> currentTransaction() const { return currentTransaction_; }
    const std::vector<std::shared_ptr<QVCloudSyncTransaction>>& pendingTransactions() const { return pending_; }
    bool isResolvingError() const { return resolvingError_; }

    // --- As the request's, the operation's and the deserializer's delegate ---
    void cloudSyncOperation_scheduleURLOperation(QVCloudSyncRequest& request,
                                                 const std::shared_ptr<QVCloudSyncStoreURLOperation>& operation) override;
    void cloudSyncOperationOperationDidFinish(QVCloudSyncRequest& request) override;
    void cloudSyncRequest_localReadFailed(QVCloudSyncRequest& request, const std::string& reason) override;
    void deserializeOperationDidFinish_shouldReschedule(QVCloudSyncDeserializer& deserializer,
                                                        bool shouldReschedule) override;
    void operation_didReceiveResponse(StoreURLOperation& operation,
                                      const std::shared_ptr<NSHTTPURLResponse>& response) override;
    void operation_finishedWithOutput(StoreURLOperation& operation, const Value& output) override;
    void operation_failedWithError(StoreURLOperation& operation, const NSError& error) override;

private:
    using Transaction = std::shared_ptr<QVCloudSyncTransaction>;
    std::shared_ptr<QVCloudSyncController> self();

    void scheduleOnQueue(const Transaction& transaction);
    bool canScheduleTransaction(const Transaction& transaction, QVCloudSyncError& error);
    void addPendingTransaction(const Transaction& transaction);
    void processPendingTransactions();
    void processCurrentTransaction();
    bool authenticationCanProcessTransaction(const Transaction& transaction, const std::optional<StoreAccount>& account,
                                             QVCloudSyncError& error);
    std::shared_ptr<QVCloudSyncRequest> requestForTransaction(const Transaction& transaction,
                                                              const std::optional<StoreAccount>& account);
    void processOperationOutput(const Value& output, const StoreURLOperation* operation);
    void currentTransactionDidFinish();
    void transactionDidFail(const Transaction& transaction, const QVCloudSyncError& error, bool onQueue = true);
    void cancelTransaction(const Transaction& transaction, std::optional<QVCloudSyncError> error);
    void cancelAllTransactions(const QVCloudSyncError& error);
    void endCurrentTransaction();
    void resolveErrorOnQueue(const QVCloudSyncError& error, QVCloudSyncErrorResolution resolution);
    void errorResolutionRetry(const QVCloudSyncError& error);
    void errorResolutionCancel(const QVCloudSyncError& error);
    void errorResolutionDefault(const QVCloudSyncError& error);
    bool requireUserOptInForTransaction(const Transaction& transaction) const;
    void beginBackgroundTask();
    void endBackgroundTask();
    void delegateTransactionDidFail(const QVCloudSyncError& error);
    void delegateTransactionDidFinish(const Transaction& transaction);
    void logAnswer(const char* format, const QVCloudSyncDeserializer& deserializer);
    void settingsChanged();

    std::atomic<bool> enabled_{true};
    std::atomic<double> requestTimeout_{60};
    dispatch_queue_t dispatchQueue_;
    std::shared_ptr<NSOperationQueue> operationQueue_;
    std::vector<Transaction> pending_;
    std::shared_ptr<QVCloudSyncClampsController> clampsController_;
    std::shared_ptr<QVCloudSyncStoreAuthenticationController> authenticationController_;
    UIBackgroundTaskIdentifier backgroundTaskIdentifier_ = UIBackgroundTaskInvalid;
    mutable std::mutex settingsMutex_;
    std::weak_ptr<QVCloudSyncControllerDelegate> delegate_;
    std::shared_ptr<const NSURL> defaultGetURL_;
    std::shared_ptr<const NSURL> defaultSetURL_;
    std::optional<std::string> defaultDomain_;
    Transaction currentTransaction_;
    std::shared_ptr<QVCloudSyncDeserializer> currentDeserializer_;
    std::weak_ptr<StoreURLOperation> currentOperation_;
    // The signed-in account as the current request was made: its check, its DSID, its credentials
    // and the account an answer accepts all come from this one reading of the account file.
    std::optional<StoreAccount> currentAccount_;
    bool resolvingError_ = false;
    bool cancellingAll_ = false;
};

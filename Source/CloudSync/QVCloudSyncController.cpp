/*
 * Sends sync transactions one at a time. A transaction passes the delegate and the clamps into
 * pending_, the front one becomes currentTransaction_, its request goes out, and the answer
 * finishes it, fails it or sends it again. This state belongs to the serial dispatchQueue_, while
 * the URLs, domain and delegate have their own mutex. A transaction that fails while current stays
 * current until a resolution cancels or retries it, and nothing else starts meanwhile. Finish and
 * failure reach the delegate on the main thread, but the processor directly.
 */
#include "CloudSync/QVCloudSyncController.h"

#include <algorithm>

#include "Foundation/NSException.h"
#include "Foundation/NSThread.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIApplication.h"
#include "Utilities/QVLogger.h"

OBJC_REGISTER_CLASS(QVCloudSyncController, NSObject);

namespace {

bool sameURL(const std::shared_ptr<const NSURL>& a, const std::shared_ptr<const NSURL>& b) {
    // Two missing URLs are equal and one missing URL differs from any other. Otherwise the text is
    // compared, so setting an equal URL in a new object does not reset the clamps.
    if (!a || !b) return a == b;
    return a->absoluteString() == b->absoluteString();
}

}  // namespace

QVCloudSyncController::QVCloudSyncController(std::shared_ptr<QVCloudSyncStoreAuthenticationController> authentication)
    : dispatchQueue_(dispatch_queue_create(kQueueLabel, DISPATCH_QUEUE_SERIAL)),
      operationQueue_(std::make_shared<NSOperationQueue>()),
      clampsController_(std::make_shared<QVCloudSyncClampsController>()),
      authenticationController_(authentication ? std::move(authentication)
                                               : std::make_shared<QVCloudSyncStoreAuthenticationController>()) {
    operationQueue_->setName(kOperationQueueName);
    // Network operations run one by one, apart from dispatchQueue_, so a slow exchange does not
    // hold up the controller's own blocks.
    operationQueue_->setMaxConcurrentOperationCount(1);
}

// Queued blocks that use the controller hold a shared pointer to it, so none is left when this
// runs and the background task can be read off the queue. An open background task must still be
// ended here.
QVCloudSyncController::~QVCloudSyncController() {
    operationQueue_->cancelAllOperations();
    if (backgroundTaskIdentifier_ != UIBackgroundTaskInvalid) {
        UIApplication::sharedApplication()->endBackgroundTask(backgroundTaskIdentifier_);
    }
}

// This works only while a shared_ptr owns the controller, so it must not be called from the
// constructor or the destructor.
std::shared_ptr<QVCloudSyncController> QVCloudSyncController::self() {
    return std::static_pointer_cast<QVCloudSyncController>(shared_from_this());
}

// ---- Settings -------------------------------------------------------------------------------------

std::shared_ptr<QVCloudSyncControllerDelegate> QVCloudSyncController::delegate() const {
    std::lock_guard lock(settingsMutex_);
    // The delegate is held weakly, so this is null once it is gone; the returned pointer keeps it
    // alive for the length of a call.
    return delegate_.lock();
}
void QVCloudSyncController::setDelegate(const std::shared_ptr<QVCloudSyncControllerDelegate>& delegate) {
    std::lock_guard lock(settingsMutex_);
    delegate_ = delegate;
}
std::shared_ptr<const NSURL> QVCloudSyncController::defaultGetURL() const {
    std::lock_guard lock(settingsMutex_);
    return defaultGetURL_;
}
std::shared_ptr<const NSURL> QVCloudSyncController::defaultSetURL() const {
    std::lock_guard lock(settingsMutex_);
    return defaultSetURL_;
}
std::optional<std::string> QVCloudSyncController::defaultDomain() const {
    std::lock_guard lock(settingsMutex_);
    return defaultDomain_;
}

void QVCloudSyncController::setDefaultGetURL(std::shared_ptr<const NSURL> url) {
    bool changed;
    {
        std::lock_guard lock(settingsMutex_);
        changed = !sameURL(defaultGetURL_, url);
        defaultGetURL_ = std::move(url);
    }
    // settingsChanged locks settingsMutex_ itself, so it is called after the block above has
    // released it.
    if (changed) settingsChanged();
}
void QVCloudSyncController::setDefaultSetURL(std::shared_ptr<const NSURL> url) {
    bool changed;
    {
        std::lock_guard lock(settingsMutex_);
        changed = !sameURL(defaultSetURL_, url);
        defaultSetURL_ = std::move(url);
    }
    if (changed) settingsChanged();
}
void QVCloudSyncController::setDefaultDomain(std::optional<std::string> domain) {
    bool changed;
    {
        std::lock_guard lock(settingsMutex_);
        changed = defaultDomain_ != domain;
        defaultDomain_ = std::move(domain);
    }
    if (changed) settingsChanged();
}

// Another server or domain: what the clamps learnt of the old one does not hold.
void QVCloudSyncController::settingsChanged() {
    bool complete;
    {
        std::lock_guard lock(settingsMutex_);
        complete = defaultGetURL_ && defaultSetURL_ && defaultDomain_;
    }
    // While the settings are first filled in, only the setter that completes the three resets the
    // clamps; from then on a change to one of them is enough.
    if (complete) reset();
}

void QVCloudSyncController::setEnabled(bool enabled) {
    // The exchange returns the former value, so when several threads ask for the same state only
    // one of them queues the work. The flag changes at once; the work follows on the queue.
    if (enabled_.exchange(enabled) == enabled) return;
    auto controller = self();
    performBlock([controller, enabled] {
        if (enabled) {
            controller->processPendingTransactions();
        } else {
            controller->cancelAllTransactions(QVCloudSyncError::cloudSyncDisabledErrorWithTransaction(nullptr));
        }
    });
}

void QVCloudSyncController::reset() {
    // The clamps' dictionary belongs to the queue, so it is cleared there. The block holds the
    // clamps alone and does not keep the controller alive.
    auto clamps = clampsController_;
    performBlock([clamps] { clamps->reset(); });
}

void QVCloudSyncController::performBlock(std::function<void()> block) {
    dispatch_async(dispatchQueue_, std::move(block));
}

void QVCloudSyncController::performBlockAndWait(const std::function<void()>& block) {
    // This must not be called from a block on the controller's own queue: waiting there for a
    // later block deadlocks.
    dispatch_sync(dispatchQueue_, block);
}

// Asks on the queue and waits at most 250 ms; a queue too busy to answer by then counts as not
// idle.
bool QVCloudSyncController::isIdle() {
    auto semaphore = dispatch_semaphore_create(0);
    // The flag and the semaphore are shared with the block, which may still run after the wait has
    // given up and these locals are gone.
    auto idle = std::make_shared<std::atomic<bool>>(false);
    auto controller = self();
    performBlock([controller, semaphore, idle] {
        *idle = !controller->currentTransaction_ && controller->pending_.empty();
        dispatch_semaphore_signal(semaphore);
    });
    if (dispatch_semaphore_wait(semaphore, dispatch_time(DISPATCH_TIME_NOW, 250 * static_cast<int64_t>(NSEC_PER_MSEC))) != 0) {
        return false;
    }
    return *idle;
}

// ---- Scheduling -----------------------------------------------------------------------------------

std::shared_ptr<QVCloudSyncTransaction> QVCloudSyncController::scheduleGetTransactionWithKeys_processor(
    std::optional<std::vector<std::string>> keys, std::shared_ptr<QVCloudSyncTransactionProcessing> processor) {
    auto transaction = QVCloudSyncTransaction::initWithType_domain_URL_keys(QVCloudSyncTransactionTypeGet, defaultDomain(),
                                                                            defaultGetURL(), std::move(keys));
    // The processor is set before scheduling because scheduling already needs it: a refusal is
    // reported to it, and its class is part of the clamp key. A missing default URL or domain is
    // not caught here but on the queue.
    transaction->setProcessor(std::move(processor));
    scheduleTransaction(transaction);
    return transaction;
}

std::shared_ptr<QVCloudSyncTransaction> QVCloudSyncController::scheduleSetTransactionWithKeys_processor(
    std::optional<std::vector<std::string>> keys, std::shared_ptr<QVCloudSyncTransactionProcessing> processor) {
    auto transaction = QVCloudSyncTransaction::initWithType_domain_URL_keys(QVCloudSyncTransactionTypeSet, defaultDomain(),
                                                                            defaultSetURL(), std::move(keys));
    transaction->setProcessor(std::move(processor));
    scheduleTransaction(transaction);
    return transaction;
}

void QVCloudSyncController::scheduleTransaction(const std::shared_ptr<QVCloudSyncTransaction>& transaction) {
    if (!transaction) return;
    if (auto delegate = this->delegate()) {
        // The delegate is asked on the caller's thread, before anything is queued. No answer
        // counts as yes.
        auto answer = delegate->cloudSyncController_shouldScheduleTransaction(*this, transaction);
        if (answer && !*answer) {
            // The false flag keeps transactionDidFail from reading currentTransaction_, which only
            // the queue may touch.
            transactionDidFail(transaction, QVCloudSyncError::delegateCancelledErrorWithTransaction(transaction),
                               /*onQueue=*/false);
            return;
        }
    }
    auto controller = self();
    performBlock([controller, transaction] { controller->scheduleOnQueue(transaction); });
}

void QVCloudSyncController::scheduleOnQueue(const Transaction& transaction) {
    QVCloudSyncError error;
    if (!canScheduleTransaction(transaction, error)) {
        // A refused transaction never enters pending_; its processor and the delegate hear of it,
        // and the current one goes on undisturbed.
        transactionDidFail(transaction, error);
        return;
    }
    addPendingTransaction(transaction);
}

bool QVCloudSyncController::canScheduleTransaction(const Transaction& transaction, QVCloudSyncError& error) {
    // The switch, the URL and the domain come before the clamps, so a missing setting is reported
    // as such and not as a wait.
    if (!isEnabled()) {
        error = QVCloudSyncError::cloudSyncDisabledErrorWithTransaction(transaction);
        return false;
    }
    if (!transaction->URL()) {
        error = QVCloudSyncError::transactionMissingURLErrorWithTransaction(transaction);
        return false;
    }
    if (!transaction->domain()) {
        error = QVCloudSyncError::transactionMissingDomainErrorWithTransaction(transaction);
        return false;
    }
    return clampsController_->canScheduleTransaction_error(transaction, &error);
}

void QVCloudSyncController::addPendingTransaction(const Transaction& transaction) {
    // Only accepted transactions count as hits, and they count when they join the queue, not when
    // they are sent.
    clampsController_->setTimestampForTransaction(transaction);
    pending_.push_back(transaction);
    processPendingTransactions();
}

void QVCloudSyncController::cancelScheduledTransaction(const std::shared_ptr<QVCloudSyncTransaction>& transaction) {
    auto controller = self();
    performBlock([controller, transaction] {
        // By the time this block runs the transaction may have ended; cancelTransaction then finds
        // it nowhere and does nothing.
        controller->cancelTransaction(transaction, QVCloudSyncError::transactionCancelledErrorWithTransaction(transaction));
    });
}

// ---- Processing -----------------------------------------------------------------------------------

void QVCloudSyncController::processPendingTransactions() {
    // At most one transaction is current, so with A and B pending, B waits until A has ended.
    // While everything is being cancelled nothing may start.
    if (cancellingAll_ || currentTransaction_ || pending_.empty() || !isEnabled()) return;
    // The front transaction stays in pending_ while it is current; the code that ends it must
    // remove it there as well.
    currentTransaction_ = pending_.front();
    processCurrentTransaction();
}

bool QVCloudSyncController::requireUserOptInForTransaction(const Transaction& transaction) const {
    return QVCloudSyncTransactionRequiresUserOptIn(transaction);
}

bool QVCloudSyncController::authenticationCanProcessTransaction(const Transaction& transaction,
                                                               const std::optional<StoreAccount>& account,
                                                               QVCloudSyncError& error) {
    // For 60 seconds after the user accepted, the account check is skipped; without that, a retry
    // would fail on the very account just accepted.
    if (requireUserOptInForTransaction(transaction) && !clampsController_->hasUserRecentlyAcceptedSync()) {
        if (!authenticationController_->isAuthenticationValidForTransaction_account_error(transaction, account, error)) {
            return false;
        }
    }
    // The one-second hold after a failed sign-in matters only when this request would authenticate
    // again.
    if (authenticationController_->shouldAuthenticate() &&
        clampsController_->hasAuthenticatedTooRecentlyForTransaction_error(transaction, &error)) {
        return false;
    }
    return true;
}

std::shared_ptr<QVCloudSyncRequest> QVCloudSyncController::requestForTransaction(
    const Transaction& transaction, const std::optional<StoreAccount>& account) {
    auto request = std::make_shared<QVCloudSyncRequest>(transaction);
    request->setDelegate(self());
    request->setDomain(transaction->domain());
    request->setShouldAuthenticate(authenticationController_->shouldAuthenticate());
    // The DSID and the signed-in account come from the same reading, so one request cannot mix two
    // accounts.
    request->setDSID(QVCloudSyncStoreAuthenticationController::DSIDOfAccount(account));
    request->setSignedInAccount(authenticationController_->accounts(), account);
    request->setTimeoutInterval(requestTimeout());
    return request;
}

// Retries come through here as well as first attempts: the current transaction gets a new request
// without another pass through the clamps' scheduling check. On failure it stays current.
void QVCloudSyncController::processCurrentTransaction() {
    auto transaction = currentTransaction_;
    if (!transaction) return;
    // One reading of the account file for the whole exchange (a look at the file is a system call).
    // A file that could not be read says nothing of who is signed in: the exchange fails for now, as
    // any passing failure does, never as a signed-out account.
    std::optional<StoreAccount> account;
    if (NSError unread; !authenticationController_->accounts()->readActiveAccount(account, &unread)) {
        transactionDidFail(transaction, QVCloudSyncError::unknownErrorWithTransaction_underlyingError(transaction, unread));
        return;
    }
    currentAccount_ = std::move(account);
    QVCloudSyncError error;
    if (!authenticationCanProcessTransaction(transaction, currentAccount_, error)) {
        // From here until the hold is cleared, the clamps refuse new transactions that need the
        // user's opt-in, so they do not pile up behind the same account question.
        clampsController_->setDSIDCheckTimestamp();
        transactionDidFail(transaction, error);
        return;
    }
    auto request = requestForTransaction(transaction, currentAccount_);
    // Background time is asked for before the request starts, so the exchange is covered from its
    // beginning.
    beginBackgroundTask();
    request->start();
}

void QVCloudSyncController::cloudSyncOperation_scheduleURLOperation(
    QVCloudSyncRequest&, const std::shared_ptr<QVCloudSyncStoreURLOperation>& operation) {
    if (clampsController_->isNetworkingBlocked()) return;
    // The answer and failure handlers compare the reporting operation with this one and ignore
    // those given up earlier.
    currentOperation_ = operation;
    operationQueue_->addOperation(operation);
}

void QVCloudSyncController::cloudSyncOperationOperationDidFinish(QVCloudSyncRequest& request) {
    // A request whose transaction is no longer current must not finish the one that took its
    // place.
    if (request.transaction() == currentTransaction_) currentTransactionDidFinish();
}

void QVCloudSyncController::cloudSyncRequest_localReadFailed(QVCloudSyncRequest& request, const std::string& reason) {
    if (request.transaction() != currentTransaction_) return;
    transactionDidFail(currentTransaction_, QVCloudSyncError::localReadFailedErrorWithTransaction_reason(currentTransaction_, reason));
}

// ---- Answers --------------------------------------------------------------------------------------

void QVCloudSyncController::operation_didReceiveResponse(StoreURLOperation&, const std::shared_ptr<NSHTTPURLResponse>& response) {
    // Only status 511 acts here; other statuses are left to the output and failure handlers.
    if (!response || response->statusCode() != 511) return;
    auto controller = self();
    performBlock([controller] {
        controller->clampsController_->setNetworkingBlocked();
        controller->cancelAllTransactions(QVCloudSyncError::killSwitchErrorWithTransaction(nullptr));
        // Disabling queues a cancellation of its own for later; by then the transactions have
        // already ended with the kill switch error, and new ones are refused.
        controller->setEnabled(false);
    });
}

void QVCloudSyncController::operation_finishedWithOutput(StoreURLOperation& operation, const Value& output) {
    // Read on the operation's own thread, on the controller's queue: the queue is free while its
    // request is out, so the answer is handled at once, where an asynchronous hand-over woke another
    // worker for it (a switch of threads every call). The operation has nothing left to do after it.
    auto controller = self();
    // The captured references stay good because the call returns only after the block has run.
    performBlockAndWait([controller, &output, &operation] { controller->processOperationOutput(output, &operation); });
}

void QVCloudSyncController::logAnswer(const char* format, const QVCloudSyncDeserializer& deserializer) {
    // The status and the keys only: values are the user's data and stay out of logs.
    std::string keys;
    // Status 0 with the keys a and b gives "status = 0; keys = (a, b)".
    for (const auto& key : deserializer.responseKeys()) keys += (keys.empty() ? "" : ", ") + key;
    std::string summary = "status = " + std::to_string(deserializer.status()) + "; keys = (" + keys + ")";
    QVLogger::sharedLogger()->logFile_lineNumber_format(__FILE__, __LINE__, std::string_view(format), summary);
}

// Runs on the controller's queue and takes the first case that matches. Some cases end the
// transaction, some cancel all that are pending, and an authentication error may send it again at
// once. Without an operation, the check that the answer belongs to the current request is skipped.
void QVCloudSyncController::processOperationOutput(const Value& output, const StoreURLOperation* operation) {
    auto transaction = currentTransaction_;
    if (!transaction || !isEnabled()) return;
    // An answer to a request the controller has since given up (cancelled, or sent again) is not
    // this transaction's.
    if (operation && currentOperation_.lock().get() != operation) return;
    // This is cleared before the cases below, because a retry among them records a new operation.
    currentOperation_.reset();
    auto deserializer = std::make_shared<QVCloudSyncDeserializer>(transaction, output);
    deserializer->setDelegate(self());
    const bool optIn = requireUserOptInForTransaction(transaction);

    if (deserializer->success() || deserializer->versionMismatch()) {
        // One oversized value fails the whole answer, before the account is accepted or anything
        // is deserialized.
        if (deserializer->hasOversizedValue()) {
            logAnswer("Cloudsync Error {%@}", *deserializer);
            // The shift by 20 turns bytes into MB, so 1048576 becomes 1.
            const NSError oversized = NSError::errorWithDescription(
                QVCloudSyncErrorDomain, QVCloudSyncErrorUnknown,
                "its values inflate to more than this client takes (" +
                    std::to_string(QVCloudSyncDeserializer::kDefaultMaximumValueLength >> 20) + " MB a value, " +
                    std::to_string(QVCloudSyncDeserializer::kDefaultMaximumAnswerLength >> 20) + " MB in all)");
            transactionDidFail(transaction, QVCloudSyncError::unknownErrorWithTransaction_underlyingError(transaction, oversized));
            return;
        }
        // The server answered the account the request went for: that one is accepted, even when
        // another process signed another in meanwhile (the user has not accepted that one).
        if (optIn) authenticationController_->acceptAccount(currentAccount_);
        authenticationController_->setShouldAuthenticate(false);
        // Stored before deserialize() runs, since the finish callback ignores a deserializer that
        // is not the current one. If the callback came first, the transaction would stay current
        // and hold up the rest.
        currentDeserializer_ = deserializer;
        deserializer->deserialize();
    } else if (deserializer->hasBackoff()) {
        double seconds = deserializer->retrySeconds();
        // The back-off is set before the cancellations are reported, so a processor that schedules
        // again at once is refused until the time is over.
        clampsController_->backOffForTimeInterval(seconds);
        cancelAllTransactions(QVCloudSyncError::serverClampErrorWithTransaction_retrySeconds(transaction, seconds));
    } else if (deserializer->unsupportedClient()) {
        // The block lasts 31536000 seconds, that is 365 days. Unlike a 511 response, this leaves
        // the controller enabled.
        clampsController_->setNetworkingBlocked();
        cancelAllTransactions(QVCloudSyncError::killSwitchErrorWithTransaction(transaction));
    } else if (deserializer->validationError()) {
        clampsController_->backOffForTimeInterval(kValidationBackOff);
        // Only this transaction ends. The back-off refuses newly scheduled ones, but those already
        // pending passed that check and still go out.
        cancelTransaction(transaction,
                          QVCloudSyncError::serverClampErrorWithTransaction_retrySeconds(transaction, kValidationBackOff));
    } else if (deserializer->authenticationError()) {
        // Without a recent acceptance the transaction fails and waits for a resolution; otherwise
        // it is sent again at once, this time with authentication.
        if (optIn && !clampsController_->hasUserRecentlyAcceptedSync()) {
            transactionDidFail(transaction, QVCloudSyncError::storeAccountSessionExpiredWithTransaction(transaction));
        } else {
            // A recent authentication timestamp would make the one-second hold refuse the retry
            // started just below.
            clampsController_->clearAuthenticationRequest();
            authenticationController_->setShouldAuthenticate(true);
            processCurrentTransaction();
        }
    } else if (deserializer->genericError()) {
        logAnswer("CloudSync generic error {%@}", *deserializer);
        clampsController_->backOffForTimeInterval(kGenericErrorBackOff);
        cancelAllTransactions(QVCloudSyncError::serverClampErrorWithTransaction_retrySeconds(transaction, kGenericErrorBackOff));
    } else {
        logAnswer("Cloudsync Error {%@}", *deserializer);
        // The transaction is failed, not cancelled: it stays current until the error is resolved.
        transactionDidFail(transaction, QVCloudSyncError::unknownErrorWithTransaction(transaction));
    }
}

void QVCloudSyncController::deserializeOperationDidFinish_shouldReschedule(QVCloudSyncDeserializer& deserializer,
                                                                           bool shouldReschedule) {
    // A deserializer given up by a cancellation may still report; it is no longer the current one
    // and is ignored.
    if (currentDeserializer_.get() != &deserializer) return;
    // The local pointer keeps the deserializer alive to the end of its own callback, although the
    // member lets go of it.
    auto finished = std::move(currentDeserializer_);
    currentDeserializer_.reset();
    finished->setDelegate(nullptr);
    if (finished->transaction() != currentTransaction_) return;
    if (shouldReschedule) {
        // The same transaction goes out again as a new request and stays at its place in pending_.
        processCurrentTransaction();
    } else {
        currentTransactionDidFinish();
    }
}

void QVCloudSyncController::operation_failedWithError(StoreURLOperation& operation, const NSError& failure) {
    QVCloudSyncError error;
    const bool storeDomain = failure.domain == StoreServicesErrorDomain;
    auto source = dynamic_cast<QVCloudSyncStoreURLOperation*>(&operation);
    // An operation of another class yields no transaction, so the comparison at the end fails and
    // no failure is reported for it.
    auto transaction = source ? source->sourceOperationContext() : nullptr;
    // Only the transport's own codes speak of the account; the same numbers elsewhere are I/O errors.
    const bool cancelledSignIn = storeDomain && failure.code == StoreServicesErrorUserCancelledSignIn;
    const bool wrongCredentials = storeDomain && failure.code == StoreServicesErrorInvalidCredentials;
    if (cancelledSignIn) {
        error = QVCloudSyncError::userCancelledSignInErrorWithTransaction(transaction);
    } else if (wrongCredentials) {
        error = QVCloudSyncError::userEnteredWrongCredentialsErrorWithTransaction(transaction);
    } else {
        error = QVCloudSyncError::unknownErrorWithTransaction_underlyingError(transaction, failure);
    }
    const bool authenticated = operation.needsAuthentication();
    auto controller = self();
    // On the operation's thread, as an answer is (see operation_finishedWithOutput).
    performBlockAndWait([controller, &error, &operation, authenticated, signIn = cancelledSignIn || wrongCredentials] {
        // As with answers, a failure from an operation already given up changes nothing, not even
        // the sign-in clamps.
        if (controller->currentOperation_.lock().get() != &operation) return;
        controller->currentOperation_.reset();
        if (signIn) {
            // Cancelling and wrong credentials both hold opt-in transactions back for 86400
            // seconds, one day, unless a retry clears it. The one-second hold is added only if the
            // operation was to authenticate.
            controller->clampsController_->setUserCancelledSignIn();
            if (authenticated) controller->clampsController_->setAuthenticationRequest();
        }
        if (controller->currentTransaction_ && controller->currentTransaction_ == error.transaction()) {
            controller->transactionDidFail(controller->currentTransaction_, error);
        }
    });
}

// ---- Ends -----------------------------------------------------------------------------------------

void QVCloudSyncController::currentTransactionDidFinish() {
    auto transaction = currentTransaction_;
    if (!transaction) return;
    // This only queues the delegate's call for the main thread, while the processor is called
    // right here, so neither may count on hearing first.
    delegateTransactionDidFinish(transaction);
    if (auto processor = transaction->processor()) processor->transactionDidFinish_success_error(transaction, true, nullptr);
    endBackgroundTask();
    // All entries of the transaction go, so one scheduled twice is finished once.
    pending_.erase(std::remove(pending_.begin(), pending_.end(), transaction), pending_.end());
    // The processor's callback ran in between, so the current transaction is cleared only if it is
    // still this one.
    if (currentTransaction_ == transaction) currentTransaction_.reset();
    processPendingTransactions();
}

// Reports the failure but removes nothing: a pending or current transaction stays where it is. The
// resolution that follows, or the caller when cancelling, has to take it out.
void QVCloudSyncController::transactionDidFail(const Transaction& transaction, const QVCloudSyncError& error,
                                               bool onQueue) {
    // Waiting for a resolution can take as long as the user does, so the background time is given
    // back now; a retry asks for it anew.
    if (onQueue && transaction && transaction == currentTransaction_) endBackgroundTask();
    if (transaction) {
        if (auto processor = transaction->processor()) {
            // The error is passed by address and is good only for the length of this call; a
            // processor that needs it later must copy it.
            processor->transactionDidFinish_success_error(transaction, false, &error);
        }
    }
    auto controller = self();
    dispatch_async(dispatch_get_main_queue(), [controller, error] { controller->delegateTransactionDidFail(error); });
}

void QVCloudSyncController::delegateTransactionDidFail(const QVCloudSyncError& error) {
    NSAssert(NSThread::isMainThread(), "Delegate calls should be done on the main thread");
    std::optional<bool> handled;
    if (auto delegate = this->delegate()) handled = delegate->cloudSyncController_transactionDidFailWithError(*this, error);
    // No delegate, no answer and false all lead to the default resolution. A delegate that answers
    // true takes over the duty to call resolveError_resolution, or a failed current transaction
    // keeps the pending ones waiting.
    if (!handled.value_or(false)) resolveError_resolution(error, QVCloudSyncErrorResolutionDefault);
}

void QVCloudSyncController::delegateTransactionDidFinish(const Transaction& transaction) {
    auto controller = self();
    dispatch_async(dispatch_get_main_queue(), [controller, transaction] {
        // The delegate is looked up when the block runs, so one replaced in the meantime is not
        // called.
        if (auto delegate = controller->delegate()) delegate->cloudSyncController_transactionDidFinish(*controller, transaction);
    });
}

// The current transaction stops: its request is abandoned and the next one may start.
void QVCloudSyncController::endCurrentTransaction() {
    operationQueue_->cancelAllOperations();
    // A cancelled operation may still report; with this cleared, its answer or failure matches
    // nothing. The entry in pending_ is left to the caller.
    currentOperation_.reset();
    currentDeserializer_.reset();
    endBackgroundTask();
    currentTransaction_.reset();
}

void QVCloudSyncController::cancelTransaction(const Transaction& transaction, std::optional<QVCloudSyncError> error) {
    if (!transaction) return;
    // A transaction that never became pending (refused, or already ended) has nothing to remove.
    if (transaction != currentTransaction_ && std::find(pending_.begin(), pending_.end(), transaction) == pending_.end()) {
        return;
    }
    QVCloudSyncError cancellation = error ? *error : QVCloudSyncError::transactionCancelledErrorWithTransaction(transaction);
    // The error may have been made for no transaction, so it is tied to the one being cancelled.
    cancellation.setTransaction(transaction);
    if (transaction == currentTransaction_) endCurrentTransaction();
    if (!resolvingError_) {
        // Reported while the transaction is still listed in pending_; it is removed below, before
        // the next one starts.
        transactionDidFail(transaction, cancellation);
    } else if (auto processor = transaction->processor()) {
        // The delegate already has an error before it; the processor still learns its transaction ended.
        // An account or sign-in error alone would read as "a resolution may still retry this": here
        // it is the resolution, and the transaction is over, so the processor hears a cancellation.
        // A clamp refusal keeps its error: its processor may schedule the call again later.
        const QVCloudSyncError ended = cancellation.isClampError()
                                           ? cancellation
                                           : QVCloudSyncError::transactionCancelledErrorWithTransaction(transaction);
        processor->transactionDidFinish_success_error(transaction, false, &ended);
    }
    pending_.erase(std::remove(pending_.begin(), pending_.end(), transaction), pending_.end());
    // Starts the next transaction, except within cancelAllTransactions, where the flag holds it
    // back.
    processPendingTransactions();
}

void QVCloudSyncController::cancelAllTransactions(const QVCloudSyncError& error) {
    // None of the transactions being cancelled may start its request meanwhile (a write could reach
    // the server after its cancellation was reported).
    auto transactions = pending_;
    cancellingAll_ = true;
    // The loop walks a copy because cancelTransaction erases from pending_ as it goes.
    for (const auto& transaction : transactions) {
        QVCloudSyncError copy = error;
        // The copy gives each processor an error that names its own transaction.
        copy.setTransaction(transaction);
        cancelTransaction(transaction, copy);
    }
    cancellingAll_ = false;
    // A processor that calls scheduleTransaction from its callback is not dropped here: that work
    // is queued and runs after this block.
    pending_.clear();
    if (currentTransaction_) endCurrentTransaction();
}

// ---- Resolution -----------------------------------------------------------------------------------

void QVCloudSyncController::resolveError_resolution(const QVCloudSyncError& error, QVCloudSyncErrorResolution resolution) {
    auto controller = self();
    // Callers may be on any thread, and the resolution takes effect later, so the state may have
    // moved on by the time it runs.
    performBlock([controller, error, resolution] { controller->resolveErrorOnQueue(error, resolution); });
}

void QVCloudSyncController::resolveErrorOnQueue(const QVCloudSyncError& error, QVCloudSyncErrorResolution resolution) {
    // While this is set, cancellations are told to the processors only; reporting them to the
    // delegate would begin another round of resolving.
    resolvingError_ = true;
    // An error that is itself a cancellation concerns a transaction already taken out, so there is
    // nothing to cancel or retry.
    if (!error.isTransactionCancelledError()) {
        // The hold stays if the error belongs to another transaction than the current one, whose
        // own account question may still be open.
        if (!currentTransaction_ || error.transaction() == currentTransaction_) clampsController_->clearDSIDCheckTimestamp();
        switch (resolution) {
            case QVCloudSyncErrorResolutionCancel: errorResolutionCancel(error); break;
            case QVCloudSyncErrorResolutionRetry: errorResolutionRetry(error); break;
            default: errorResolutionDefault(error); break;
        }
    }
    resolvingError_ = false;
}

void QVCloudSyncController::errorResolutionDefault(const QVCloudSyncError& error) {
    // Another account, or the accepted one signed out: only the user may decide to sync a different
    // account's data, so by default nothing is sent.
    const bool accountChanged = error.code == QVCloudSyncErrorStoreAccountMismatch ||
                                error.code == QVCloudSyncErrorStoreAccountLoggedOut;
    // Only an authentication error of the current transaction is retried unasked; one whose
    // transaction has ended or was never current falls through to the cancellation.
    if (error.isAuthenticationError() && !accountChanged && error.transaction() &&
        error.transaction() == currentTransaction_) {
        errorResolutionRetry(error);
    } else {
        errorResolutionCancel(error);
    }
}

void QVCloudSyncController::errorResolutionCancel(const QVCloudSyncError& error) {
    // An account problem concerns all that wait, so they are cancelled together; another error
    // ends just its own transaction.
    if (error.isAuthenticationError()) {
        cancelAllTransactions(error);
    } else {
        cancelTransaction(error.transaction(), error);
    }
}

void QVCloudSyncController::errorResolutionRetry(const QVCloudSyncError& error) {
    auto transaction = error.transaction();
    if (error.isAuthenticationError()) {
        // This lets the retry past the account check in authenticationCanProcessTransaction, which
        // would otherwise refuse it for the same reason.
        clampsController_->setUserAcceptedSyncTimestamp();
        authenticationController_->resetAcceptedCredentials();
        // If the error was a missing account and one is signed in by now, its DSID can be sent
        // without asking for a new authentication.
        if (error.code != QVCloudSyncErrorNoStoreAccount || !authenticationController_->DSID()) {
            authenticationController_->setShouldAuthenticate(true);
        }
        // The failed transaction may have been cancelled meanwhile: then the next one goes.
        if (currentTransaction_) {
            processCurrentTransaction();
        } else {
            processPendingTransactions();
        }
        return;
    }
    if (error.code == QVCloudSyncErrorUserCancelledSignIn || error.code == QVCloudSyncErrorUserEnteredWrongCredentials) {
        // The user asked to sign in again: the back-offs that followed the failed sign-in no longer
        // hold, and the account signed in now is sent.
        clampsController_->clearUserCancelledSignIn();
        clampsController_->clearAuthenticationRequest();
        authenticationController_->setShouldAuthenticate(true);
    }
    if (!transaction) return;
    // A full window would refuse the retry just below; clearing it also frees the other
    // transactions of the same kind.
    clampsController_->clearTimestampForTransaction(transaction);
    if (transaction == currentTransaction_) {
        // Scheduled again, it is a new turn for the same transaction: this turn ends here.
        endCurrentTransaction();
        pending_.erase(std::remove(pending_.begin(), pending_.end(), transaction), pending_.end());
    } else if (std::find(pending_.begin(), pending_.end(), transaction) != pending_.end()) {
        pending_.erase(std::remove(pending_.begin(), pending_.end(), transaction), pending_.end());
    }
    if (auto delegate = this->delegate()) {
        // Here the delegate is asked on the controller's queue, not on a caller's thread as in
        // scheduleTransaction, so it must not wait for that queue in its answer.
        auto answer = delegate->cloudSyncController_shouldScheduleTransaction(*this, transaction);
        if (answer && !*answer) {
            transactionDidFail(transaction, QVCloudSyncError::delegateCancelledErrorWithTransaction(transaction));
            // The current transaction may have been ended above, so the next pending one has to be
            // started here.
            processPendingTransactions();
            return;
        }
    }
    // The checks run in full again: a retry during a server back-off fails with a new clamp error.
    // If accepted, the transaction joins at the back of pending_.
    scheduleOnQueue(transaction);
    // Needed when the scheduling was refused, as nothing else would start the next transaction;
    // after an accepted one it finds a current transaction and returns.
    processPendingTransactions();
}

// ---- Background time ------------------------------------------------------------------------------

void QVCloudSyncController::beginBackgroundTask() {
    // A retry can arrive with the former task still open, and its identifier is about to be
    // overwritten, so it is ended first.
    endBackgroundTask();
    auto application = UIApplication::sharedApplication();
    // The handler holds the controller weakly, so an open background task does not keep it alive.
    std::weak_ptr<QVCloudSyncController> weak = self();
    // The identifier is known only after the call that receives the handler has returned, so the
    // handler reads it through this shared value.
    auto identifier = std::make_shared<UIBackgroundTaskIdentifier>(UIBackgroundTaskInvalid);
    *identifier = application->beginBackgroundTaskWithName_expirationHandler("QVCloudSyncController", [weak, identifier] {
        if (auto controller = weak.lock()) {
            controller->performBlock([controller, identifier] {
                // The expiry is handled later on the queue; if a newer task has begun by then, the
                // comparison keeps that one open.
                if (controller->backgroundTaskIdentifier_ == *identifier) controller->endBackgroundTask();
            });
        }
    });
    backgroundTaskIdentifier_ = *identifier;
}

void QVCloudSyncController::endBackgroundTask() {
    // Several paths end the same transaction's task, so a second call finds it invalid and does
    // nothing.
    if (backgroundTaskIdentifier_ == UIBackgroundTaskInvalid) return;
    UIApplication::sharedApplication()->endBackgroundTask(backgroundTaskIdentifier_);
    backgroundTaskIdentifier_ = UIBackgroundTaskInvalid;
}

// A missing transaction, a missing processor or a processor without an answer all count as needing
// opt-in; only an explicit false lifts the account checks.
bool QVCloudSyncTransactionRequiresUserOptIn(const std::shared_ptr<QVCloudSyncTransaction>& transaction) {
    auto processor = transaction ? transaction->processor() : nullptr;
    if (!processor) return true;
    return processor->requiresUserOptInForTransaction(transaction).value_or(true);
}

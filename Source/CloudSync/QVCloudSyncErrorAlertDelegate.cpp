#include "CloudSync/QVCloudSyncErrorAlertDelegate.h"

#include <string>

#include "CloudSync/QVAlertCloudSyncErrorHandle.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSOperationQueue.h"
#include "Utilities/QVFileWatcher.h"

QVCloudSyncErrorAlertDelegate::QVCloudSyncErrorAlertDelegate() : handler_(QVCloudSyncErrorHandler::initWithGenericHandles()) {
    // A session that ran out is mended by sending the credentials again, which the default resolution
    // does: an alert every time the server forgets a session would only be noise.
    handler_->setHandle_forErrorDomain_code(nullptr, QVCloudSyncErrorDomain, QVCloudSyncErrorStoreAccountSessionExpired);
    // Refused credentials would otherwise leave sync silent for a day (the sign-in back-off).
    auto refused = QVCloudSyncErrorHandler::storeAccountNeedSignInHandle();
    refused->userInfo().set(kQVCloudSyncErrorHandleUserInfoKey_Message,
                            QVAlertCloudSyncErrorHandle::localizedText(kCredentialsRefusedMessageKey));
    handler_->setHandle_forErrorDomain_code(refused, QVCloudSyncErrorDomain, QVCloudSyncErrorUserEnteredWrongCredentials);
}

std::shared_ptr<QVCloudSyncErrorHandle> QVCloudSyncErrorAlertDelegate::shownHandle() const {
    auto alert = std::dynamic_pointer_cast<QVAlertCloudSyncErrorHandle>(shown_.lock());
    return alert && alert->alertView() ? alert : nullptr;
}

QVCloudSyncErrorAlertDelegate::~QVCloudSyncErrorAlertDelegate() {
    if (accountWatch_) QVFileWatcher::defaultWatcher()->removeWatcher(accountWatch_);
}

std::optional<bool> QVCloudSyncErrorAlertDelegate::cloudSyncController_transactionDidFailWithError(
    QVCloudSyncController& controller, const QVCloudSyncError& error) {
    if (!handler_->canHandleError(error)) return false;
    const bool refused = error.code == QVCloudSyncErrorUserEnteredWrongCredentials;
    if (refused && waitForAnotherSignIn(controller, error)) return true;
    auto handle = handler_->handleForErrorDomain_code(error.domain, error.code);
    auto alert = std::dynamic_pointer_cast<QVAlertCloudSyncErrorHandle>(handle);
    if (alert && alert->alertView()) return false;
    NSLog("Cloud sync needs the user: %@ (%@)", error.localizedDescription(), std::to_string(error.code));
    shown_ = handle;
    if (refused) {
        refusedAccount_ = StoreAccountStore::defaultStore()->activeAccount();
        *acceptedSignIn_ = false;
    }
    auto owner = std::static_pointer_cast<QVCloudSyncController>(controller.shared_from_this());
    std::weak_ptr<bool> answer = acceptedSignIn_;
    handler_->handleError_withController_completionBlock(error, owner, [answer, refused](QVCloudSyncErrorHandle&, bool accepted) {
        if (auto accepting = answer.lock(); accepting && refused) *accepting = accepted;
    });
    return true;
}

bool QVCloudSyncErrorAlertDelegate::waitForAnotherSignIn(QVCloudSyncController& controller, const QVCloudSyncError& error) {
    if (!*acceptedSignIn_ || !refusedAccount_) return false;
    const auto account = StoreAccountStore::defaultStore()->activeAccount();
    // Another account file than the one refused: the user signed in again, and it is worth an alert.
    if (account != refusedAccount_) return false;
    // One call waits at a time; a later one meeting the same refusal is left to the default rule.
    if (waitingError_) return false;
    NSLog("Cloud sync: the sync server still refuses the sign-in of %@; sign in again with sync-tool sign-in NAME SECRET "
          "(the call waits for it)",
          account ? account->accountName : std::string("(nobody)"));
    waitingError_ = error;
    waitingController_ = std::static_pointer_cast<QVCloudSyncController>(controller.shared_from_this());
    if (!accountWatch_) {
        // Called on the main queue, where the controller calls this delegate too.
        accountWatch_ = QVFileWatcher::defaultWatcher()->watchFileAtPath_queue_usingBlock(
            StoreAccountStore::defaultStore()->path(), NSOperationQueue::mainQueue(), [this](long) { accountFileChanged(); });
    }
    // The file may have changed between the refusal and the watch.
    accountFileChanged();
    return true;
}

void QVCloudSyncErrorAlertDelegate::accountFileChanged() {
    if (!waitingError_) return;
    if (StoreAccountStore::defaultStore()->activeAccount() == refusedAccount_) return;
    const QVCloudSyncError error = *waitingError_;
    auto controller = waitingController_.lock();
    stopWaiting();
    *acceptedSignIn_ = false;
    if (controller) controller->resolveError_resolution(error, QVCloudSyncErrorResolutionRetry);
}

void QVCloudSyncErrorAlertDelegate::stopWaiting() {
    waitingError_.reset();
    waitingController_.reset();
    if (accountWatch_) QVFileWatcher::defaultWatcher()->removeWatcher(accountWatch_);
    accountWatch_.reset();
}

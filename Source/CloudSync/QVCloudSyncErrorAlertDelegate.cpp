#include "CloudSync/QVCloudSyncErrorAlertDelegate.h"

#include <string>

#include "CloudSync/QVAlertCloudSyncErrorHandle.h"
#include "Foundation/NSLog.h"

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

std::optional<bool> QVCloudSyncErrorAlertDelegate::cloudSyncController_transactionDidFailWithError(
    QVCloudSyncController& controller, const QVCloudSyncError& error) {
    if (!handler_->canHandleError(error)) return false;
    auto handle = handler_->handleForErrorDomain_code(error.domain, error.code);
    auto alert = std::dynamic_pointer_cast<QVAlertCloudSyncErrorHandle>(handle);
    if (alert && alert->alertView()) return false;
    NSLog("Cloud sync needs the user: %@ (%@)", error.localizedDescription(), std::to_string(error.code));
    shown_ = handle;
    auto owner = std::static_pointer_cast<QVCloudSyncController>(controller.shared_from_this());
    handler_->handleError_withController_completionBlock(error, owner, [](QVCloudSyncErrorHandle&, bool) {});
    return true;
}

/*
 * Maps an error's domain and code to the handle that resolves it. The generic set is built from
 * factories that fill alert handles with localized texts, and registration puts them in the map
 * under a joined key. When an error arrives, the same key finds its handle, which takes the
 * completion block first and then the error and controller. A handle stays registered after use,
 * so one object serves every error of its key in turn.
 */
#include "CloudSync/QVCloudSyncErrorHandler.h"

#include "CloudSync/QVAlertCloudSyncErrorHandle.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVCloudSyncErrorHandler, NSObject);

std::string QVCloudSyncErrorHandler::handleKey(const std::string& domain, int64_t code) {
    // Domain "D" with code -1003 gives "D|-1003". The separator keeps domain "A1" with code 2
    // ("A1|2") apart from domain "A" with code 12 ("A|12").
    return domain + "|" + std::to_string(code);
}

std::shared_ptr<QVCloudSyncErrorHandler> QVCloudSyncErrorHandler::initWithGenericHandles() {
    auto handler = std::make_shared<QVCloudSyncErrorHandler>();
    handler->setHandle_forErrorDomain_code(noStoreAccountHandle(), QVCloudSyncErrorDomain, QVCloudSyncErrorNoStoreAccount);
    handler->setHandle_forErrorDomain_code(storeAccountNeedSignInHandle(), QVCloudSyncErrorDomain,
                                           QVCloudSyncErrorStoreAccountLoggedOut);
    handler->setHandle_forErrorDomain_code(storeAccountMismatchHandle(), QVCloudSyncErrorDomain,
                                           QVCloudSyncErrorStoreAccountMismatch);
    // Shares its texts with the logged-out alert but is a second object, so each error keeps its
    // own completion block and stored error.
    handler->setHandle_forErrorDomain_code(storeAccountNeedSignInHandle(), QVCloudSyncErrorDomain,
                                           QVCloudSyncErrorStoreAccountSessionExpired);
    return handler;
}

void QVCloudSyncErrorHandler::setHandle_forErrorDomain_code(std::shared_ptr<QVCloudSyncErrorHandle> handle,
                                                           const std::string& domain, int64_t code) {
    if (handle) {
        handles_[handleKey(domain, code)] = std::move(handle);
    } else {
        // A null handle unregisters the pair, so the map gains no null entries here and
        // canHandleError turns false for it. Erasing an absent key does nothing.
        handles_.erase(handleKey(domain, code));
    }
}

std::shared_ptr<QVCloudSyncErrorHandle> QVCloudSyncErrorHandler::handleForErrorDomain_code(const std::string& domain,
                                                                                          int64_t code) const {
    auto it = handles_.find(handleKey(domain, code));
    return it == handles_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<QVCloudSyncErrorHandle>> QVCloudSyncErrorHandler::allHandles() const {
    // The order is that of the joined keys as strings, and a handle registered under two pairs
    // appears twice.
    std::vector<std::shared_ptr<QVCloudSyncErrorHandle>> all;
    for (const auto& [key, handle] : handles_) all.push_back(handle);
    return all;
}

bool QVCloudSyncErrorHandler::canHandleError(const NSError& error) const {
    return handleForErrorDomain_code(error.domain, error.code) != nullptr;
}

void QVCloudSyncErrorHandler::handleError_withController_completionBlock(const QVCloudSyncError& error,
                                                                         std::shared_ptr<QVCloudSyncController> controller,
                                                                         QVCloudSyncErrorHandle::CompletionBlock completion) {
    auto handle = handleForErrorDomain_code(error.domain, error.code);
    // The completion block is dropped uncalled here, so a caller that depends on its answer has to
    // ask canHandleError first.
    if (!handle) return;
    // Set before the error is handed over, because a block handle calls its completion inside that
    // call. It replaces any block the handle still held from an earlier error.
    handle->setCompletionBlock(std::move(completion));
    handle->handleError_withController(error, std::move(controller));
}

std::shared_ptr<QVAlertCloudSyncErrorHandle> QVCloudSyncErrorHandler::noStoreAccountHandle() {
    auto handle = std::make_shared<QVAlertCloudSyncErrorHandle>();
    // Only the message is set, so the user info carries no title or button text for this alert.
    handle->userInfo().set(kQVCloudSyncErrorHandleUserInfoKey_Message,
                           QVAlertCloudSyncErrorHandle::localizedText("Bookmark_Sync_First_Launch"));
    return handle;
}

std::shared_ptr<QVAlertCloudSyncErrorHandle> QVCloudSyncErrorHandler::storeAccountNeedSignInHandle() {
    auto handle = std::make_shared<QVAlertCloudSyncErrorHandle>();
    handle->userInfo().set(kQVCloudSyncErrorHandleUserInfoKey_Title,
                           QVAlertCloudSyncErrorHandle::localizedText("Bookmark_Sync_Authorization_Title"));
    handle->userInfo().set(kQVCloudSyncErrorHandleUserInfoKey_Message,
                           QVAlertCloudSyncErrorHandle::localizedText("Bookmark_Sync_Authorization_Message"));
    handle->userInfo().set(kQVCloudSyncErrorHandleUserInfoKey_Accept,
                           QVAlertCloudSyncErrorHandle::localizedText("Bookmark_Sync_Authorization_Continue"));
    return handle;
}

std::shared_ptr<QVAlertCloudSyncErrorHandle> QVCloudSyncErrorHandler::storeAccountMismatchHandle() {
    auto handle = std::make_shared<QVAlertCloudSyncErrorHandle>();
    handle->userInfo().set(kQVCloudSyncErrorHandleUserInfoKey_Message,
                           QVAlertCloudSyncErrorHandle::localizedText("Bookmark_Sync_Dsid_Mismatch"));
    handle->userInfo().set(kQVCloudSyncErrorHandlerUserInfoKey_AltMessage,
                           QVAlertCloudSyncErrorHandle::localizedText("Dsid_Bookmark_Sync_Message"));
    return handle;
}

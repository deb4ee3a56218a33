/*
 * Carries an error and its controller into resolveError and lets go of them in cleanup; the block
 * handle resolves by running its block and then reporting acceptance.
 */
#include "CloudSync/QVCloudSyncErrorHandle.h"

#include "CloudSync/QVCloudSyncController.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVCloudSyncErrorHandle, NSObject);
OBJC_REGISTER_CLASS(QVBlockCloudSyncErrorHandle, QVCloudSyncErrorHandle);

void QVCloudSyncErrorHandle::handleError_withController(const QVCloudSyncError& error,
                                                        std::shared_ptr<QVCloudSyncController> controller) {
    error_ = error;
    controller_ = std::move(controller);
    resolveError();
}

void QVCloudSyncErrorHandle::cleanup() {
    controller_.reset();
    error_ = QVCloudSyncError();
    completionBlock_ = nullptr;
}

void QVBlockCloudSyncErrorHandle::resolveError() {
    if (block_) block_();
    // Calls a copy, so a completion that runs cleanup does not destroy the function being
    // executed.
    if (auto completion = completionBlock_) completion(*this, true);
}

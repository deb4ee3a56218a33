#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CloudSync/QVCloudSyncErrorHandle.h"
#include "Foundation/NSObject.h"

class QVAlertCloudSyncErrorHandle;

// Handles registered by error domain and code, for the sync controller's delegate (main thread only):
// when canHandleError, the delegate hands the error over and answers YES to the controller.
class QVCloudSyncErrorHandler : public NSObject {
public:
    QVCloudSyncErrorHandler() = default;
    // A handler with the alerts for the four account errors (-1001 to -1004).
    static std::shared_ptr<QVCloudSyncErrorHandler> initWithGenericHandles();

    void setHandle_forErrorDomain_code(std::shared_ptr<QVCloudSyncErrorHandle> handle, const std::string& domain,
                                       int64_t code);
    std::shared_ptr<QVCloudSyncErrorHandle> handleForErrorDomain_code(const std::string& domain, int64_t code) const;
    std::vector<std::shared_ptr<QVCloudSyncErrorHandle>> allHandles() const;
    bool canHandleError(const NSError& error) const;
    // Gives the block to the error's handle and lets it resolve; without a handle nothing happens.
    void handleError_withController_completionBlock(const QVCloudSyncError& error,
                                                    std::shared_ptr<QVCloudSyncController> controller,
                                                    QVCloudSyncErrorHandle::CompletionBlock completion);

    static std::shared_ptr<QVAlertCloudSyncErrorHandle> noStoreAccountHandle();
    static std::shared_ptr<QVAlertCloudSyncErrorHandle> storeAccountNeedSignInHandle();
    static std::shared_ptr<QVAlertCloudSyncErrorHandle> storeAccountMismatchHandle();

    // "<domain>|<code>".
    static std::string handleKey(const std::string& domain, int64_t code);

private:
    std::map<std::string, std::shared_ptr<QVCloudSyncErrorHandle>> handles_;
};

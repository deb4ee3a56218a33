#include <memory>
#include <string>

#include "CloudSync/QVAlertCloudSyncErrorHandle.h"
#include "CloudSync/QVCloudSyncError.h"
#include "CloudSync/QVCloudSyncErrorHandler.h"
#include "Gallery/GalleryPages.h"
#include "UIKit/UIColor.h"

// The alerts the cloud sync asks the user with: the first launch, a signed-out account, and another
// account signed in than the one the data was synced with (with both names, and without them).

namespace {

void showSyncAlert(GalleryPageContext& c, const std::shared_ptr<QVAlertCloudSyncErrorHandle>& handle,
                   const QVCloudSyncError& error) {
    c.content->setBackgroundColor(UIColor::colorWithRed_green_blue_alpha(0.16, 0.2, 0.3, 1));
    // No controller: nothing is resolved when a button is tapped, the alert only shows.
    handle->handleError_withController(error, nullptr);
    const auto& alert = handle->alertView();
    alert->removeFromSuperview();
    alert->setFrame(c.content->bounds());
    c.content->addSubview(alert);
    alert->layoutIfNeeded();
    c.keep.emplace_back(handle);
}

}  // namespace

void appendSyncPages(std::vector<GalleryPage>& pages) {
    pages.push_back(
        {"syncalerts",
         "Sync alerts",
         {{"first",
           [](auto& c) {
               showSyncAlert(c, QVCloudSyncErrorHandler::noStoreAccountHandle(),
                             QVCloudSyncError::noStoreAccountErrorWithTransaction(nullptr));
           }},
          {"signin",
           [](auto& c) {
               showSyncAlert(c, QVCloudSyncErrorHandler::storeAccountNeedSignInHandle(),
                             QVCloudSyncError::storeLoggedOutErrorWithPreviousStoreAccountText_transaction("ada@example.org",
                                                                                                           nullptr));
           }},
          {"mismatch",
           [](auto& c) {
               showSyncAlert(c, QVCloudSyncErrorHandler::storeAccountMismatchHandle(),
                             QVCloudSyncError::
                                 storeAccountMismatchErrorWithPreviousStoreAccountText_currentStoreAccontText_transaction(
                                     "ada@example.org", "grace@example.org", nullptr));
           }},
          {"nonames", [](auto& c) {
               showSyncAlert(c, QVCloudSyncErrorHandler::storeAccountMismatchHandle(),
                             QVCloudSyncError::
                                 storeAccountMismatchErrorWithPreviousStoreAccountText_currentStoreAccontText_transaction(
                                     std::nullopt, std::nullopt, nullptr));
           }}}});
}

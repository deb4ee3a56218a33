#pragma once

#include <memory>
#include <optional>

#include "CloudSync/QVCloudSyncController.h"
#include "CloudSync/QVCloudSyncErrorHandler.h"
#include "StoreServices/StoreAccountStore.h"
#include "Utilities/QVFileWatcherEntry.h"

// A controller delegate that tells the user of the sync errors only the user can mend: no account
// ever accepted, the accepted one signed out, another account signed in (the generic alerts), and
// credentials the server refuses (the account was made again there, or its secret changed): the
// sign-in alert with its own message, which says how to sign in again, and whose accept button tries
// again at once with the account signed in on this machine then. An expired session and every other
// error take the default resolution (a session is renewed by sending the credentials again). One
// alert per error kind at a time: an error that meets its alert already showing takes the default
// resolution. Main thread only, as the controller calls its delegate.
//
// Signing in again happens outside the application (the account file that `sync-tool sign-in`
// writes). When the user accepted the sign-in alert and the same credentials are refused again,
// nothing has changed that another alert could mend: the call waits, without an alert, until the
// account signed in on this machine changes, and is then sent again with the new one.
class QVCloudSyncErrorAlertDelegate : public QVCloudSyncControllerDelegate {
public:
    static constexpr char kCredentialsRefusedMessageKey[] = "Bookmark_Sync_Credentials_Refused";

    QVCloudSyncErrorAlertDelegate();
    ~QVCloudSyncErrorAlertDelegate() override;

    const std::shared_ptr<QVCloudSyncErrorHandler>& errorHandler() const { return handler_; }
    // The handle whose alert shows now, else nullptr.
    std::shared_ptr<QVCloudSyncErrorHandle> shownHandle() const;
    // Whether a call whose credentials were refused again waits for another sign-in.
    bool isWaitingForSignIn() const { return waitingError_.has_value(); }

    std::optional<bool> cloudSyncController_transactionDidFailWithError(QVCloudSyncController& controller,
                                                                      const QVCloudSyncError& error) override;

private:
    bool waitForAnotherSignIn(QVCloudSyncController& controller, const QVCloudSyncError& error);
    void accountFileChanged();
    void stopWaiting();

    std::shared_ptr<QVCloudSyncErrorHandler> handler_;
    std::weak_ptr<QVCloudSyncErrorHandle> shown_;
    // The account whose credentials the user was last told were refused, and whether the user then
    // chose to sign in again.
    // (The alert's answer is written through a weak pointer: an alert may outlive its delegate.)
    std::optional<StoreAccount> refusedAccount_;
    std::shared_ptr<bool> acceptedSignIn_ = std::make_shared<bool>(false);
    // A refused call waiting for the account file to change.
    std::optional<QVCloudSyncError> waitingError_;
    std::weak_ptr<QVCloudSyncController> waitingController_;
    std::shared_ptr<QVFileWatcherEntry> accountWatch_;
};

#pragma once

#include <memory>
#include <optional>

#include "CloudSync/QVCloudSyncController.h"
#include "CloudSync/QVCloudSyncErrorHandler.h"

// A controller delegate that tells the user of the sync errors only the user can mend: no account
// ever accepted, the accepted one signed out, another account signed in (the generic alerts), and
// credentials the server refuses (the account was made again there, or its secret changed): the
// sign-in alert with its own message, whose accept button tries again at once with the account
// signed in on this machine then. An expired session and every other error take the default
// resolution (a session is renewed by sending the credentials again). One alert per error kind at a
// time: an error that meets its alert already showing takes the default resolution. Main thread
// only, as the controller calls its delegate.
class QVCloudSyncErrorAlertDelegate : public QVCloudSyncControllerDelegate {
public:
    static constexpr char kCredentialsRefusedMessageKey[] = "Bookmark_Sync_Credentials_Refused";

    QVCloudSyncErrorAlertDelegate();

    const std::shared_ptr<QVCloudSyncErrorHandler>& errorHandler() const { return handler_; }
    // The handle whose alert shows now, else nullptr.
    std::shared_ptr<QVCloudSyncErrorHandle> shownHandle() const;

    std::optional<bool> cloudSyncController_transactionDidFailWithError(QVCloudSyncController& controller,
                                                                      const QVCloudSyncError& error) override;

private:
    std::shared_ptr<QVCloudSyncErrorHandler> handler_;
    std::weak_ptr<QVCloudSyncErrorHandle> shown_;
};

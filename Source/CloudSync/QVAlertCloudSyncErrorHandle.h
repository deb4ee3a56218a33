#pragma once

#include <memory>
#include <string>

#include "CloudSync/QVCloudSyncErrorHandle.h"
#include "UIKit/UIAlertView.h"

// Asks the user: an alert with the handle's title and message, a cancel button (resolves with
// cancel) and an accept button (resolves with retry, which accepts the signed-in account).
class QVAlertCloudSyncErrorHandle : public QVCloudSyncErrorHandle, public UIAlertViewDelegate {
public:
    // The title and the two buttons from the main bundle's strings ("Bookmark_Sync_Title",
    // "Bookmark_Sync_Button_DontSync", "Bookmark_Sync_Button_Sync"); empty when a key has no text.
    QVAlertCloudSyncErrorHandle();

    const std::shared_ptr<UIAlertView>& alertView() const { return alertView_; }
    void resolveError() override;
    void alertView_clickedButtonAtIndex(UIAlertView* alertView, int64_t buttonIndex) override;

    std::string title() const { return text(kQVCloudSyncErrorHandleUserInfoKey_Title); }
    std::string cancelButtonTitle() const { return text(kQVCloudSyncErrorHandleUserInfoKey_Cancel); }
    std::string acceptButtonTitle() const { return text(kQVCloudSyncErrorHandleUserInfoKey_Accept); }
    // The message; for an account mismatch with both account names, the message with the accepted
    // account's name for its first placeholder and the signed-in one's for the second (filled in as
    // text, never used as a format); without them, the alternative message when there is one.
    std::string message() const;

    // The main bundle's text for the key, empty when it has none.
    static std::string localizedText(const std::string& key);
    // `text` with its two string placeholders ("%@", or "%1$@" and "%2$@") replaced by the names;
    // "%%" becomes "%". Other characters stay as they are.
    static std::string fillPlaceholders(const std::string& text, const std::string& first, const std::string& second);

private:
    std::shared_ptr<UIAlertView> alertView_;
};

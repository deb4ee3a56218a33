/*
 * Shows a sync error as an alert and turns the button pressed into a resolution. The constructor
 * stores the fixed texts, message() picks the wording when the alert is built, and the click goes
 * to the controller first, then to the completion block, then to cleanup. The handle passes itself
 * to the alert as delegate, so a shared_ptr must own it.
 */
#include "CloudSync/QVAlertCloudSyncErrorHandle.h"

#include <string_view>

#include "CloudSync/QVCloudSyncController.h"
#include "Foundation/NSBundle.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVAlertCloudSyncErrorHandle, QVCloudSyncErrorHandle);

std::string QVAlertCloudSyncErrorHandle::localizedText(const std::string& key) {
    // The bundle answers the key itself when its tables lack it and the fallback is empty; a fallback
    // no strings table holds (a lone NUL) tells a missing text apart, so the alert shows nothing
    // rather than a key name.
    static constexpr std::string_view kMissing("\0", 1);
    std::string text = NSBundle::mainBundle()->localizedStringForKey_value_table(key, kMissing);
    return text == kMissing ? std::string() : text;
}

QVAlertCloudSyncErrorHandle::QVAlertCloudSyncErrorHandle() {
    userInfo_.set(kQVCloudSyncErrorHandleUserInfoKey_Title, localizedText("Bookmark_Sync_Title"));
    userInfo_.set(kQVCloudSyncErrorHandleUserInfoKey_Cancel, localizedText("Bookmark_Sync_Button_DontSync"));
    userInfo_.set(kQVCloudSyncErrorHandleUserInfoKey_Accept, localizedText("Bookmark_Sync_Button_Sync"));
}

// One pass over the template: "%2$@ for %1$@" with "ann" and "bob" gives "bob for ann". Inserted
// names are not scanned again, so a percent sign in a name stays as it is.
std::string QVAlertCloudSyncErrorHandle::fillPlaceholders(const std::string& text, const std::string& first,
                                                          const std::string& second) {
    std::string result;
    int next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 >= text.size()) {
            result += text[i];
            continue;
        }
        if (text[i + 1] == '%') {
            result += '%';
            ++i;
        } else if (text[i + 1] == '@') {
            // Only unnumbered placeholders advance the counter; a third "%@" would get the second
            // name again.
            result += next++ == 0 ? first : second;
            ++i;
        } else if (i + 3 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2') && text[i + 2] == '$' &&
                   text[i + 3] == '@') {
            result += text[i + 1] == '1' ? first : second;
            // Three here and one from the loop step over the four characters of "%1$@".
            i += 3;
        } else {
            // Only the percent sign is copied; the character after it is looked at on the next
            // turn.
            result += text[i];
        }
    }
    return result;
}

std::string QVAlertCloudSyncErrorHandle::message() const {
    const std::string base = text(kQVCloudSyncErrorHandleUserInfoKey_Message);
    if (error_.code == QVCloudSyncErrorStoreAccountMismatch) {
        auto previous = error_.previousStoreAccountKey();
        auto current = error_.currentStoreAccountKey();
        // Both names are needed, as one alone would leave a gap in the sentence. With no
        // alternative text either, the base message is returned with its placeholders unfilled.
        if (previous && current) return fillPlaceholders(base, *previous, *current);
        const std::string alternative = text(kQVCloudSyncErrorHandlerUserInfoKey_AltMessage);
        if (!alternative.empty()) return alternative;
    }
    return base;
}

void QVAlertCloudSyncErrorHandle::resolveError() {
    auto self = std::dynamic_pointer_cast<QVAlertCloudSyncErrorHandle>(shared_from_this());
    alertView_ = std::make_shared<UIAlertView>(title(), message(), self, cancelButtonTitle(),
                                               std::vector<std::string>{acceptButtonTitle()});
    alertView_->show();
}

void QVAlertCloudSyncErrorHandle::alertView_clickedButtonAtIndex(UIAlertView* alertView, int64_t buttonIndex) {
    const bool accepted = !alertView || buttonIndex != alertView->cancelButtonIndex();
    if (controller_) {
        controller_->resolveError_resolution(error_, accepted ? QVCloudSyncErrorResolutionRetry
                                                              : QVCloudSyncErrorResolutionCancel);
    }
    alertView_.reset();
    // The completion may drop the last outside reference to this handle.
    auto keep = shared_from_this();
    // The block is copied first, so it may replace or clear completionBlock_ while it runs.
    if (auto completion = completionBlock_) completion(*this, accepted);
    cleanup();
}

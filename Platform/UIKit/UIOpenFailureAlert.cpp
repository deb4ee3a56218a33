/*
 * Turns a failed action into something the user sees: openURL asks the application to open the
 * link, and on failure presentForURL words the message through kindOfLink and present shows it or
 * logs it.
 */
#include "UIKit/UIOpenFailureAlert.h"

#include "Foundation/NSString.h"
#include "Foundation/NSURL.h"
#include "System/SystemLog.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIWindow.h"

void UIOpenFailureAlert::openURL(const std::shared_ptr<NSURL>& url, const std::string& title,
                                 std::function<void(bool opened)> completion) {
    auto app = UIApplication::sharedApplication();
    if (!app) return;
    // Captures copies, so the handler stays valid however late it is called. On failure the alert
    // is requested before completion runs.
    app->openURL_completionHandler(url, [url, title, completion = std::move(completion)](bool opened) {
        if (!opened) presentForURL(url, title);
        if (completion) completion(opened);
    });
}

void UIOpenFailureAlert::presentForURL(const std::shared_ptr<NSURL>& url, const std::string& title) {
    present(title, "No program on this computer opens " + kindOfLink(url) + ".");
}

void UIOpenFailureAlert::present(const std::string& title, const std::string& message,
                                 const std::shared_ptr<UIViewController>& over) {
    auto app = UIApplication::sharedApplication();
    auto window = app ? app->keyWindow() : nullptr;
    // Start of the climb below to the end of the presentation chain: if the root presents A and A
    // presents B, the alert goes over B, since a controller that is already presenting cannot take
    // another.
    std::shared_ptr<UIViewController> top = over ? over : window ? window->rootViewController() : nullptr;
    if (!top) {
        SystemLog::log(SystemLog::Priority::Warning, title + ": " + message);
        return;
    }
    while (top->presentedViewController()) top = top->presentedViewController();
    auto alert = UIAlertController::alertControllerWithTitle_message_preferredStyle(title, message, UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle_style_handler("OK", UIAlertActionStyleCancel, nullptr));
    top->presentViewController_animated_completion(alert, true, nullptr);
}

// The scheme is lowercased before comparing, so "HTTPS" also gives "web links". A null URL or one
// without a scheme gives "this link"; "tel" gives "tel: links".
std::string UIOpenFailureAlert::kindOfLink(const std::shared_ptr<NSURL>& url) {
    const std::string scheme = url ? NSString::asciiLowercaseString(url->scheme().value_or("")) : "";
    if (scheme == "http" || scheme == "https") return "web links";
    if (scheme == "mailto") return "mail links";
    if (scheme == "sms") return "text message links";
    if (scheme.empty()) return "this link";
    return scheme + ": links";
}

#pragma once

#include <functional>
#include <memory>
#include <string>

class NSURL;
class UIViewController;

// Says on screen that what the user chose could not be done (handed to the desktop, saved): an alert
// with an OK button over the front-most screen of the key window (logged instead when there is no
// window). A tap that closes a sheet or does nothing visible would leave the user believing it worked.
class UIOpenFailureAlert {
public:
    // Opens the URL (UIApplication::openURL_completionHandler); when nothing on this computer took it,
    // the alert says so under `title`: "No program on this computer opens web links." `completion`
    // (optional) then hears whether it was opened.
    static void openURL(const std::shared_ptr<NSURL>& url, const std::string& title,
                        std::function<void(bool opened)> completion = nullptr);
    // The alert for a URL nothing opened, as openURL shows it.
    static void presentForURL(const std::shared_ptr<NSURL>& url, const std::string& title);
    // The alert for any failure of what the user chose (a change that could not be saved), over the
    // front-most screen above `over` (a screen the user is on, such as a popover's, that the key
    // window's root does not present), else above the key window's root.
    static void present(const std::string& title, const std::string& message,
                        const std::shared_ptr<UIViewController>& over = nullptr);
    // What the message calls the URL: "web links", "mail links", "text message links", or "<scheme>: links".
    static std::string kindOfLink(const std::shared_ptr<NSURL>& url);

    static constexpr char kLinkTitle[] = "The Link Cannot Be Opened";
};

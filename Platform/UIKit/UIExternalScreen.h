#pragma once

#include <memory>
#include <vector>

#include "UIKit/UIScreen.h"

class UIWindow;

// Posted on the main thread, the screen as object, when an external screen comes or goes.
inline constexpr char UIScreenDidConnectNotification[] = "UIScreenDidConnectNotification";
inline constexpr char UIScreenDidDisconnectNotification[] = "UIScreenDidDisconnectNotification";

// How a screen makes up for a television's overscan.
enum UIScreenOverscanCompensation : int {
    UIScreenOverscanCompensationScale = 0,
    UIScreenOverscanCompensationInsetBounds = 1,
    UIScreenOverscanCompensationNone = 2,
};

// A second display beside the one the program's window is on (a monitor or a projector the window
// host sees): bounds and a scale of its own, and at most one window shown on it, filling it. The
// window host connects and disconnects them as displays come and go; tests do the same.
class UIExternalScreen : public UIScreen {
public:
    UIExternalScreen(CGRect bounds, CGFloat scale);

    // The main screen first, then the external screens connected, in the order they came.
    static std::vector<std::shared_ptr<UIScreen>> screens();
    static std::vector<std::shared_ptr<UIExternalScreen>> connectedScreens();
    // A new external screen (bounds in points at `scale`), announced with
    // UIScreenDidConnectNotification. Main thread.
    static std::shared_ptr<UIExternalScreen> connect(CGRect bounds, CGFloat scale);
    // Announced with UIScreenDidDisconnectNotification; nothing for a screen not connected. Main thread.
    static void disconnect(const std::shared_ptr<UIExternalScreen>& screen);

    CGRect bounds() const { return bounds_; }
    CGFloat scale() const { return scale_; }
    UIScreenOverscanCompensation overscanCompensation() const { return overscanCompensation_; }
    void setOverscanCompensation(UIScreenOverscanCompensation compensation) { overscanCompensation_ = compensation; }

    // The window shown on the screen (held weakly; nullptr: none). While the screen is connected the
    // window draws at the screen's scale, not the main screen's. Main thread.
    std::shared_ptr<UIWindow> window() const { return window_.lock(); }
    void setWindow(const std::shared_ptr<UIWindow>& window);
    // The connected screen showing `window`, or nullptr (the main screen's windows).
    static std::shared_ptr<UIExternalScreen> showing(const UIWindow* window);

private:
    CGRect bounds_;
    CGFloat scale_;
    UIScreenOverscanCompensation overscanCompensation_ = UIScreenOverscanCompensationScale;
    std::weak_ptr<UIWindow> window_;
};

#pragma once

#include <memory>
#include <optional>

#include "CoreGraphics/CGContext.h"
#include "CoreGraphics/CGGeometry.h"
#include "Dispatch/MonotonicClock.h"

class UILabel;
class UILocalNotification;
class UIWindow;

// What the window host shows of a local notification delivered while the application is not active:
// a banner across the top of the window, with the notification's text, for kShowSeconds; a click on
// it opens the notification (UIApplication::openLocalNotification: the application comes forward
// and its delegate receives it) and hides the banner. A newer notification replaces the one shown.
// The banner is a small view tree of its own, drawn as windows are. Main thread only.
class WindowHostBanner {
public:
    static constexpr double kShowSeconds = 4;
    static constexpr CGFloat kHeight = 64;  // points

    explicit WindowHostBanner(CGFloat widthPoints);
    ~WindowHostBanner();
    WindowHostBanner(const WindowHostBanner&) = delete;
    WindowHostBanner& operator=(const WindowHostBanner&) = delete;

    void show(const std::shared_ptr<UILocalNotification>& notification, MonotonicClock::time_point now);
    // Whether a banner is up at that time (one whose time ran out is dropped).
    bool isShowing(MonotonicClock::time_point now);
    // When the banner shown goes away, if one is shown.
    std::optional<MonotonicClock::time_point> hideTime() const;
    const std::shared_ptr<UILocalNotification>& notification() const { return notification_; }
    // The banner's place on the screen, in points.
    CGRect frame() const;
    // The banner's text as shown.
    std::string text() const;
    // A click at a screen point while the banner is up: opens its notification and answers true.
    bool clickAt(CGPoint point, MonotonicClock::time_point now);
    // Its picture, 32-bit premultiplied ARGB like a window's, at the screen's scale.
    const CGContextRef& render();
    bool needsRender() const;

private:
    std::shared_ptr<UIWindow> window_;
    std::shared_ptr<UILabel> label_;
    std::shared_ptr<UILocalNotification> notification_;
    MonotonicClock::time_point hideAt_{};
};

/*
 * Holds one notification and draws its text in a window of its own. The held pointer is the
 * showing state: show() sets it with a deadline, isShowing() and clickAt() clear it. No timer runs
 * here, so expiry takes effect only when one of those two is called.
 */
#include "Hosts/WindowHostBanner.h"

#include <chrono>

#include "UIKit/UIApplication.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UILabel.h"
#include "UIKit/UILocalNotification.h"
#include "UIKit/UIWindow.h"

namespace {
constexpr CGFloat kInset = 12;
}

WindowHostBanner::WindowHostBanner(CGFloat widthPoints)
    : window_(std::make_shared<UIWindow>(CGRectMake(0, 0, widthPoints, kHeight))), label_(std::make_shared<UILabel>()) {
    window_->setBackgroundColor(UIColor::colorWithWhite_alpha(0.12, 0.94));
    // Side margins are 12 points, top and bottom 6 each, so the height loses one whole kInset.
    label_->setFrame(CGRectMake(kInset, kInset / 2, widthPoints - 2 * kInset, kHeight - kInset));
    label_->setNumberOfLines(2);
    label_->setFont(UIFont::boldSystemFontOfSize(15));
    label_->setTextColor(UIColor::whiteColor());
    window_->addSubview(label_);
}

WindowHostBanner::~WindowHostBanner() = default;

// A later call replaces the notification and restarts its time; null hides the banner.
void WindowHostBanner::show(const std::shared_ptr<UILocalNotification>& notification, MonotonicClock::time_point now) {
    notification_ = notification;
    label_->setText(notification ? notification->alertBody() : std::string());
    hideAt_ = now + std::chrono::duration_cast<MonotonicClock::duration>(std::chrono::duration<double>(kShowSeconds));
}

bool WindowHostBanner::isShowing(MonotonicClock::time_point now) {
    if (notification_ && now >= hideAt_) notification_.reset();
    return notification_ != nullptr;
}

// Can answer a time already past until isShowing() drops the notification.
std::optional<MonotonicClock::time_point> WindowHostBanner::hideTime() const {
    if (!notification_) return std::nullopt;
    return hideAt_;
}

CGRect WindowHostBanner::frame() const { return window_->frame(); }

std::string WindowHostBanner::text() const { return label_->text(); }

bool WindowHostBanner::clickAt(CGPoint point, MonotonicClock::time_point now) {
    if (!isShowing(now) || !CGRectContainsPoint(frame(), point)) return false;
    // Taken out before opening, so a banner shown during that call is not cleared afterwards.
    auto notification = std::move(notification_);
    notification_.reset();
    UIApplication::sharedApplication()->openLocalNotification(notification);
    return true;
}

const CGContextRef& WindowHostBanner::render() { return window_->renderIfNeeded(); }

bool WindowHostBanner::needsRender() const { return window_->needsRender(); }

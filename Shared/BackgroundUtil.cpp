#include "BackgroundUtil.h"

#include "UIKit/UIApplication.h"

// Without an application (a tool, or after the application ended) nothing runs in the background.
bool BackgroundUtil::isBackgroundTimeLimited() {
    const auto application = UIApplication::sharedApplication();
    return application && application->applicationState() == UIApplicationStateBackground;
}

bool BackgroundUtil::isOutOfBackgroundTime() {
    return UIApplication::sharedApplication()->backgroundTimeRemaining() - kReserveSeconds <= 0;
}

double BackgroundUtil::limitedBackgroundTimeRemaining() {
    const double left = UIApplication::sharedApplication()->backgroundTimeRemaining() - kReserveSeconds;
    return left > kMinimumSeconds ? left : kMinimumSeconds;
}

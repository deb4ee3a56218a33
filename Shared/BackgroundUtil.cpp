#include "BackgroundUtil.h"

#include "UIKit/UIApplication.h"

bool BackgroundUtil::isBackgroundTimeLimited() {
    return UIApplication::sharedApplication()->applicationState() == UIApplicationStateBackground;
}

bool BackgroundUtil::isOutOfBackgroundTime() {
    return UIApplication::sharedApplication()->backgroundTimeRemaining() - kReserveSeconds <= 0;
}

double BackgroundUtil::limitedBackgroundTimeRemaining() {
    const double left = UIApplication::sharedApplication()->backgroundTimeRemaining() - kReserveSeconds;
    return left > kMinimumSeconds ? left : kMinimumSeconds;
}

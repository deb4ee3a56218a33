#pragma once

#include <memory>
#include <mutex>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"

// The device's screen: its scale (pixels per point) and bounds in points. Read from the environment
// (MB_SCREEN_SCALE, default 2; MB_SCREEN_WIDTH and MB_SCREEN_HEIGHT, default 375 x 667) on first use.
class UIScreen : public NSObject {
public:
    static std::shared_ptr<UIScreen> mainScreen();

    CGFloat scale() const;
    CGRect bounds() const;
    void setScale(CGFloat scale);
    void setBounds(CGRect bounds);

private:
    mutable std::mutex mutex_;
    CGFloat scale_ = 2;
    CGRect bounds_ = CGRectMake(0, 0, 375, 667);
};

/*
 * Turns a finger's position on a vertical strip into a number from 0 to 1 and reports it to the
 * control's listeners. The tracking overrides drive this: the first touch shows the track and,
 * like each later move, goes through updateValueForTouch, while lifting and cancelling share
 * endScrolling, which resets the state. Drawing is separate: layoutSubviews places both image
 * views and fetches the dot picture for the current size from a cache shared by all instances,
 * which a mutex guards.
 */
#include "Views/QVQuickScroller.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "ObjC/ObjCClass.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIMemoryWarning.h"
#include "UIKit/UITouch.h"

OBJC_REGISTER_CLASS(QVQuickScroller, UIControl);

QVQuickScroller::QVQuickScroller(CGRect frame) : UIControl(frame) {
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    const CGRect b = bounds();
    background_ = std::make_shared<UIImageView>(backgroundForSize(b.size));
    background_->setContentMode(UIViewContentModeScaleToFill);
    background_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    background_->setFrame(b);
    background_->setHidden(true);
    foreground_ = std::make_shared<UIImageView>();
    foreground_->setContentMode(UIViewContentModeCenter);
    foreground_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    foreground_->setFrame(b);
    addSubview(background_);
    addSubview(foreground_);
}

UIImageRef QVQuickScroller::backgroundForSize(CGSize) {
    auto image = UIImage::imageNamed("quickScroll-track.png");
    return image ? image->stretchableImageWithLeftCapWidth_topCapHeight(0, 13) : nullptr;
}

UIImageRef QVQuickScroller::foregroundForSize(CGSize size) {
    if (size.width <= 0 || size.height <= 0) return nullptr;
    // One picture per track size, kept until a memory warning.
    static auto& kept = UIMemoryWarning::kept<std::map<std::pair<CGFloat, CGFloat>, UIImageRef>>();
    std::mutex& mutex = kept.mutex;
    auto* cache = &kept.contents;
    const std::pair key{size.width, size.height};
    {
        std::lock_guard lock(mutex);
        if (auto it = cache->find(key); it != cache->end()) return it->second;
    }
    auto large = UIImage::imageNamed("quickScroll-dot-large.png");
    auto small = UIImage::imageNamed("quickScroll-dot-small.png");
    const CGFloat H = size.height;
    UIGraphicsBeginImageContextWithOptions(size, false, 0);
    if (large) {
        const CGSize l = large->size();
        large->drawInRect(CGRectMake(14, 15, l.width, l.height));
        large->drawInRect(CGRectMake(14, H - 15 - l.height, l.width, l.height));
        if (small) {
            const CGSize s = small->size();
            const CGFloat f = l.height + 15 + 12;
            // Rounding up packs in as many small dots as nearly fill the space between the large
            // ones, and half the remainder shifts the run to centre it. With large dots 10 high,
            // small ones 6 high and H 300, f is 37, leaving 226 points: n is 13, the run takes
            // 222, o is 2, and the dots span 39 to 261. The remainder can be slightly negative,
            // which moves the run up; n of zero or less draws none.
            const int n = static_cast<int>(std::ceil((H - 2 * f) / (s.height + 12)));
            const CGFloat o = std::round((H - 2 * f - n * s.height - (n - 1) * 12) / 2);
            for (int i = 0; i < n; ++i) small->drawInRect(CGRectMake(15, f + o + (s.height + 12) * i, s.width, s.height));
        }
    }
    UIImageRef image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // The lock is not held while drawing, so two threads may draw the same size; emplace keeps the
    // first picture and both callers get that one.
    std::lock_guard lock(mutex);
    return cache->emplace(key, image).first->second;
}

void QVQuickScroller::layoutSubviews() {
    UIControl::layoutSubviews();
    const CGRect b = bounds();
    background_->setFrame(CGRectMake(5, 6, 23, b.size.height - 12));
    foreground_->setImage(foregroundForSize(b.size));
    foreground_->setFrame(b);
}

float QVQuickScroller::valueForTouchY(CGFloat y, CGFloat height) {
    // No travel: a control too short for its 20-point margins.
    if (height <= 40) return 0;
    // In a control 240 high the travel is 200 points: y 120 gives 0.5, y 10 is clamped to 0 and y
    // 230 to 1.
    return static_cast<float>(std::clamp((y - 20) / (height - 40), 0.0, 1.0));
}

void QVQuickScroller::updateValueForTouch(UITouch* touch) {
    const CGFloat y = touch->locationInView(this).y;
    // The value is stored even when nothing is sent. There is no comparison with the previous
    // value, so a finger moving past the bottom end sends 1 again on each move.
    value_ = valueForTouchY(y, frame().size.height);
    if (value_ == 0 && y < 0) return;
    sendActionsForControlEvents(UIControlEventValueChanged);
}

bool QVQuickScroller::beginTrackingWithTouch_withEvent(UITouch* touch, UIEvent*) {
    background_->setHidden(false);
    // Set before the first value goes out, so a listener already sees isUserScrolling as true.
    userScrolling_ = true;
    updateValueForTouch(touch);
    return true;
}

bool QVQuickScroller::continueTrackingWithTouch_withEvent(UITouch* touch, UIEvent*) {
    updateValueForTouch(touch);
    return true;
}

void QVQuickScroller::endScrolling() {
    value_ = -1;
    userScrolling_ = false;
    background_->setHidden(true);
}

void QVQuickScroller::endTrackingWithTouch_withEvent(UITouch*, UIEvent*) { endScrolling(); }
void QVQuickScroller::cancelTrackingWithEvent(UIEvent*) { endScrolling(); }

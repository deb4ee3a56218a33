// The featured slideshow: the reader hears each new slide, and three-finger swipes move it.
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "FeaturedSlideshow.h"

QVAX_SAFE_CATEGORY(FeaturedSlideshowAccessibility, "FeaturedSlideshow") {
    const ObjCClass* holder = category.holder();
    category.method<&FeaturedSlideshow::animate>("animate:", [holder](FeaturedSlideshow& slideshow) {
        objc::callSuper<&FeaturedSlideshow::animate>(holder, "animate:", slideshow);
        UIAccessibilityPostNotification(UIAccessibilityLayoutChangedNotification);
    });
    category.method<&UIView::accessibilityScroll>("accessibilityScroll", [](UIView& view, UIAccessibilityScrollDirection direction) {
        auto* slideshow = dynamic_cast<FeaturedSlideshow*>(&view);
        if (!slideshow) return false;
        if (direction == UIAccessibilityScrollDirectionRight)
            slideshow->swipeRight();
        else if (direction == UIAccessibilityScrollDirectionLeft)
            slideshow->swipeLeft();
        else
            return false;
        UIAccessibilityPostNotification(UIAccessibilityLayoutChangedNotification);
        return true;
    });
}

// The featured slideshow: the reader reads the slide shown, hears each new slide, and its scroll
// gesture (three-finger swipes) moves it, as a one-finger swipe does without a reader; the
// neighbours peeking in at the sides are reached that way, not read.
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "FeaturedSlideshow.h"

QVAX_SAFE_CATEGORY(FeaturedSlideshowAccessibility, "FeaturedSlideshow") {
    const ObjCClass* holder = category.holder();
    category.method<&FeaturedSlideshow::animate>("animate:", [holder](FeaturedSlideshow& slideshow) {
        objc::callSuper<&FeaturedSlideshow::animate>(holder, "animate:", slideshow);
        UIAccessibilityPostNotification(UIAccessibilityLayoutChangedNotification);
    });
    category.method<&UIView::accessibilityContainerElements>("accessibilityContainerElements", [](const UIView& view) {
        std::vector<std::shared_ptr<NSObject>> shown;
        if (auto* slideshow = dynamic_cast<const FeaturedSlideshow*>(&view))
            if (auto centre = slideshow->centerFeaturedItemView()) shown.push_back(centre);
        return shown;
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

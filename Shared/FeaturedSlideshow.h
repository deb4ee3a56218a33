#pragma once

#include <memory>
#include <vector>

#include "AsynchronousImageViewDelegate.h"
#include "FeaturedItemView.h"
#include "FeaturedThumbnail.h"
#include "Foundation/NSTimer.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UIView.h"

// The carousel at the top of the featured screen: one full-width slide at a time, advancing on a
// timer (each slide held for its own holdDuration), by swipe, or by a remote's arrow presses. Five
// item views sit in slots -2 ... 2, one pitch (width + 3 points + one pixel) apart; slot 0 is the
// visible one. A slide moves all five by one pitch, then the view that left at one end is recycled
// at the other and filled with the next item in that direction (the item list wraps). The slideshow
// stays transparent until five images have reported, then fades in. During a slide user interaction
// is off, so swipes, taps and timer advances that arrive then are ignored. Main thread only.
class FeaturedSlideshow : public UIView, public AsynchronousImageViewDelegate {
public:
    static constexpr size_t kItemViewCount = 5;
    static constexpr CGFloat kGap = 3;

    // Made with `create` (the recognizers hold the slideshow weakly).
    explicit FeaturedSlideshow(CGRect frame);
    static std::shared_ptr<FeaturedSlideshow> create(CGRect frame);
    ~FeaturedSlideshow() override;

    const std::vector<std::shared_ptr<FeaturedThumbnail>>& featuredItems() const { return featuredItems_; }
    const std::vector<std::shared_ptr<FeaturedItemView>>& featuredItemViews() const { return featuredItemViews_; }
    const std::shared_ptr<NSTimer>& slideshowTimer() const { return slideshowTimer_; }
    long currentIndex() const { return currentIndex_; }
    long itemsLoaded() const { return itemsLoaded_; }

    // Replaces the items and rebuilds the five views at the first item; an empty list hides the slideshow.
    void loadSlideshow(const std::vector<std::shared_ptr<FeaturedThumbnail>>& items);
    void pause();
    // In a window, with two items or more and no advance pending, the current item's hold, once.
    void resume();
    void animate();
    void swipeLeft();
    void swipeRight();
    // In a window, a repeating advance every current item's hold (replacing any pending one).
    void setTimer();
    void initializeList();
    void configureView_atIndex(FeaturedItemView& view, long index);
    // The item at an index, wrapped into the list (which must not be empty).
    std::shared_ptr<FeaturedThumbnail> thumbnailForIndex(long index) const;
    std::shared_ptr<FeaturedThumbnail> currentThumbnail() const;
    std::shared_ptr<FeaturedThumbnail> nextThumbnail() const;
    // Seconds of one slide: 0.8 on a TV, 0.4 on a phone, 0.5 on a tablet.
    static double animationDuration();
    // Distance between two slots: the width, the gap and one pixel.
    CGFloat slotPitch() const;
    std::shared_ptr<FeaturedItemView> centerFeaturedItemView() const;
    void selectButtonPressed();
    // The remote's arrows and select button (press types 2, 3 and 4).
    void wireUpRemoteGestures();
    void teardownRemoteGestures();
    const std::shared_ptr<UITapGestureRecognizer>& leftArrowGesture() const { return leftArrowGesture_; }

    void imageLoaded(const UIImageRef& image) override;
    void willMoveToWindow(UIWindow* window) override;
    // Between slides, keeps the five views at their slots and the slideshow's size.
    void layoutSubviews() override;

private:
    std::shared_ptr<FeaturedSlideshow> self() { return std::static_pointer_cast<FeaturedSlideshow>(shared_from_this()); }
    void slide(int direction);
    // What `resume` does, whether or not the slideshow is in a window yet.
    void holdCurrentItem();

    std::vector<std::shared_ptr<FeaturedThumbnail>> featuredItems_;
    std::vector<std::shared_ptr<FeaturedItemView>> featuredItemViews_;
    std::shared_ptr<NSTimer> slideshowTimer_;
    long currentIndex_ = 0;
    long itemsLoaded_ = 0;
    std::shared_ptr<UITapGestureRecognizer> leftArrowGesture_, rightArrowGesture_, selectButtonGesture_;
};

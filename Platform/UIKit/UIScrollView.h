#pragma once

#include <memory>

#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UIView.h"

class UIScrollView;

class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView*) {}
    virtual void scrollViewWillBeginDragging(UIScrollView*) {}
    // The delegate may change where the scroll view comes to rest.
    virtual void scrollViewWillEndDragging_withVelocity_targetContentOffset(UIScrollView*, CGPoint, CGPoint*) {}
    virtual void scrollViewDidEndDragging_willDecelerate(UIScrollView*, bool) {}
    virtual void scrollViewWillBeginDecelerating(UIScrollView*) {}
    virtual void scrollViewDidEndDecelerating(UIScrollView*) {}
    virtual void scrollViewDidEndScrollingAnimation(UIScrollView*) {}
    virtual bool scrollViewShouldScrollToTop(UIScrollView*) { return true; }
    virtual void scrollViewDidScrollToTop(UIScrollView*) {}
};

inline constexpr CGFloat UIScrollViewDecelerationRateNormal = 0.998;
inline constexpr CGFloat UIScrollViewDecelerationRateFast = 0.99;

// A view whose bounds origin (the content offset) moves over a larger content. Dragging (its own pan
// recognizer) moves the offset, with half-strength rubber banding past the edges when it bounces;
// on release it decelerates on the media clock (velocity decaying by decelerationRate per
// millisecond) to a resting offset inside the limits (a page boundary when paging). Zooming is not
// provided.
class UIScrollView : public UIView {
public:
    UIScrollView() : UIScrollView(CGRectZero) {}
    explicit UIScrollView(CGRect frame);
    ~UIScrollView() override;

    CGPoint contentOffset() const { return bounds().origin; }
    // Every move of the offset (drags, deceleration, animated scrolls) comes through here.
    virtual void setContentOffset(CGPoint offset);
    // Animated moves take 0.3 s on the media clock and end with scrollViewDidEndScrollingAnimation.
    void setContentOffset_animated(CGPoint offset, bool animated);
    CGSize contentSize() const { return contentSize_; }
    // Virtual: a view that is as tall as its content (a list inside a scrolling page) follows it here.
    virtual void setContentSize(CGSize size) { contentSize_ = size; }
    UIEdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(UIEdgeInsets inset);
    UIEdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(UIEdgeInsets inset) { indicatorInsets_ = inset; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool p) { pagingEnabled_ = p; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e);
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool s) { showsHorizontal_ = s; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool s) { showsVertical_ = s; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool s) { scrollsToTop_ = s; }
    bool isDirectionalLockEnabled() const { return directionalLock_; }
    void setDirectionalLockEnabled(bool d) { directionalLock_ = d; }
    bool delaysContentTouches() const { return delaysContentTouches_; }
    void setDelaysContentTouches(bool d) { delaysContentTouches_ = d; }
    bool canCancelContentTouches() const { return canCancelContentTouches_; }
    void setCanCancelContentTouches(bool c) { canCancelContentTouches_ = c; }
    CGFloat decelerationRate() const { return decelerationRate_; }
    void setDecelerationRate(CGFloat r) { decelerationRate_ = r; }

    bool isTracking() const { return tracking_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }

    // Held weakly.
    void setDelegate(const std::shared_ptr<UIScrollViewDelegate>& d) { delegate_ = d; }
    std::shared_ptr<UIScrollViewDelegate> delegate() const { return delegate_.lock(); }
    const std::shared_ptr<UIPanGestureRecognizer>& panGestureRecognizer() const { return pan_; }

    // Scrolls the least distance that shows the rectangle (content coordinates).
    void scrollRectToVisible_animated(CGRect rect, bool animated);
    // The offsets the content can rest at: (-inset.left, -inset.top) to the far edge.
    CGPoint minimumContentOffset() const;
    CGPoint maximumContentOffset() const;
    // Ends a deceleration or animated scroll where it is.
    void stopScrolling();

    void flashScrollIndicators() {}

private:
    void handlePan(UIPanGestureRecognizer& pan);
    void startMotion(CGPoint target, CFTimeInterval duration, bool decelerating, CGPoint velocity);
    void endMotion(bool completed);
    CGPoint clamp(CGPoint p) const;
    CGPoint restingOffset(CGPoint offset, CGPoint velocity) const;

    CGSize contentSize_{};
    UIEdgeInsets contentInset_{}, indicatorInsets_{};
    bool bounces_ = true, alwaysBounceVertical_ = false, alwaysBounceHorizontal_ = false;
    bool pagingEnabled_ = false, scrollEnabled_ = true;
    bool showsHorizontal_ = true, showsVertical_ = true, scrollsToTop_ = true, directionalLock_ = false;
    bool delaysContentTouches_ = true, canCancelContentTouches_ = true;
    CGFloat decelerationRate_ = UIScrollViewDecelerationRateNormal;
    bool tracking_ = false, dragging_ = false, decelerating_ = false, animating_ = false;
    std::weak_ptr<UIScrollViewDelegate> delegate_;
    std::shared_ptr<UIPanGestureRecognizer> pan_;
    CGPoint dragStart_{};
    // The running motion (deceleration or animated scroll).
    uint64_t ticker_ = 0;
    CGPoint motionFrom_{}, motionTo_{};
    CFTimeInterval motionStart_ = 0, motionDuration_ = 0;
};

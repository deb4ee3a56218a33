/*
 * Scrolls by moving the view's bounds origin, driven by a finger, by deceleration after a release
 * or by an animated jump. handlePan turns the pan recognizer's states into offsets; at the end of
 * a drag it asks restingOffset for a target, lets the delegate change it, and hands it to
 * startMotion. startMotion registers a clock ticker that interpolates towards the target until
 * endMotion reports the end. These paths meet in setContentOffset, which tells observers first and
 * the delegate second. A nonzero ticker_ marks a running motion, and a new drag or programmed move
 * stops it before taking over.
 */
#include "UIKit/UIScrollView.h"

#include <algorithm>
#include <cmath>

#include "ObjC/ObjCClass.h"
#include "UIKit/NSValue.h"

// The content offset is observable ("contentOffset", an NSValue point): containers follow a
// child's scrolling with it.
OBJC_REGISTER_CLASS(UIScrollView, UIView)
    .property("contentOffset", [](const UIScrollView& s) { return Value(NSValue::valueWithCGPoint(s.contentOffset())); });

namespace {
// A scroll view's own drag does not begin across the only direction it scrolls in, so a vertical drag
// that starts on a sideways strip scrolls the page around it (whose drag then begins instead).
class CrossDirectionDragFilter : public UIGestureRecognizerDelegate {
public:
    // Compares the drag's translation with the axes that can move. On a strip that scrolls only
    // sideways, a translation of (3, -10) is refused and (10, -3) is accepted. An exact diagonal
    // begins, and so does any drag when both axes or neither can move.
    bool gestureRecognizerShouldBegin(UIGestureRecognizer* recognizer) override {
        auto* scroll = dynamic_cast<UIScrollView*>(recognizer->view());
        auto* pan = dynamic_cast<UIPanGestureRecognizer*>(recognizer);
        if (!scroll || !pan) return true;
        const CGPoint lo = scroll->minimumContentOffset(), hi = scroll->maximumContentOffset();
        const bool canX = hi.x > lo.x || scroll->alwaysBounceHorizontal();
        const bool canY = hi.y > lo.y || scroll->alwaysBounceVertical();
        const CGPoint t = pan->translationInView(scroll);
        if (canX && !canY && std::abs(t.y) > std::abs(t.x)) return false;
        if (canY && !canX && std::abs(t.x) > std::abs(t.y)) return false;
        return true;
    }
};

const std::shared_ptr<UIGestureRecognizerDelegate>& crossDirectionDragFilter() {
    // One stateless filter serves every scroll view. The heap pointer is never deleted, so the
    // filter still exists for views destroyed during program exit.
    static const auto* filter = new std::shared_ptr<UIGestureRecognizerDelegate>(std::make_shared<CrossDirectionDragFilter>());
    return *filter;
}
} // namespace

UIScrollView::UIScrollView(CGRect frame) : UIView(frame) {
    setClipsToBounds(true);
    pan_ = std::make_shared<UIPanGestureRecognizer>(this, [this](UIGestureRecognizer& g) {
        handlePan(static_cast<UIPanGestureRecognizer&>(g));
    });
    pan_->setMaximumNumberOfTouches(1);
    pan_->setDelegate(crossDirectionDragFilter());
    addGestureRecognizer(pan_);
}

UIScrollView::~UIScrollView() {
    // Removed directly and not through endMotion, which would call the delegate with a view
    // already being destroyed.
    if (ticker_) CAMediaClock::removeTicker(ticker_);
    // The recognizer may outlive us in a gesture still under way.
    pan_->removeTarget_action(this);
}

void UIScrollView::setContentOffset(CGPoint offset) {
    // An unchanged offset is silent. This also ends the recursion when a delegate sets the same
    // offset again from scrollViewDidScroll. Nothing is clamped here: rubber banding depends on
    // offsets past the limits being accepted.
    if (offset == contentOffset()) return;
    {
        // The inner scope closes the observed change around the bounds update alone, before the
        // delegate hears of the scroll.
        objc::KeyValueChange change(*this, "contentOffset");
        CGRect b = bounds();
        b.origin = offset;
        setBounds(b);
    }
    if (auto d = delegate()) d->scrollViewDidScroll(this);
}

void UIScrollView::setContentInset(UIEdgeInsets inset) { contentInset_ = inset; }

void UIScrollView::setScrollEnabled(bool e) {
    scrollEnabled_ = e;
    pan_->setEnabled(e);
}

CGPoint UIScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

// Never less than the minimum, which clamp needs because std::clamp requires lo <= hi. With a top
// inset of 64 and content 200 high in a view 480 high, the far edge would be -280, so the result
// is -64 and the axis has no range.
CGPoint UIScrollView::maximumContentOffset() const {
    const CGSize b = bounds().size;
    const CGPoint min = minimumContentOffset();
    return {std::max(min.x, contentSize_.width + contentInset_.right - b.width),
            std::max(min.y, contentSize_.height + contentInset_.bottom - b.height)};
}

CGPoint UIScrollView::clamp(CGPoint p) const {
    const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

// The interrupted motion still reports its end to the delegate, through endMotion.
void UIScrollView::stopScrolling() {
    if (ticker_) endMotion(false);
}

void UIScrollView::setContentOffset_animated(CGPoint offset, bool animated) {
    // Needed for the immediate move too: a ticker left running would overwrite the new offset on
    // its next tick.
    stopScrolling();
    if (!animated) {
        setContentOffset(offset);
        return;
    }
    startMotion(offset, 0.3, false, {0, 0});
}

// The far edge is handled first and the near edge last, so a rectangle larger than the view shows
// its start. With 100 to 420 visible, a rectangle from 400 to 500 gives 500 - 320 = 180; one from
// 50 to 550 gives 230 first and then 50.
void UIScrollView::scrollRectToVisible_animated(CGRect rect, bool animated) {
    const CGRect visible = bounds();
    CGPoint offset = visible.origin;
    if (CGRectGetMaxX(rect) > CGRectGetMaxX(visible)) offset.x = CGRectGetMaxX(rect) - visible.size.width;
    if (rect.origin.x < offset.x) offset.x = rect.origin.x;
    if (CGRectGetMaxY(rect) > CGRectGetMaxY(visible)) offset.y = CGRectGetMaxY(rect) - visible.size.height;
    if (rect.origin.y < offset.y) offset.y = rect.origin.y;
    offset = clamp(offset);
    // Without this, an animated call would run a motion of no length and report its end.
    if (offset == contentOffset()) return;
    setContentOffset_animated(offset, animated);
}

void UIScrollView::handlePan(UIPanGestureRecognizer& pan) {
    const CGPoint t = pan.translationInView(this);
    switch (pan.state()) {
    case UIGestureRecognizerStateBegan: {
        stopScrolling();
        tracking_ = dragging_ = true;
        // The offset follows the finger from where it went down.
        dragStart_ = {contentOffset().x + t.x, contentOffset().y + t.y};
        if (auto d = delegate()) d->scrollViewWillBeginDragging(this);
        [[fallthrough]];
    }
    case UIGestureRecognizerStateChanged: {
        const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
        const bool canX = hi.x > lo.x || alwaysBounceHorizontal_;
        const bool canY = hi.y > lo.y || alwaysBounceVertical_;
        // dragStart_ includes the translation at the start, so the first pass leaves the offset
        // where it was. At offset 100 with t.y = -10 it holds 90, and 90 + 10 = 100; at t.y = -30
        // the offset becomes 120. An axis that can't move keeps its current value.
        CGPoint wanted{canX ? dragStart_.x - t.x : contentOffset().x, canY ? dragStart_.y - t.y : contentOffset().y};
        // Past a limit only half the excess counts. With limits 0 and 500, a wanted -40 gives -20
        // and 600 gives 550; without bouncing they give 0 and 500.
        auto band = [this](CGFloat v, CGFloat min, CGFloat max) {
            if (v < min) return bounces_ ? min + (v - min) / 2 : min;
            if (v > max) return bounces_ ? max + (v - max) / 2 : max;
            return v;
        };
        setContentOffset({band(wanted.x, lo.x, hi.x), band(wanted.y, lo.y, hi.y)});
        break;
    }
    case UIGestureRecognizerStateEnded:
    case UIGestureRecognizerStateCancelled: {
        // tracking_ falls here but dragging_ only once the target is settled, so in the
        // WillEndDragging callback the view still reports that it is dragging.
        tracking_ = false;
        // Velocity in content points per second (the content moves against the finger).
        const CGPoint v = pan.velocityInView(this);
        CGPoint velocity{-v.x, -v.y};
        const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
        if (!(hi.x > lo.x || alwaysBounceHorizontal_)) velocity.x = 0;
        if (!(hi.y > lo.y || alwaysBounceVertical_)) velocity.y = 0;
        CGPoint target = restingOffset(contentOffset(), velocity);
        if (auto d = delegate()) {
            // The delegate sees points per millisecond, as the platform reports them.
            d->scrollViewWillEndDragging_withVelocity_targetContentOffset(this, {velocity.x / 1000, velocity.y / 1000},
                                                                          &target);
        }
        // The delegate may have written any point into target, so it is limited again. After a
        // release past an edge the clamped target differs from the current offset, and the view
        // glides back even without any velocity.
        target = clamp(target);
        const bool decelerate = target != contentOffset();
        dragging_ = false;
        if (auto d = delegate()) d->scrollViewDidEndDragging_willDecelerate(this, decelerate);
        if (!decelerate) break;
        if (auto d = delegate()) d->scrollViewWillBeginDecelerating(this);
        // An ease-out whose starting speed matches the finger's.
        const CGFloat distance = std::hypot(target.x - contentOffset().x, target.y - contentOffset().y);
        const CGFloat speed = std::hypot(velocity.x, velocity.y);
        // The ease-out 1 - (1 - f)^3 starts with slope 3, so its first speed is 3 * distance /
        // duration; solving for the duration gives this formula. At 1000 points per second over
        // 500 points it is 1.5 s. The division is skipped for a nearly still finger, and the clamp
        // below overrides the match for very short or long glides.
        CFTimeInterval duration = speed > 1 ? 3 * distance / speed : 0.3;
        duration = std::clamp(duration, 0.15, pagingEnabled_ ? 0.5 : 2.5);
        startMotion(target, duration, true, velocity);
        break;
    }
    default: break;
    }
}

CGPoint UIScrollView::restingOffset(CGPoint offset, CGPoint velocity) const {
    // The clamp keeps the logarithm away from zero, which is divided by below. The logarithm is
    // negative, so subtracting moves the rest point along the velocity: at rate 0.998, 1000 points
    // per second travels about 499.5 points.
    const double lnRate = std::log(std::clamp(decelerationRate_, 0.5, 0.99999));
    // Where a velocity decaying by the rate every millisecond stops: v / (1000 |ln rate|).
    CGPoint rest{offset.x - velocity.x / (1000 * lnRate), offset.y - velocity.y / (1000 * lnRate)};
    if (pagingEnabled_) {
        const CGSize page = bounds().size;
        // Pages are counted from the offset at release, not from the decayed rest point, so a
        // flick goes no further than the next boundary. With pages of 320 and an offset of 400
        // (index 1.25), a fast forward flick gives 640, while a backward or slow one gives 320.
        // The 1e-9 keeps an offset already on a boundary, give or take rounding, from skipping a
        // page.
        auto snap = [](CGFloat current, CGFloat v, CGFloat size) {
            if (size <= 0) return current;
            const CGFloat index = current / size;
            if (v > 50) return std::ceil(index - 1e-9) * size;
            if (v < -50) return std::floor(index + 1e-9) * size;
            return std::round(index) * size;
        };
        rest = {snap(offset.x, velocity.x, page.width), snap(offset.y, velocity.y, page.height)};
    }
    // A last page that is only partly filled ends at the maximum offset, not at its page boundary.
    return clamp(rest);
}

void UIScrollView::startMotion(CGPoint target, CFTimeInterval duration, bool decelerating, CGPoint) {
    if (ticker_) CAMediaClock::removeTicker(ticker_);
    motionFrom_ = contentOffset();
    motionTo_ = target;
    motionStart_ = CAMediaClock::now();
    motionDuration_ = duration;
    decelerating_ = decelerating;
    animating_ = !decelerating;
    // Held weakly so that a running motion doesn't keep the view alive.
    std::weak_ptr<UIView> weak = sharedView();
    ticker_ = CAMediaClock::addTicker([weak](CFTimeInterval now) {
        auto self = std::static_pointer_cast<UIScrollView>(weak.lock());
        if (!self || !self->ticker_) return false;
        // A duration of zero goes straight to the end instead of dividing by zero. Halfway through
        // the time, eased is 1 - 0.125 = 0.875 of the distance.
        const double f = self->motionDuration_ > 0 ? std::min(1.0, (now - self->motionStart_) / self->motionDuration_) : 1;
        const double eased = 1 - std::pow(1 - f, 3);
        self->setContentOffset({self->motionFrom_.x + (self->motionTo_.x - self->motionFrom_.x) * eased,
                                self->motionFrom_.y + (self->motionTo_.y - self->motionFrom_.y) * eased});
        if (f < 1) return true;
        // Cleared before endMotion so that it doesn't remove the ticker from inside its own
        // callback; returning false finishes it. A delegate that starts another motion from
        // endMotion keeps its new ticker_.
        self->ticker_ = 0;
        self->endMotion(true);
        return false;
    });
}

// Finished and interrupted motions are reported alike. The flags are copied and cleared before the
// delegate is called, so it sees the view at rest, and the flags of a motion it starts are not
// wiped afterwards.
void UIScrollView::endMotion(bool) {
    if (ticker_) {
        CAMediaClock::removeTicker(ticker_);
        ticker_ = 0;
    }
    const bool wasDecelerating = decelerating_, wasAnimating = animating_;
    decelerating_ = animating_ = false;
    auto d = delegate();
    if (!d) return;
    if (wasDecelerating) d->scrollViewDidEndDecelerating(this);
    if (wasAnimating) d->scrollViewDidEndScrollingAnimation(this);
}

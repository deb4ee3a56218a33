/*
 * Turns touches into tap, long press, swipe and pan states. Each recognizer takes the centroid of
 * its tracked touches in window coordinates when a finger lands, compares later centroids with it,
 * and reports the outcome through setState. Tap and long press also wait on CAMediaClock timers,
 * whose callbacks hold weak pointers and whose ids are zero when none is pending. Tap, long press
 * and pan carry state between touch calls that reset() clears before the next gesture.
 */
#include "UIKit/UITapGestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "ObjC/ObjCClass.h"
#include "UIKit/UIView.h"
#include "UIKit/UIWindow.h"

OBJC_REGISTER_CLASS(UITapGestureRecognizer, UIGestureRecognizer);
OBJC_REGISTER_CLASS(UILongPressGestureRecognizer, UIGestureRecognizer);
OBJC_REGISTER_CLASS(UISwipeGestureRecognizer, UIGestureRecognizer);
OBJC_REGISTER_CLASS(UIPanGestureRecognizer, UIGestureRecognizer);

namespace {
CGFloat distance(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }
// Touches at (10, 20) and (30, 40) give (20, 30); an empty set gives (0, 0) instead of dividing by
// zero.
CGPoint centroid(const UITouchSet& touches) {
    CGPoint p{0, 0};
    for (const auto& t : touches) {
        p.x += t->locationInWindow().x;
        p.y += t->locationInWindow().y;
    }
    if (!touches.empty()) {
        p.x /= static_cast<CGFloat>(touches.size());
        p.y /= static_cast<CGFloat>(touches.size());
    }
    return p;
}
} // namespace

// ---- Tap

UITapGestureRecognizer::~UITapGestureRecognizer() { cancelTimeout(); }

void UITapGestureRecognizer::cancelTimeout() {
    if (timeout_) CAMediaClock::cancel(timeout_);
    timeout_ = 0;
}

void UITapGestureRecognizer::touchesBegan_withEvent(const UITouchSet&, UIEvent*) {
    // A new touch stops the wait begun by the previous tap, so the limit covers only the gap
    // between taps, not how long the finger then stays down.
    cancelTimeout();
    if (trackedTouches().size() > touchesRequired_) {
        setState(UIGestureRecognizerStateFailed);
        return;
    }
    start_ = centroid(trackedTouches());
}

void UITapGestureRecognizer::touchesMoved_withEvent(const UITouchSet&, UIEvent*) {
    // Only the centroid counts: two fingers moving apart equally leave it in place and do not fail
    // the tap.
    if (distance(centroid(trackedTouches()), start_) > 10) setState(UIGestureRecognizerStateFailed);
}

void UITapGestureRecognizer::touchesEnded_withEvent(const UITouchSet& touches, UIEvent*) {
    if (trackedTouches().size() > touches.size()) return; // some fingers still down
    ++taps_;
    // With two taps required, the first lift makes taps_ 1 and starts the timer below; the second
    // makes it 2 and ends the gesture.
    if (taps_ >= tapsRequired_) {
        setState(UIGestureRecognizerStateEnded);
        return;
    }
    std::weak_ptr<UIGestureRecognizer> weak = std::static_pointer_cast<UIGestureRecognizer>(shared_from_this());
    // The weak pointer keeps a pending timer from prolonging the recognizer's life. The id is
    // cleared before the state changes, so cancelTimeout() does not cancel a timer that has
    // already fired.
    timeout_ = CAMediaClock::scheduleAfter(0.35, [weak] {
        if (auto self = weak.lock(); self && self->state() == UIGestureRecognizerStatePossible) {
            static_cast<UITapGestureRecognizer*>(self.get())->timeout_ = 0;
            self->setState(UIGestureRecognizerStateFailed);
        }
    });
}

// A press of an allowed type recognizes at once, without regard to taps_ or tapsRequired_. The
// result tells the caller whether the press was used.
bool UITapGestureRecognizer::pressEnded(int64_t type) {
    if (!isEnabled() || !view() || state() != UIGestureRecognizerStatePossible) return false;
    if (std::find(allowedPressTypes_.begin(), allowedPressTypes_.end(), type) == allowedPressTypes_.end()) return false;
    setState(UIGestureRecognizerStateEnded);
    return true;
}

void UITapGestureRecognizer::reset() {
    taps_ = 0;
    cancelTimeout();
}

// ---- Long press

UILongPressGestureRecognizer::~UILongPressGestureRecognizer() {
    if (timer_) CAMediaClock::cancel(timer_);
}

void UILongPressGestureRecognizer::touchesBegan_withEvent(const UITouchSet&, UIEvent*) {
    start_ = centroid(trackedTouches());
    // The timer starts when the finger count first equals touchesRequired_: with two required, the
    // first finger only records the start point. Later fingers move start_ but do not restart a
    // running timer.
    if (timer_ || trackedTouches().size() != touchesRequired_) return;
    std::weak_ptr<UIGestureRecognizer> weak = std::static_pointer_cast<UIGestureRecognizer>(shared_from_this());
    timer_ = CAMediaClock::scheduleAfter(minimumPressDuration_, [weak] {
        auto self = weak.lock();
        if (!self) return;
        static_cast<UILongPressGestureRecognizer*>(self.get())->timer_ = 0;
        // Moving too far or lifting early fails the press without cancelling the timer in those
        // methods, so the callback checks that the press is still possible and a finger is down.
        if (self->state() == UIGestureRecognizerStatePossible && self->numberOfTouches() > 0)
            self->setState(UIGestureRecognizerStateBegan);
    });
}

void UILongPressGestureRecognizer::touchesMoved_withEvent(const UITouchSet&, UIEvent*) {
    // allowableMovement_ limits movement only before the press begins; afterwards a move of
    // whatever length reports a change.
    if (state() == UIGestureRecognizerStatePossible) {
        if (distance(centroid(trackedTouches()), start_) > allowableMovement_) setState(UIGestureRecognizerStateFailed);
    } else if (state() == UIGestureRecognizerStateBegan || state() == UIGestureRecognizerStateChanged) {
        setState(UIGestureRecognizerStateChanged);
    }
}

void UILongPressGestureRecognizer::touchesEnded_withEvent(const UITouchSet&, UIEvent*) {
    if (state() == UIGestureRecognizerStateBegan || state() == UIGestureRecognizerStateChanged)
        setState(UIGestureRecognizerStateEnded);
    else if (state() == UIGestureRecognizerStatePossible)
        setState(UIGestureRecognizerStateFailed);
}

void UILongPressGestureRecognizer::reset() {
    if (timer_) CAMediaClock::cancel(timer_);
    timer_ = 0;
}

// ---- Swipe

void UISwipeGestureRecognizer::touchesBegan_withEvent(const UITouchSet&, UIEvent*) {
    // Another finger landing restarts both the distance and the time limit.
    start_ = centroid(trackedTouches());
    startTime_ = CAMediaClock::now();
}

void UISwipeGestureRecognizer::evaluate(bool ended) {
    if (state() != UIGestureRecognizerStatePossible) return;
    const CGPoint now = centroid(trackedTouches());
    const CGFloat dx = now.x - start_.x, dy = now.y - start_.y;
    // The larger component picks the axis, and a tie counts as horizontal.
    const bool horizontal = std::fabs(dx) >= std::fabs(dy);
    const CGFloat along = horizontal ? std::fabs(dx) : std::fabs(dy);
    const CGFloat across = horizontal ? std::fabs(dy) : std::fabs(dx);
    UISwipeGestureRecognizerDirection d = horizontal ? (dx > 0 ? UISwipeGestureRecognizerDirectionRight
                                                               : UISwipeGestureRecognizerDirectionLeft)
                                                     : (dy > 0 ? UISwipeGestureRecognizerDirectionDown
                                                               : UISwipeGestureRecognizerDirectionUp);
    if (CAMediaClock::now() - startTime_ > 0.5) {
        setState(UIGestureRecognizerStateFailed);
        return;
    }
    // direction_ is a bit mask of accepted directions. Up to 10 points of travel a wrong direction
    // is tolerated, so a small wobble at the start does not fail the swipe.
    if (along > 10 && !(direction_ & d)) {
        setState(UIGestureRecognizerStateFailed);
        return;
    }
    // For 60 points along, up to 36 across is accepted: 30 across ends the swipe, while 40 leaves
    // it possible until a later move or the lift decides.
    if (along >= 50 && across <= along * 0.6 && trackedTouches().size() == touchesRequired_) {
        setState(UIGestureRecognizerStateEnded);
        return;
    }
    if (ended) setState(UIGestureRecognizerStateFailed);
}

void UISwipeGestureRecognizer::touchesMoved_withEvent(const UITouchSet&, UIEvent*) { evaluate(false); }
void UISwipeGestureRecognizer::touchesEnded_withEvent(const UITouchSet&, UIEvent*) { evaluate(true); }

// ---- Pan

CGPoint UIPanGestureRecognizer::windowVectorInView(CGPoint v, const UIView* view) const {
    if (!view || !this->view() || !this->view()->window()) return v;
    const UIWindow* w = this->view()->window();
    // Converting both the zero point and the vector and subtracting cancels the view's position,
    // leaving only its scale and rotation. For an unscaled view at (100, 50), (10, 0) gives (-90,
    // -50) minus (-100, -50), again (10, 0).
    const CGPoint a = view->convertPoint_fromView(CGPointZero, w);
    const CGPoint b = view->convertPoint_fromView(v, w);
    return {b.x - a.x, b.y - a.y};
}

CGPoint UIPanGestureRecognizer::translationInView(const UIView* view) const {
    return windowVectorInView({current_.x - origin_.x, current_.y - origin_.y}, view);
}

void UIPanGestureRecognizer::setTranslation_inView(CGPoint translation, const UIView* view) {
    // The window vector that shows as `translation` in the view.
    CGPoint unit = windowVectorInView({1, 0}, view), unitY = windowVectorInView({0, 1}, view);
    // The two converted unit vectors are the columns of a 2x2 matrix, inverted here by Cramer's
    // rule. In a view scaled by 2 they are (0.5, 0) and (0, 0.5), det is 0.25, and a translation
    // of (10, 0) becomes a window vector of (20, 0). With a zero det the translation is used as
    // the window vector unchanged.
    const CGFloat det = unit.x * unitY.y - unitY.x * unit.y;
    CGPoint w = translation;
    if (det != 0) {
        w.x = (translation.x * unitY.y - unitY.x * translation.y) / det;
        w.y = (unit.x * translation.y - translation.x * unit.y) / det;
    }
    // Moving the origin stores the new translation without touching current_ or the velocity.
    // Setting zero after each change therefore makes the next translation an increment.
    origin_ = {current_.x - w.x, current_.y - w.y};
}

CGPoint UIPanGestureRecognizer::velocityInView(const UIView* view) const { return windowVectorInView(velocity_, view); }

void UIPanGestureRecognizer::touchesBegan_withEvent(const UITouchSet&, UIEvent*) {
    if (trackedTouches().size() > maxTouches_) {
        if (state() == UIGestureRecognizerStatePossible) setState(UIGestureRecognizerStateFailed);
        return;
    }
    // An added finger shifts the centroid, so the origin restarts there and the jump does not show
    // up as translation.
    origin_ = current_ = centroid(trackedTouches());
    lastTime_ = CAMediaClock::now();
    velocity_ = {0, 0};
}

void UIPanGestureRecognizer::touchesMoved_withEvent(const UITouchSet&, UIEvent*) {
    const CGPoint now = centroid(trackedTouches());
    const CFTimeInterval t = CAMediaClock::now();
    // The velocity covers only the latest move, in window points per second: 5 points in 0.01 s is
    // 500. When no time has passed the previous value stays, which avoids dividing by zero.
    if (t > lastTime_) velocity_ = {(now.x - current_.x) / (t - lastTime_), (now.y - current_.y) / (t - lastTime_)};
    lastTime_ = t;
    current_ = now;
    if (state() == UIGestureRecognizerStatePossible) {
        // The origin stays put when the pan begins, so the first translation already includes the
        // 10 or more points that triggered it.
        if (trackedTouches().size() >= minTouches_ && distance(now, origin_) >= 10) setState(UIGestureRecognizerStateBegan);
    } else if (state() == UIGestureRecognizerStateBegan || state() == UIGestureRecognizerStateChanged) {
        setState(UIGestureRecognizerStateChanged);
    }
}

void UIPanGestureRecognizer::touchesEnded_withEvent(const UITouchSet& touches, UIEvent*) {
    // The pan goes on until the last tracked fingers lift.
    if (trackedTouches().size() > touches.size()) return;
    // A finger resting before lifting has no velocity left.
    if (CAMediaClock::now() - lastTime_ > 0.1) velocity_ = {0, 0};
    if (state() == UIGestureRecognizerStateBegan || state() == UIGestureRecognizerStateChanged)
        setState(UIGestureRecognizerStateEnded);
    else if (state() == UIGestureRecognizerStatePossible)
        setState(UIGestureRecognizerStateFailed);
}

void UIPanGestureRecognizer::reset() {
    // Translation and velocity read as zero after this, so they have to be read before the reset.
    origin_ = current_ = velocity_ = {0, 0};
}

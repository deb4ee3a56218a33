/*
 * Keeps a touch's current and previous points in window coordinates, converting them only when a
 * view asks, and picks out an event's touches by view, window or recognizer in their stored order.
 */
#include "UIKit/UITouch.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"
#include "UIKit/UIView.h"
#include "UIKit/UIWindow.h"

OBJC_REGISTER_CLASS(UITouch, NSObject);
OBJC_REGISTER_CLASS(UIEvent, NSObject);

// The touch does not keep its view alive: this gives nullptr once the view is gone, and the caller
// gets no ownership.
UIView* UITouch::view() const { return view_.lock().get(); }
void UITouch::setView(const std::shared_ptr<UIView>& v) { view_ = v; }

void UITouch::setLocationInWindow(CGPoint p) {
    // Must come before the new point is stored, or both locations would be the same.
    previous_ = location_;
    location_ = p;
}

CGPoint UITouch::locationInView(const UIView* view) const {
    // Without a view or a window there is nothing to convert between, so the window point is
    // returned as it is.
    if (!view || !window_) return location_;
    return view->convertPoint_fromView(location_, window_);
}

CGPoint UITouch::previousLocationInView(const UIView* view) const {
    if (!view || !window_) return previous_;
    return view->convertPoint_fromView(previous_, window_);
}

UITouchSet UIEvent::touchesForView(const UIView* view) const {
    UITouchSet out;
    for (const auto& t : touches_)
        if (t->view() == view) out.push_back(t);
    return out;
}

UITouchSet UIEvent::touchesForWindow(const UIWindow* window) const {
    UITouchSet out;
    for (const auto& t : touches_)
        if (t->window() == window) out.push_back(t);
    return out;
}

UITouchSet UIEvent::touchesForGestureRecognizer(const UIGestureRecognizer* recognizer) const {
    UITouchSet out;
    for (const auto& t : touches_) {
        const auto& r = t->gestureRecognizers();
        if (std::any_of(r.begin(), r.end(), [recognizer](const auto& g) { return g.get() == recognizer; }))
            out.push_back(t);
    }
    return out;
}

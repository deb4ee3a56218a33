#pragma once

#include <memory>
#include <vector>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIResponder.h"

class UIView;
class UIWindow;
class UIGestureRecognizer;

enum UITouchPhase {
    UITouchPhaseBegan,
    UITouchPhaseMoved,
    UITouchPhaseStationary,
    UITouchPhaseEnded,
    UITouchPhaseCancelled,
};

// One finger on the screen, from touch-down to lift-off. Locations are kept in window coordinates.
// The window fills in the view (by hit-testing at touch-down) and the recognizers that see it.
class UITouch : public NSObject {
public:
    UITouchPhase phase() const { return phase_; }
    // Media-clock time of the latest change.
    CFTimeInterval timestamp() const { return timestamp_; }
    // 1 for a single tap; counts quick taps at about the same place.
    unsigned tapCount() const { return tapCount_; }
    UIView* view() const;
    UIWindow* window() const { return window_; }
    // In the view's coordinates; in the window's when view is nullptr.
    CGPoint locationInView(const UIView* view) const;
    CGPoint previousLocationInView(const UIView* view) const;
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // --- Set by the window and the synthesizer ---
    void setPhase(UITouchPhase phase) { phase_ = phase; }
    void setTimestamp(CFTimeInterval t) { timestamp_ = t; }
    void setTapCount(unsigned n) { tapCount_ = n; }
    void setWindow(UIWindow* w) { window_ = w; }
    void setView(const std::shared_ptr<UIView>& v);
    // Moves the touch (window coordinates); the old location becomes the previous one.
    void setLocationInWindow(CGPoint p);
    CGPoint locationInWindow() const { return location_; }
    void setGestureRecognizers(std::vector<std::shared_ptr<UIGestureRecognizer>> r) { recognizers_ = std::move(r); }
    // Whether the view was already sent touchesCancelled because a recognizer took the touch.
    bool cancelledForView() const { return cancelledForView_; }
    void setCancelledForView(bool c) { cancelledForView_ = c; }

private:
    UITouchPhase phase_ = UITouchPhaseBegan;
    CFTimeInterval timestamp_ = 0;
    unsigned tapCount_ = 1;
    std::weak_ptr<UIView> view_;
    UIWindow* window_ = nullptr;
    CGPoint location_{}, previous_{};
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
    bool cancelledForView_ = false;
};
using UITouchRef = std::shared_ptr<UITouch>;

enum UIEventType { UIEventTypeTouches, UIEventTypeMotion, UIEventTypeRemoteControl };

// The keys of a hardware keyboard held during an event (a shift-click extends a text's selection).
using UIKeyModifierFlags = unsigned;
inline constexpr UIKeyModifierFlags UIKeyModifierShift = 1u << 17;

// The touches of one moment: every touch on the screen, each with its phase.
class UIEvent : public NSObject {
public:
    UIEventType type() const { return UIEventTypeTouches; }
    CFTimeInterval timestamp() const { return timestamp_; }
    const UITouchSet& allTouches() const { return touches_; }
    UITouchSet touchesForView(const UIView* view) const;
    UITouchSet touchesForWindow(const UIWindow* window) const;
    UITouchSet touchesForGestureRecognizer(const UIGestureRecognizer* recognizer) const;

    void setTouches(UITouchSet touches) { touches_ = std::move(touches); }
    void setTimestamp(CFTimeInterval t) { timestamp_ = t; }
    UIKeyModifierFlags modifierFlags() const { return modifierFlags_; }
    void setModifierFlags(UIKeyModifierFlags flags) { modifierFlags_ = flags; }

private:
    UITouchSet touches_;
    CFTimeInterval timestamp_ = 0;
    UIKeyModifierFlags modifierFlags_ = 0;
};

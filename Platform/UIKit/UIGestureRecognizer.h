#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"
#include "UIKit/UITouch.h"

class UIView;
class UIGestureRecognizer;

enum UIGestureRecognizerState {
    UIGestureRecognizerStatePossible,
    UIGestureRecognizerStateBegan,
    UIGestureRecognizerStateChanged,
    UIGestureRecognizerStateEnded,
    UIGestureRecognizerStateCancelled,
    UIGestureRecognizerStateFailed,
    UIGestureRecognizerStateRecognized = UIGestureRecognizerStateEnded,
};

class UIGestureRecognizerDelegate {
public:
    virtual ~UIGestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer*) { return true; }
    virtual bool gestureRecognizer_shouldReceiveTouch(UIGestureRecognizer*, UITouch*) { return true; }
    virtual bool gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer*,
                                                                                      UIGestureRecognizer*) {
        return false;
    }
};

// Turns touches on its view (and the view's descendants) into a gesture. The window shows every touch
// to the recognizers of the touched view and its ancestors before the view itself. A recognizer that
// recognizes (Began, or Ended from Possible) first asks its delegate and the view, then waits for the
// recognizers it requires to fail, then fails every other recognizer of the same touches unless one
// of the two delegates allows both; with cancelsTouchesInView the views get touchesCancelled. Actions
// run on Began, Changed, Ended and Cancelled. Once it has ended, failed or been cancelled and its
// touches are up, it is reset to Possible.
class UIGestureRecognizer : public NSObject {
public:
    using Action = std::function<void(UIGestureRecognizer&)>;

    UIGestureRecognizer() = default;
    UIGestureRecognizer(const void* target, Action action);
    ~UIGestureRecognizer() override;

    void addTarget_action(const void* target, Action action);
    // Removes every action of the target (nullptr: of every target).
    void removeTarget_action(const void* target);

    UIGestureRecognizerState state() const { return state_; }
    UIView* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    // Disabling cancels a gesture in progress.
    void setEnabled(bool enabled);
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
    bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
    void setDelaysTouchesBegan(bool d) { delaysTouchesBegan_ = d; }
    bool delaysTouchesEnded() const { return delaysTouchesEnded_; }
    void setDelaysTouchesEnded(bool d) { delaysTouchesEnded_ = d; }
    // Does its view's own touch handling (a list's selection), which is no gesture: the window shows
    // it the touches after the other recognizers, it fails none of them, and one that recognizes fails
    // it only when that one cancels touches in view.
    bool standsForViewTouches() const { return standsForViewTouches_; }
    void setStandsForViewTouches(bool s) { standsForViewTouches_ = s; }

    // Held weakly.
    void setDelegate(const std::shared_ptr<UIGestureRecognizerDelegate>& d) { delegate_ = d; }
    std::shared_ptr<UIGestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    // This recognizer recognizes only once `other` has failed. Held weakly.
    void requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other);

    // The centroid of the touches down (the last one's place after they lift), in the view's coordinates.
    CGPoint locationInView(const UIView* view) const;
    size_t numberOfTouches() const { return touches_.size(); }
    CGPoint locationOfTouch_inView(size_t index, const UIView* view) const;

    // --- For subclasses ---
    virtual void touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event);
    virtual void touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event);
    virtual void touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event);
    virtual void touchesCancelled_withEvent(const UITouchSet& touches, UIEvent* event);
    virtual void reset() {}
    void setState(UIGestureRecognizerState state);

    // --- For the window ---
    void setView(UIView* view) { view_ = view; }
    void deliver(UITouchPhase phase, const UITouchSet& touches, UIEvent* event);
    bool isTracking(const UITouch* touch) const;
    // The recognizers that saw the current touches, reset as their gestures end.
    static std::vector<std::shared_ptr<UIGestureRecognizer>> participants();
    static void addParticipant(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    bool shouldRecognizeSimultaneouslyWith(UIGestureRecognizer* other);

protected:
    // Sends the actions now (subclasses that move through Changed call setState instead).
    void sendActions();
    const UITouchSet& trackedTouches() const { return touches_; }

private:
    bool recognitionAllowed();
    void applyState(UIGestureRecognizerState state);
    void resetIfFinished();
    void resolveDependents();

    struct Target {
        const void* target;
        Action action;
    };
    std::vector<Target> targets_;
    UIGestureRecognizerState state_ = UIGestureRecognizerStatePossible;
    UIView* view_ = nullptr;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    bool delaysTouchesBegan_ = false;
    bool delaysTouchesEnded_ = true;
    bool standsForViewTouches_ = false;
    std::weak_ptr<UIGestureRecognizerDelegate> delegate_;
    std::vector<std::weak_ptr<UIGestureRecognizer>> required_;
    UITouchSet touches_;
    CGPoint lastLocation_{}; // window coordinates
    bool pending_ = false;   // recognized, waiting for required failures
    UIGestureRecognizerState pendingState_ = UIGestureRecognizerStatePossible;
};
using UIGestureRecognizerRef = std::shared_ptr<UIGestureRecognizer>;

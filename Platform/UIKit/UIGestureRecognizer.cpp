/*
 * Decides which of the recognizers sharing touches gets to act. deliver passes each touch phase to
 * the subclass hooks, which call setState; that checks required failures and rivals in a shared
 * list of participants, and applyState then commits the result, cancels view touches, runs actions
 * and settles recognizers that were waiting. A finished recognizer leaves the list and returns to
 * Possible once its touches are up. The list is not locked, so calls belong on one thread, and
 * each recognizer must be owned by a shared_ptr because deliver and setState call
 * shared_from_this.
 */
#include "UIKit/UIGestureRecognizer.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"
#include "UIKit/UIView.h"
#include "UIKit/UIWindow.h"

OBJC_REGISTER_CLASS(UIGestureRecognizer, NSObject);

namespace {
std::vector<std::weak_ptr<UIGestureRecognizer>>& participantList() {
    static auto& list = *new std::vector<std::weak_ptr<UIGestureRecognizer>>();
    return list;
}
// Ended counts until the reset, so a finished gesture still blocks rivals while one of its touches
// is down.
bool recognizing(UIGestureRecognizerState s) {
    return s == UIGestureRecognizerStateBegan || s == UIGestureRecognizerStateChanged || s == UIGestureRecognizerStateEnded;
}
} // namespace

UIGestureRecognizer::UIGestureRecognizer(const void* target, Action action) { addTarget_action(target, std::move(action)); }

UIGestureRecognizer::~UIGestureRecognizer() = default;

void UIGestureRecognizer::addTarget_action(const void* target, Action action) {
    // An empty function is dropped, since calling it in sendActions would throw. Adding a target
    // twice makes both actions run.
    if (action) targets_.push_back({target, std::move(action)});
}

void UIGestureRecognizer::removeTarget_action(const void* target) {
    std::erase_if(targets_, [target](const Target& t) { return !target || t.target == target; });
}

void UIGestureRecognizer::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) {
        if (state_ == UIGestureRecognizerStateBegan || state_ == UIGestureRecognizerStateChanged)
            setState(UIGestureRecognizerStateCancelled);
        else if (state_ == UIGestureRecognizerStatePossible && !touches_.empty())
            setState(UIGestureRecognizerStateFailed);
    }
}

void UIGestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other) {
    // Requiring itself would leave it waiting for its own failure.
    if (other && other.get() != this) required_.push_back(other);
}

CGPoint UIGestureRecognizer::locationInView(const UIView* view) const {
    CGPoint p = lastLocation_;
    // Touches at (10, 20) and (30, 40) give (20, 30). With none down, the last delivered location
    // stands in.
    if (!touches_.empty()) {
        p = {0, 0};
        for (const auto& t : touches_) {
            p.x += t->locationInWindow().x;
            p.y += t->locationInWindow().y;
        }
        p.x /= static_cast<CGFloat>(touches_.size());
        p.y /= static_cast<CGFloat>(touches_.size());
    }
    // Without a window to convert from, the point stays in window coordinates.
    if (!view || !view_ || !view_->window()) return p;
    return view->convertPoint_fromView(p, view_->window());
}

CGPoint UIGestureRecognizer::locationOfTouch_inView(size_t index, const UIView* view) const {
    if (index >= touches_.size()) return locationInView(view);
    return touches_[index]->locationInView(view);
}

void UIGestureRecognizer::touchesBegan_withEvent(const UITouchSet&, UIEvent*) {}
void UIGestureRecognizer::touchesMoved_withEvent(const UITouchSet&, UIEvent*) {}
void UIGestureRecognizer::touchesEnded_withEvent(const UITouchSet&, UIEvent*) {}
void UIGestureRecognizer::touchesCancelled_withEvent(const UITouchSet&, UIEvent*) {
    // A gesture in progress tells its targets it was cancelled; one that had not begun fails
    // without running actions.
    if (state_ == UIGestureRecognizerStateBegan || state_ == UIGestureRecognizerStateChanged)
        setState(UIGestureRecognizerStateCancelled);
    else if (state_ == UIGestureRecognizerStatePossible)
        setState(UIGestureRecognizerStateFailed);
}

bool UIGestureRecognizer::isTracking(const UITouch* touch) const {
    return std::any_of(touches_.begin(), touches_.end(), [touch](const auto& t) { return t.get() == touch; });
}

void UIGestureRecognizer::deliver(UITouchPhase phase, const UITouchSet& touches, UIEvent* event) {
    // An action may drop the last outside reference, so this one keeps the object alive until the
    // call returns.
    auto keep = std::static_pointer_cast<UIGestureRecognizer>(shared_from_this());
    // A finished recognizer skips the hooks but still records touches, because its reset depends
    // on knowing when the last one lifts.
    const bool done = state_ == UIGestureRecognizerStateFailed || state_ == UIGestureRecognizerStateCancelled ||
                      state_ == UIGestureRecognizerStateEnded;
    if (phase == UITouchPhaseBegan)
        for (const auto& t : touches)
            if (!isTracking(t.get())) touches_.push_back(t);
    if (!touches.empty()) lastLocation_ = touches.back()->locationInWindow();
    if (!done && enabled_) {
        switch (phase) {
        case UITouchPhaseBegan: touchesBegan_withEvent(touches, event); break;
        case UITouchPhaseMoved: touchesMoved_withEvent(touches, event); break;
        case UITouchPhaseEnded: touchesEnded_withEvent(touches, event); break;
        case UITouchPhaseCancelled: touchesCancelled_withEvent(touches, event); break;
        default: break;
        }
    }
    // Lifted touches are removed only after the hook, so touchesEnded still counts them in
    // numberOfTouches and locationInView. A state set in that hook therefore finds touches
    // remaining, and the reset happens here.
    if (phase == UITouchPhaseEnded || phase == UITouchPhaseCancelled) {
        for (const auto& t : touches)
            std::erase_if(touches_, [&](const auto& x) { return x == t; });
        resetIfFinished();
    }
}

bool UIGestureRecognizer::shouldRecognizeSimultaneouslyWith(UIGestureRecognizer* other) {
    // Either delegate's yes is enough. Each is asked with its own recognizer first, so the
    // arguments swap in the second call.
    if (auto d = delegate(); d && d->gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(this, other))
        return true;
    if (auto d = other->delegate(); d && d->gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(other, this))
        return true;
    return false;
}

bool UIGestureRecognizer::recognitionAllowed() {
    if (auto d = delegate(); d && !d->gestureRecognizerShouldBegin(this)) return false;
    if (view_ && !view_->gestureRecognizerShouldBegin(this)) return false;
    return true;
}

void UIGestureRecognizer::setState(UIGestureRecognizerState newState) {
    auto keep = std::static_pointer_cast<UIGestureRecognizer>(shared_from_this());
    // Only leaving Possible for Began or Ended has to win against others; Changed, Cancelled,
    // Failed and a later Ended are applied directly.
    const bool recognition =
        state_ == UIGestureRecognizerStatePossible &&
        (newState == UIGestureRecognizerStateBegan || newState == UIGestureRecognizerStateEnded);
    if (!recognition) {
        applyState(newState);
        return;
    }
    if (!recognitionAllowed()) {
        applyState(UIGestureRecognizerStateFailed);
        return;
    }
    for (auto& weak : required_) {
        auto other = weak.lock();
        if (!other) continue;
        // The state stays Possible while waiting, and the wanted one is kept in pendingState_ for
        // resolveDependents. A single tap requiring a double tap to fail stores Ended here.
        if (other->state_ == UIGestureRecognizerStatePossible) {
            pending_ = true;
            pendingState_ = newState;
            return;
        }
        if (recognizing(other->state_)) {
            applyState(UIGestureRecognizerStateFailed);
            return;
        }
    }
    // Exclusive with the other recognizers of the same touches.
    auto others = participants();
    // Checks every rival before failing any, so a recognizer that loses here has not disturbed the
    // rest.
    for (auto& other : others) {
        if (other.get() == this || !recognizing(other->state_)) continue;
        // Plain view handling gives way only to a recognizer that takes the touches from the view.
        if (standsForViewTouches_ && !other->cancelsTouchesInView_) continue;
        if (!shouldRecognizeSimultaneouslyWith(other.get())) {
            applyState(UIGestureRecognizerStateFailed);
            return;
        }
    }
    // Walks a copy holding strong references, since applyState can reset a recognizer and erase it
    // from the shared list.
    for (auto& other : others) {
        if (standsForViewTouches_) break;
        if (other.get() == this || other->state_ != UIGestureRecognizerStatePossible) continue;
        if (other->standsForViewTouches_ && !cancelsTouchesInView_) continue;
        // A recognizer that waits for us to fail keeps waiting; it fails through its requirement.
        if (!shouldRecognizeSimultaneouslyWith(other.get())) other->applyState(UIGestureRecognizerStateFailed);
    }
    applyState(newState);
}

void UIGestureRecognizer::applyState(UIGestureRecognizerState newState) {
    state_ = newState;
    pending_ = false;
    if (recognizing(newState) && cancelsTouchesInView_) {
        for (const auto& t : touches_) {
            // The mark makes this happen once per touch: Changed and Ended come through here too,
            // and must not cancel the view again. It is set before the view is called, so a nested
            // call skips the touch as well.
            if (t->cancelledForView() || !t->view()) continue;
            t->setCancelledForView(true);
            if (auto view = t->view()) view->touchesCancelled_withEvent({t}, nullptr);
        }
    }
    if (newState != UIGestureRecognizerStatePossible && newState != UIGestureRecognizerStateFailed) sendActions();
    // Must come before the reset, which puts state_ back to Possible and would hide from
    // resolveDependents whether this one failed or recognized.
    if (newState == UIGestureRecognizerStateFailed || recognizing(newState)) resolveDependents();
    resetIfFinished();
}

void UIGestureRecognizer::resolveDependents() {
    // Recognizers waiting on this one: go on when it failed, fail when it recognized.
    auto all = participants();
    for (auto& other : all) {
        if (!other->pending_) continue;
        const bool requiresMe = std::any_of(other->required_.begin(), other->required_.end(),
                                            [this](const auto& w) { return w.lock().get() == this; });
        if (!requiresMe) continue;
        if (state_ == UIGestureRecognizerStateFailed) {
            // Back in Possible without the pending mark, setState runs the whole contest again,
            // including the other requirements. If it needs both A and B to fail and only A has,
            // it goes back to waiting for B.
            other->pending_ = false;
            other->state_ = UIGestureRecognizerStatePossible;
            other->setState(other->pendingState_);
        } else {
            other->applyState(UIGestureRecognizerStateFailed);
        }
    }
}

void UIGestureRecognizer::resetIfFinished() {
    const bool finished = state_ == UIGestureRecognizerStateEnded || state_ == UIGestureRecognizerStateFailed ||
                          state_ == UIGestureRecognizerStateCancelled;
    if (!finished || !touches_.empty() || pending_) return;
    // Set before reset(), so a subclass override already sees Possible.
    state_ = UIGestureRecognizerStatePossible;
    reset();
    auto& list = participantList();
    // Drops this recognizer, and expired entries along with it.
    std::erase_if(list, [this](const auto& w) {
        auto p = w.lock();
        return !p || p.get() == this;
    });
}

void UIGestureRecognizer::sendActions() {
    // Runs from a copy, because an action may add or remove targets and so invalidate the loop
    // over targets_.
    auto targets = targets_;
    for (auto& t : targets) t.action(*this);
}

// Returns strong references in the order of joining, so callers can change the shared list while
// they loop.
std::vector<std::shared_ptr<UIGestureRecognizer>> UIGestureRecognizer::participants() {
    std::vector<std::shared_ptr<UIGestureRecognizer>> out;
    for (auto& w : participantList())
        if (auto p = w.lock()) out.push_back(p);
    return out;
}

void UIGestureRecognizer::addParticipant(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    auto& list = participantList();
    std::erase_if(list, [](const auto& w) { return w.expired(); });
    // A recognizer already listed is not added twice, however many touches it sees.
    for (auto& w : list)
        if (w.lock() == recognizer) return;
    list.push_back(recognizer);
}

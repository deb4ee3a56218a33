/*
 * Runs stored blocks when newly begun touches all lie outside the watched view and no other touch
 * belongs to the event. Targets are kept as records, unique by target and action, and the same
 * pair is used to remove them. Each batch of new touches is judged from scratch, with nothing
 * carried over between calls.
 */
#include "Annotations/AETouchOutsideViewGestureRecognizer.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"
#include "UIKit/UITouch.h"

OBJC_REGISTER_CLASS(AETouchOutsideViewGestureRecognizer, NSObject);
OBJC_REGISTER_CLASS(AETouchOutsideViewGestureRecognizerTarget, NSObject);

// The block takes no part in equality, since two callables cannot be compared; a value that yields
// no such record is unequal.
bool AETouchOutsideViewGestureRecognizerTarget::isEqual(const Value& other) const {
    auto record = other.asObject<AETouchOutsideViewGestureRecognizerTarget>();
    return record && isEqualToTarget(*record);
}

AETouchOutsideViewGestureRecognizer::AETouchOutsideViewGestureRecognizer(const void* target, std::string action, Action block,
                                                                         UIView* watchView)
    : watchView_(watchView) {
    addTarget_action(target, std::move(action), std::move(block));
}

// When the pair is already registered, the earlier record keeps its block and place, and the new
// block is dropped.
void AETouchOutsideViewGestureRecognizer::addTarget_action(const void* target, std::string action, Action block) {
    auto record = std::make_shared<AETouchOutsideViewGestureRecognizerTarget>(target, std::move(action), std::move(block));
    for (const auto& t : targets_)
        if (t->isEqualToTarget(*record)) return;
    targets_.push_back(std::move(record));
}

void AETouchOutsideViewGestureRecognizer::removeTarget_action(const void* target, const std::string& action) {
    // The two tests act as wildcards on their own, so nullptr with an empty action clears the
    // whole list.
    std::erase_if(targets_, [&](const AETouchOutsideViewGestureRecognizerTargetRef& t) {
        return (!target || t->target() == target) && (action.empty() || t->action() == action);
    });
}

void AETouchOutsideViewGestureRecognizer::touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) {
    // Its own delegate (held weakly), so that it never recognizes alongside another gesture. Only
    // once it is owned can it hand itself out.
    if (!delegate())
        setDelegate(std::shared_ptr<UIGestureRecognizerDelegate>(std::static_pointer_cast<AETouchOutsideViewGestureRecognizer>(shared_from_this()),
                                                                 static_cast<UIGestureRecognizerDelegate*>(this)));
    // One new touch within the view's bounds is enough to count as inside. Without a watched view
    // this stays false, so every touch counts as outside.
    bool inside = false;
    if (watchView_) {
        for (const auto& touch : touches)
            if (CGRectContainsPoint(watchView_->bounds(), touch->locationInView(watchView_))) inside = true;
    }
    // Others are touches of the event that did not begin in this call. With A and B landing
    // together the event holds just {A, B} and this stays false; if C was already down it becomes
    // true.
    bool others = false;
    if (event) {
        for (const auto& touch : event->allTouches())
            if (std::find(touches.begin(), touches.end(), touch) == touches.end()) others = true;
    }
    if (!inside && !others) {
        // Copied: an action may remove this recognizer (hiding the popover does).
        const auto targets = targets_;
        for (const auto& t : targets)
            if (t->block()) t->block()(*this);
    }
    setState(!inside && others ? UIGestureRecognizerStateBegan : UIGestureRecognizerStateFailed);
}

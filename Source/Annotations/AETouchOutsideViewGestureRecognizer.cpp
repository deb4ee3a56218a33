#include "Annotations/AETouchOutsideViewGestureRecognizer.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"
#include "UIKit/UITouch.h"

OBJC_REGISTER_CLASS(AETouchOutsideViewGestureRecognizer, NSObject);

AETouchOutsideViewGestureRecognizer::AETouchOutsideViewGestureRecognizer(const void* target, std::string action, Action block,
                                                                         UIView* watchView)
    : watchView_(watchView) {
    addTarget_action(target, std::move(action), std::move(block));
}

void AETouchOutsideViewGestureRecognizer::addTarget_action(const void* target, std::string action, Action block) {
    for (const Target& t : targets_)
        if (t.target == target && t.action == action) return;
    targets_.push_back({target, std::move(action), std::move(block)});
}

void AETouchOutsideViewGestureRecognizer::removeTarget_action(const void* target, const std::string& action) {
    std::erase_if(targets_, [&](const Target& t) { return (!target || t.target == target) && (action.empty() || t.action == action); });
}

void AETouchOutsideViewGestureRecognizer::touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) {
    bool inside = false;
    if (watchView_) {
        for (const auto& touch : touches)
            if (CGRectContainsPoint(watchView_->bounds(), touch->locationInView(watchView_))) inside = true;
    }
    bool others = false;
    if (event) {
        for (const auto& touch : event->allTouches())
            if (std::find(touches.begin(), touches.end(), touch) == touches.end()) others = true;
    }
    if (!inside && !others) {
        // Copied: an action may remove this recognizer (hiding the popover does).
        const auto targets = targets_;
        for (const Target& t : targets)
            if (t.block) t.block(*this);
    }
    setState(!inside && others ? UIGestureRecognizerStateBegan : UIGestureRecognizerStateFailed);
}

/*
 * Turns the touches a view receives into control events and runs the blocks registered for them.
 * Each touch handler uses the first touch of the set, updates the tracking, inside and highlight
 * state, and then calls sendActionsForControlEvents with a mask of event bits. That order matters,
 * because the blocks can read the state of the control they are given. The registrations form one
 * flat list, with an event mask per entry, which the add, remove and query methods share.
 */
#include "UIKit/UIControl.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"
#include "UIKit/UITouch.h"

// Observable, as on the platform: controls made of buttons follow their buttons' highlight.
OBJC_REGISTER_CLASS(UIControl, UIView).property("highlighted", &UIControl::isHighlighted, &UIControl::setHighlighted);

void UIControl::addTarget_action_forControlEvents(const void* target, const std::string& action, Action block,
                                                  UIControlEvents events) {
    if (!block || !events) return;
    // The same target and named action widen the existing entry, which keeps its first block:
    // TouchDown (1) and later TouchUpInside (64) give the mask 65. Unnamed actions are not merged,
    // so each addAction_forControlEvents call appends its own entry.
    for (auto& r : registrations_)
        if (r.target == target && r.action == action && !action.empty()) {
            r.events |= events;
            return;
        }
    registrations_.push_back({target, action, std::move(block), events});
}

void UIControl::addAction_forControlEvents(Action block, UIControlEvents events) {
    addTarget_action_forControlEvents(nullptr, {}, std::move(block), events);
}

void UIControl::removeTarget_action_forControlEvents(const void* target, const std::string& action,
                                                     UIControlEvents events) {
    // Only the given bits are cleared, so an entry with mask 65 that loses 64 stays registered for
    // 1. Entries left with no bits are erased afterwards, outside the loop that walks the list.
    for (auto& r : registrations_)
        if ((!target || r.target == target) && (action.empty() || r.action == action)) r.events &= ~events;
    std::erase_if(registrations_, [](const Registration& r) { return r.events == 0; });
}

std::vector<const void*> UIControl::allTargets() const {
    // Lists each target once, in the order of first registration, and skips blocks registered
    // without one.
    std::vector<const void*> out;
    for (const auto& r : registrations_)
        if (r.target && std::find(out.begin(), out.end(), r.target) == out.end()) out.push_back(r.target);
    return out;
}

std::vector<std::string> UIControl::actionsForTarget_forControlEvent(const void* target, UIControlEvents event) const {
    std::vector<std::string> out;
    // Here nullptr matches only the entries without a target, unlike in removal, where it matches
    // every target. Unnamed actions appear as empty strings.
    for (const auto& r : registrations_)
        if (r.target == target && (r.events & event)) out.push_back(r.action);
    return out;
}

UIControlEvents UIControl::allControlEvents() const {
    UIControlEvents all = 0;
    for (const auto& r : registrations_) all |= r.events;
    return all;
}

void UIControl::sendActionsForControlEvents(UIControlEvents events, UIEvent* event) {
    // Held until the loop ends, so that an action that drops the last other reference does not
    // destroy the control while later blocks still need it.
    auto keep = sharedView();
    auto registrations = registrations_; // actions may change the registrations
    // Works on the copy: a block removed by an earlier action still runs in this pass, and one
    // added waits for the next.
    for (auto& r : registrations)
        if (r.events & events) r.block(*this, event);
}

void UIControl::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // touchesEnded returns early on a disabled control and would not clear the highlight.
    if (!enabled) highlighted_ = false;
    stateDidChange();
}
void UIControl::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    stateDidChange();
}
void UIControl::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    // Constructed before the field changes and alive until the function returns, so it spans both
    // the assignment and stateDidChange. The early return above keeps an unchanged value from
    // reaching it.
    objc::KeyValueChange change(*this, "highlighted");
    highlighted_ = highlighted;
    stateDidChange();
}

UIControlState UIControl::state() const {
    UIControlState s = UIControlStateNormal;
    if (highlighted_) s |= UIControlStateHighlighted;
    if (!enabled_) s |= UIControlStateDisabled;
    if (selected_) s |= UIControlStateSelected;
    return s;
}

bool UIControl::touchIsInside(UITouch* touch) const {
    // Negative insets grow the rectangle: bounds of 100 x 40 at the origin become 240 x 180
    // starting at (-70, -70).
    return CGRectContainsPoint(CGRectInset(bounds(), -70, -70), touch->locationInView(this));
}

void UIControl::touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) {
    if (!enabled_ || touches.empty()) return;
    UITouch* touch = touches.front().get();
    touchInside_ = true;
    tracking_ = beginTrackingWithTouch_withEvent(touch, event);
    setHighlighted(true);
    // Both bits go out in one call (1 | 2 = 3 for a double tap), so a block registered for both
    // runs once.
    sendActionsForControlEvents(touch->tapCount() > 1 ? UIControlEventTouchDown | UIControlEventTouchDownRepeat
                                                      : UIControlEventTouchDown,
                                event);
}

void UIControl::touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event) {
    if (!enabled_ || touches.empty()) return;
    UITouch* touch = touches.front().get();
    const bool inside = touchIsInside(touch);
    // Saved before the field is overwritten, since enter and exit are found by comparing the two.
    // A touch that leaves sends DragOutside | DragExit (8 | 32 = 40), and further moves outside
    // send just 8.
    const bool was = touchInside_;
    touchInside_ = inside;
    setHighlighted(inside);
    if (tracking_) tracking_ = continueTrackingWithTouch_withEvent(touch, event);
    UIControlEvents e = inside ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside;
    if (inside != was) e |= inside ? UIControlEventTouchDragEnter : UIControlEventTouchDragExit;
    sendActionsForControlEvents(e, event);
}

void UIControl::touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event) {
    if (!enabled_ || touches.empty()) return;
    UITouch* touch = touches.front().get();
    const bool inside = touchIsInside(touch);
    // Set before the tracking hook and the actions run so they can read where the touch ended, and
    // cleared only after them.
    touchInside_ = inside;
    if (tracking_) endTrackingWithTouch_withEvent(touch, event);
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(inside ? UIControlEventTouchUpInside | UIControlEventPrimaryActionTriggered
                                       : UIControlEventTouchUpOutside,
                                event);
    touchInside_ = false;
}

void UIControl::touchesCancelled_withEvent(const UITouchSet&, UIEvent* event) {
    // There is no enabled check here, so a control disabled during a touch still gets its tracking
    // state reset.
    if (tracking_) cancelTrackingWithEvent(event);
    tracking_ = false;
    touchInside_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(UIControlEventTouchCancel, event);
}

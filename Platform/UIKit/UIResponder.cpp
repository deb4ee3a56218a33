/*
 * Keeps one process-wide pointer to the first responder and forwards touches up the responder
 * chain. A new first responder is recorded only after the current one has agreed to resign. A
 * touch call climbs through nextResponder() until an override handles it or the chain ends, where
 * it is dropped.
 */
#include "UIKit/UIResponder.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(UIResponder, NSObject);

namespace {
UIResponder*& firstResponder() {
    static UIResponder* current = nullptr;
    return current;
}
} // namespace

// Clears the slot, which does not own the responder and would otherwise dangle.
UIResponder::~UIResponder() {
    if (firstResponder() == this) firstResponder() = nullptr;
}

bool UIResponder::becomeFirstResponder() {
    if (firstResponder() == this) return true;
    if (!canBecomeFirstResponder()) return false;
    if (UIResponder* current = firstResponder()) {
        // A refusal returns before the slot is written.
        if (!current->canResignFirstResponder() || !current->resignFirstResponder()) return false;
    }
    firstResponder() = this;
    return true;
}

bool UIResponder::resignFirstResponder() {
    // A responder that is not first leaves the slot alone and still reports success.
    if (firstResponder() == this) firstResponder() = nullptr;
    return true;
}

bool UIResponder::isFirstResponder() const { return firstResponder() == this; }
UIResponder* UIResponder::currentFirstResponder() { return firstResponder(); }

void UIResponder::touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) {
    if (UIResponder* next = nextResponder()) next->touchesBegan_withEvent(touches, event);
}
void UIResponder::touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event) {
    if (UIResponder* next = nextResponder()) next->touchesMoved_withEvent(touches, event);
}
void UIResponder::touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event) {
    if (UIResponder* next = nextResponder()) next->touchesEnded_withEvent(touches, event);
}
void UIResponder::touchesCancelled_withEvent(const UITouchSet& touches, UIEvent* event) {
    if (UIResponder* next = nextResponder()) next->touchesCancelled_withEvent(touches, event);
}

#pragma once

#include <memory>
#include <vector>

#include "Foundation/NSObject.h"

class UITouch;
class UIEvent;
using UITouchSet = std::vector<std::shared_ptr<UITouch>>;

// An object in the responder chain: touches it does not handle go to nextResponder(); at most one
// responder in the process is the first responder (the one keyboard and editing commands go to).
class UIResponder : public NSObject {
public:
    ~UIResponder() override;

    virtual UIResponder* nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // Asks the current first responder to resign, then takes its place; false when either refuses.
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    // Virtual for views that stand for an inner responder (a search bar for its field).
    virtual bool isFirstResponder() const;
    static UIResponder* currentFirstResponder();

    // Each default passes the touches up the chain.
    virtual void touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event);
    virtual void touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event);
    virtual void touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event);
    virtual void touchesCancelled_withEvent(const UITouchSet& touches, UIEvent* event);
};

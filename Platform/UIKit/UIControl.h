/*
 * Declares the base for views that report touches as control events, with the event and state bits
 * it uses. Touches arrive through the four touch overrides, which consult the tracking hooks,
 * change the highlight and send the events. Subclasses can join in at three points: the tracking
 * hooks, the virtual setters and stateDidChange. Blocks registered for an event stay in the
 * control until they are removed.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "UIKit/UIView.h"

using UIControlEvents = unsigned;
// Each event is one bit, so a registration or a send can name several at once with |.
inline constexpr UIControlEvents UIControlEventTouchDown = 1 << 0;
inline constexpr UIControlEvents UIControlEventTouchDownRepeat = 1 << 1;
inline constexpr UIControlEvents UIControlEventTouchDragInside = 1 << 2;
inline constexpr UIControlEvents UIControlEventTouchDragOutside = 1 << 3;
inline constexpr UIControlEvents UIControlEventTouchDragEnter = 1 << 4;
inline constexpr UIControlEvents UIControlEventTouchDragExit = 1 << 5;
inline constexpr UIControlEvents UIControlEventTouchUpInside = 1 << 6;
inline constexpr UIControlEvents UIControlEventTouchUpOutside = 1 << 7;
inline constexpr UIControlEvents UIControlEventTouchCancel = 1 << 8;
// From bit 12 on the events lie outside UIControlEventAllTouchEvents, whose mask 0xFFF covers bits
// 0 to 11.
inline constexpr UIControlEvents UIControlEventValueChanged = 1 << 12;
inline constexpr UIControlEvents UIControlEventPrimaryActionTriggered = 1 << 13;
inline constexpr UIControlEvents UIControlEventEditingDidBegin = 1 << 16;
inline constexpr UIControlEvents UIControlEventEditingChanged = 1 << 17;
inline constexpr UIControlEvents UIControlEventEditingDidEnd = 1 << 18;
inline constexpr UIControlEvents UIControlEventEditingDidEndOnExit = 1 << 19;
inline constexpr UIControlEvents UIControlEventAllTouchEvents = 0x00000FFF;
// Sets all 32 bits, so removing with this mask clears an entry's events completely and erases it.
inline constexpr UIControlEvents UIControlEventAllEvents = 0xFFFFFFFF;

using UIControlState = unsigned;
// Normal is the absence of the other bits, so test for it with == and not with &. The others
// combine: highlighted and selected give 1 | 4 = 5.
inline constexpr UIControlState UIControlStateNormal = 0;
inline constexpr UIControlState UIControlStateHighlighted = 1 << 0;
inline constexpr UIControlState UIControlStateDisabled = 1 << 1;
inline constexpr UIControlState UIControlStateSelected = 1 << 2;

// UIControl only stores the alignments and asks for layout; placing the content is up to the code
// that lays it out.
enum UIControlContentHorizontalAlignment {
    UIControlContentHorizontalAlignmentCenter,
    UIControlContentHorizontalAlignmentLeft,
    UIControlContentHorizontalAlignmentRight,
    UIControlContentHorizontalAlignmentFill,
};
enum UIControlContentVerticalAlignment {
    UIControlContentVerticalAlignmentCenter,
    UIControlContentVerticalAlignmentTop,
    UIControlContentVerticalAlignmentBottom,
    UIControlContentVerticalAlignmentFill,
};

// A view that tracks a touch and sends actions for control events. Actions are blocks registered per
// target (an address that identifies the registration) and action name, so they can be removed again.
// While tracking, the control is highlighted while the touch is within 70 points of its bounds.
class UIControl : public UIView {
public:
    using Action = std::function<void(UIControl& sender, UIEvent* event)>;
    using UIView::UIView;

    // The target is only compared, never dereferenced, and its destruction does not end the
    // registration. Remove it before anything the block refers to goes away. An empty block or an
    // empty event mask registers nothing.
    void addTarget_action_forControlEvents(const void* target, const std::string& action, Action block,
                                           UIControlEvents events);
    // A block with no target to remove it by.
    void addAction_forControlEvents(Action block, UIControlEvents events);
    // nullptr target: every target; empty action: every action of the target.
    void removeTarget_action_forControlEvents(const void* target, const std::string& action, UIControlEvents events);
    std::vector<const void*> allTargets() const;
    std::vector<std::string> actionsForTarget_forControlEvent(const void* target, UIControlEvents event) const;
    // The union of the registered masks, 0 when nothing is registered.
    UIControlEvents allControlEvents() const;
    // Runs the actions registered for any of the events, in registration order.
    virtual void sendActionsForControlEvents(UIControlEvents events, UIEvent* event = nullptr);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    // The touch handlers call this too, so an override also sees the changes a touch causes.
    virtual void setHighlighted(bool highlighted);
    UIControlState state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }
    UIControlContentHorizontalAlignment contentHorizontalAlignment() const { return horizontalAlignment_; }
    void setContentHorizontalAlignment(UIControlContentHorizontalAlignment a) { horizontalAlignment_ = a; setNeedsLayout(); }
    UIControlContentVerticalAlignment contentVerticalAlignment() const { return verticalAlignment_; }
    void setContentVerticalAlignment(UIControlContentVerticalAlignment a) { verticalAlignment_ = a; setNeedsLayout(); }

    // The result becomes isTracking(). After false the other three hooks are not called for this
    // touch, but the highlight and the control events carry on.
    virtual bool beginTrackingWithTouch_withEvent(UITouch*, UIEvent*) { return true; }
    // Called on moves while tracking. Returning false ends the tracking for the rest of the touch,
    // and the end and cancel hooks are then skipped as well.
    virtual bool continueTrackingWithTouch_withEvent(UITouch*, UIEvent*) { return true; }
    // Runs while isTracking() is still true, before the highlight is cleared and the touch-up
    // events are sent.
    virtual void endTrackingWithTouch_withEvent(UITouch*, UIEvent*) {}
    // Takes the place of the end hook when the touch is cancelled; it gets no touch, only the
    // event.
    virtual void cancelTrackingWithEvent(UIEvent*) {}

    void touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled_withEvent(const UITouchSet& touches, UIEvent* event) override;

protected:
    // Called when enabled, selected or highlighted change.
    virtual void stateDidChange() {}

private:
    bool touchIsInside(UITouch* touch) const;
    struct Registration {
        const void* target;
        std::string action;
        Action block;
        // Never 0 in a stored entry: adding rejects an empty mask and removal erases entries that
        // reach it.
        UIControlEvents events;
    };
    // Kept in registration order, which is also the order in which the blocks run.
    std::vector<Registration> registrations_;
    bool enabled_ = true, selected_ = false, highlighted_ = false;
    // tracking_ says whether the hooks still follow the touch, and touchInside_ whether it was
    // last seen within the enlarged bounds. Both are false again once a touch has ended or been
    // cancelled.
    bool tracking_ = false, touchInside_ = false;
    UIControlContentHorizontalAlignment horizontalAlignment_ = UIControlContentHorizontalAlignmentCenter;
    UIControlContentVerticalAlignment verticalAlignment_ = UIControlContentVerticalAlignmentCenter;
};

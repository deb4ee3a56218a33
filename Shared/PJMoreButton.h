#pragma once

#include <memory>

#include "PJRightSideButton.h"

// A "More" button that, touched once, grows a view (and the button's superview) by a fixed height,
// moves everything of the superview below the button's top down by the same amount (the button
// too), and then hides itself for good.
class PJMoreButton : public PJRightSideButton {
public:
    // The height to add (a positive delta shows the button; 0 leaves it as it is; a negative one
    // starts hidden) and the view to grow, held strongly.
    PJMoreButton(CGFloat delta, std::shared_ptr<UIView> viewToGrow);

    CGFloat adjustDelta() const { return adjustDelta_; }
    const std::shared_ptr<UIView>& viewToGrow() const { return viewToGrow_; }

    // Shows the button's state for the delta: above 0 enabled, visible and titled; exactly 0 drops
    // the image; below 0 disabled and hidden.
    void _validateUI();
    // The expansion, in one 0.2-second animation; afterwards the delta is negated, so it happens once.
    void _applyAction(UIControl* sender);

private:
    CGFloat adjustDelta_;
    std::shared_ptr<UIView> viewToGrow_;
};

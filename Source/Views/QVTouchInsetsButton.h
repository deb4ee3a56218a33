#pragma once

#include "UIKit/UIButton.h"

// A button whose touch area is its bounds inset by touchInsets: negative insets reach beyond the
// bounds (a small glyph that is easy to hit), positive ones keep touches off its edges.
class QVTouchInsetsButton : public UIButton {
public:
    using UIButton::UIButton;

    UIEdgeInsets touchInsets() const { return touchInsets_; }
    void setTouchInsets(UIEdgeInsets insets) { touchInsets_ = insets; }

    // Only the inset bounds count; the event is not consulted.
    bool pointInside_withEvent(CGPoint point, UIEvent* event) const override;

private:
    UIEdgeInsets touchInsets_{};
};

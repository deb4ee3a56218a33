#pragma once

#include <memory>

#include "UIKit/UITextField.h"
#include "UIKit/UIView.h"

// The search box the framework's screens put in their bars: a text field whose border is always 30
// points high (one point down from the top of its bounds), whose text and editing rectangles are
// one line of its font high, centred vertically on the bounds, whose left view sits 10 points further
// right, with a placeholder colour of its own, and which refuses the keyboard once after its clear
// button was tapped (`xTapped`, set by the client).
class QVSearchField : public UITextField {
public:
    QVSearchField() : QVSearchField(CGRectZero) {}
    explicit QVSearchField(CGRect frame);

    // None: the text field draws its placeholder itself.
    const UIColorRef& placeholderTextColor() const { return placeholderTextColor_; }
    void setPlaceholderTextColor(UIColorRef color) { placeholderTextColor_ = std::move(color), setNeedsDisplay(); }
    bool xTapped() const { return xTapped_; }
    void setXTapped(bool tapped) { xTapped_ = tapped; }

    // Refuses once (and clears the flag) after the clear button was tapped.
    bool canBecomeFirstResponder() const override;
    CGRect leftViewRectForBounds(CGRect bounds) const override;
    CGRect textRectForBounds(CGRect bounds) const override;
    CGRect editingRectForBounds(CGRect bounds) const override;
    CGRect borderRectForBounds(CGRect bounds) const override;
    void drawPlaceholderInRect(CGRect rect) override;
    // How the field sits in a bar, compact or not: one point up.
    CGPoint offsetForMiniBarState(bool mini) const;

private:
    CGRect centredTextRect(CGRect platform, CGRect bounds) const;

    UIColorRef placeholderTextColor_;
    mutable bool xTapped_ = false;
};
using QVSearchFieldRef = std::shared_ptr<QVSearchField>;

#pragma once

#include "UIKit/UIView.h"

using UIPopoverArrowDirection = unsigned;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionUp = 1 << 0;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionDown = 1 << 1;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionLeft = 1 << 2;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionRight = 1 << 3;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionAny = 15;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionUnknown = ~0u;

// The chrome of a popover given a background view class (setPopoverBackgroundViewClass on the popover
// controller or the popover presentation controller, a class registered with OBJC_REGISTER_CLASS):
// the popover makes one with the class's factory each time it shows, puts it behind the content and
// gives it the arrow. The view covers the panel and the arrow's height beyond the panel's edge on the
// arrow's side; the content is inset by contentViewInsets; the panel then draws no colour of its own.
// arrowOffset is the anchor's centre less the panel's centre along the arrow's edge.
//
// The platform asks the class for arrowHeight, arrowBase, contentViewInsets and
// wantsDefaultContentAppearance; here they are virtual members of the instance, which subclasses
// override (the base answers 0, 0, no insets and true).
class UIPopoverBackgroundView : public UIView {
public:
    UIPopoverBackgroundView() = default;
    explicit UIPopoverBackgroundView(CGRect frame) : UIView(frame) {}

    virtual CGFloat arrowOffset() const { return arrowOffset_; }
    // Asks for layout.
    virtual void setArrowOffset(CGFloat offset) {
        arrowOffset_ = offset;
        setNeedsLayout();
    }
    virtual UIPopoverArrowDirection arrowDirection() const { return arrowDirection_; }
    // Asks for layout.
    virtual void setArrowDirection(UIPopoverArrowDirection direction) {
        arrowDirection_ = direction;
        setNeedsLayout();
    }

    virtual CGFloat arrowHeight() const { return 0; }
    virtual CGFloat arrowBase() const { return 0; }
    virtual UIEdgeInsets contentViewInsets() const { return UIEdgeInsetsZero; }
    virtual bool wantsDefaultContentAppearance() const { return true; }

private:
    CGFloat arrowOffset_ = 0;
    UIPopoverArrowDirection arrowDirection_ = UIPopoverArrowDirectionUnknown;
};

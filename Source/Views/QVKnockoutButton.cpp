/*
 * Switches a media button between two looks chosen by drawingAsSelected(). Both state setters go
 * through updateSelected_highlighted, which hands the flags to MPButton and restyles only when the
 * look has changed; a change of superview applies the look without animation.
 */
#include "Views/QVKnockoutButton.h"

#include <cfloat>
#include <cmath>

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVKnockoutButton, MPButton);

std::shared_ptr<QVKnockoutButton> QVKnockoutButton::easyTouchButtonWithType(UIButtonType type) {
    auto button = MPButton::easyTouchButtonWithType<QVKnockoutButton>(type);
    button->setCharge(0);
    return button;
}

void QVKnockoutButton::setHighlighted(bool highlighted) { updateSelected_highlighted(isSelected(), highlighted); }
void QVKnockoutButton::setSelected(bool selected) { updateSelected_highlighted(selected, isHighlighted()); }

void QVKnockoutButton::updateSelected_highlighted(bool selected, bool highlighted) {
    // Must be read before the MPButton setters run, since it is computed from the flags they
    // change. Setting a flag to its present value leaves the look alone and starts no animation.
    const bool wasDrawingAsSelected = drawingAsSelected();
    MPButton::setHighlighted(highlighted);
    MPButton::setSelected(selected);
    if (drawingAsSelected() != wasDrawingAsSelected) updateForStateChangeAnimated(true);
}

void QVKnockoutButton::didMoveToSuperview() { updateForStateChangeAnimated(false); }

void QVKnockoutButton::updateForStateChangeAnimated(bool animated) {
    const bool s = drawingAsSelected();
    const float target = s ? 1.0f : 0.4f;
    const bool knockedOut = layer()->compositingFilter() == kCAFilterPlusD;
    // Returns only if filter and alpha both fit already; the tolerance absorbs float rounding in
    // values such as 0.4.
    if (knockedOut == !s && std::abs(alpha() - target) < FLT_EPSILON) return;
    setNeedsDisplay();
    const double duration = !animated || isHidden() ? 0 : s ? 0.25 : 0.5;
    const UIViewAnimationOptions options = 0x50006;  // user interaction, from the current state, curve 5
    UIView::animateWithDuration_delay_options_animations_completion(
        duration, 0, options,
        [this, target, s] {
            setAlpha(target);
            setDrawsAsBackdropOverlayWithBlendMode(!s, kCGBlendModePlusDarker);
        },
        nullptr);
}

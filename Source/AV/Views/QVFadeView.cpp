/*
 * Drives a gradient layer from one colour and a direction.
 */
#include "AV/Views/QVFadeView.h"

QVFadeView::QVFadeView(CGRect frame) : QVGradientView(frame) { setUserInteractionEnabled(false); }

void QVFadeView::setBackgroundColor(UIColorRef color) {
    if (!color) return gradientLayer()->setColors({});
    // The far end is the same colour at zero alpha, so the hue holds throughout the fade.
    gradientLayer()->setColors({color->CGColor(), color->colorWithAlphaComponent(0)->CGColor()});
}

void QVFadeView::setDirection(int direction) {
    // Start and end in unit coordinates, indexed by direction.
    static constexpr CGPoint kPoints[4][2] = {{{0, 0}, {0, 1}}, {{0, 1}, {0, 0}}, {{0, 0}, {1, 0}}, {{1, 0}, {0, 0}}};
    if (direction < 0 || direction > 3) return;
    gradientLayer()->setStartPoint(kPoints[direction][0]);
    gradientLayer()->setEndPoint(kPoints[direction][1]);
}

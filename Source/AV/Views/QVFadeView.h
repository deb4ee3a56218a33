#pragma once

#include "Views/QVGradientView.h"

// Which edge the colour starts at; it fades to transparent towards the opposite edge.
enum QVFadeDirection : int {
    QVFadeDirectionFromTop = 0,
    QVFadeDirectionFromBottom = 1,
    QVFadeDirectionFromLeft = 2,
    QVFadeDirectionFromRight = 3,
};

// A gradient that softens the edge of content under controls: the background colour, fading to
// transparent in one of four directions. It takes no touches.
class QVFadeView : public QVGradientView {
public:
    QVFadeView() : QVFadeView(CGRectZero) {}
    explicit QVFadeView(CGRect frame);

    // Colours the gradient; the view's own background stays clear.
    void setBackgroundColor(UIColorRef color) override;
    // A value outside the four directions changes nothing.
    void setDirection(int direction);
};

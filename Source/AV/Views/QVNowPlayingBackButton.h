#pragma once

#include <memory>

#include "UIKit/UIButton.h"

// A black back-arrow button (42 x 44 points) for the now-playing screen's bar, on stretchable
// backgrounds made once for the process.
class QVNowPlayingBackButton : public UIButton {
public:
    using UIButton::UIButton;
    // The button (through the factory the accessibility layer may replace).
    static std::shared_ptr<QVNowPlayingBackButton> button();
    // The button as this class makes it.
    static std::shared_ptr<QVNowPlayingBackButton> makeButton();
    // The bounds less 7 points above and below.
    CGRect backgroundRectForBounds(CGRect bounds) const override;
};

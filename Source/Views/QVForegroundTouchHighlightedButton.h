#pragma once

#include <memory>

#include "UIKit/UIButton.h"
#include "UIKit/UIImageView.h"

// A button that shows a pressed-indicator image ("QVButtonPressedIndicator") over its content while
// touched, centred on its image (when it has one for the highlighted state) or its content, and
// fades it out over 0.25 s when released. The platform's touch glow never shows.
class QVForegroundTouchHighlightedButton : public UIButton {
public:
    QVForegroundTouchHighlightedButton() : QVForegroundTouchHighlightedButton(CGRectZero) {}
    explicit QVForegroundTouchHighlightedButton(CGRect frame);

    const std::shared_ptr<UIImageView>& foregroundTouch() const { return foregroundTouch_; }
    void setShowsTouchWhenHighlighted(bool) {}
    void layoutSubviews() override;
    void setHighlighted(bool highlighted) override;

private:
    std::shared_ptr<UIImageView> foregroundTouch_;
};

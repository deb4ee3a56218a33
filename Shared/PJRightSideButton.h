#pragma once

#include "UIKit/UIButton.h"

// A button that shows its image after its title instead of before it, 4 points apart. With only a
// title or only an image it is laid out as any button.
class PJRightSideButton : public UIButton {
public:
    using UIButton::UIButton;
    // A new button of the type, as UIButton::buttonWithType makes one.
    static std::shared_ptr<PJRightSideButton> buttonWithType(UIButtonType type);

    CGRect imageRectForContentRect(CGRect content) const override;
    CGRect titleRectForContentRect(CGRect content) const override;

private:
    bool hasImageAndTitle() const;
};

/*
 * Puts a button's image to the right of its title by moving the two rectangles of the standard
 * layout past each other. Both overrides start from the base class's rectangles, so they stay in
 * step.
 */
#include "PJRightSideButton.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(PJRightSideButton, UIButton);

namespace {
// Each of the two moves by the other's width plus this, leaving twice it between title and image.
constexpr CGFloat kGap = 2;
}  // namespace

std::shared_ptr<PJRightSideButton> PJRightSideButton::buttonWithType(UIButtonType type) {
    auto button = std::make_shared<PJRightSideButton>(CGRectZero);
    button->configureAsType(type);
    return button;
}

bool PJRightSideButton::hasImageAndTitle() const { return currentImage() && !currentTitle().empty(); }

CGRect PJRightSideButton::imageRectForContentRect(CGRect content) const {
    CGRect image = UIButton::imageRectForContentRect(content);
    if (hasImageAndTitle()) {
        // Asks UIButton explicitly: the two overrides would otherwise call each other without end.
        const CGRect title = UIButton::titleRectForContentRect(content);
        // With a base image at x 10, width 20, and title at 30, width 50, the image moves to 62
        // and the title to 8, ending at 58.
        image.origin.x = title.origin.x + title.size.width - image.size.width + kGap;
    }
    return image;
}

CGRect PJRightSideButton::titleRectForContentRect(CGRect content) const {
    CGRect title = UIButton::titleRectForContentRect(content);
    if (hasImageAndTitle()) {
        const CGRect image = UIButton::imageRectForContentRect(content);
        title.origin.x -= image.size.width + kGap;
    }
    return title;
}

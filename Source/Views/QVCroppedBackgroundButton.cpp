/*
 * Holds the uncut background image of each of four control states and gives the base button only
 * copies cut to the current width. The constructor, a new image, new side caps and a new width all
 * lead to imageForSelfWidth(), which cuts from the kept originals, so repeated resizing never cuts
 * an image that was already cut.
 */
#include "Views/QVCroppedBackgroundButton.h"

#include "ObjC/ObjCClass.h"
#include "Utilities/UIImage+QVAdditions.h"

OBJC_REGISTER_CLASS(QVCroppedBackgroundButton, UIButton);

QVCroppedBackgroundButton::QVCroppedBackgroundButton(CGRect frame) : UIButton(frame) {
    normalImage_ = backgroundImageForState(UIControlStateNormal);
    // A state without its own image answers with the normal one. Such a state is kept as null, so
    // that resizeImages() does not give it the normal image as its own.
    auto unlessNormal = [this](UIControlState state) {
        UIImageRef image = backgroundImageForState(state);
        return image == normalImage_ ? nullptr : image;
    };
    highlightedImage_ = unlessNormal(UIControlStateHighlighted);
    disabledImage_ = unlessNormal(UIControlStateDisabled);
    selectedImage_ = unlessNormal(UIControlStateSelected);
    resizeImages();
}

void QVCroppedBackgroundButton::setBackgroundImage_forState(UIImageRef image, UIControlState state) {
    switch (state) {
    case UIControlStateNormal: normalImage_ = image; break;
    case UIControlStateHighlighted: highlightedImage_ = image; break;
    case UIControlStateDisabled: disabledImage_ = image; break;
    case UIControlStateSelected: selectedImage_ = image; break;
    default: break;
    }
    UIButton::setBackgroundImage_forState(imageForSelfWidth(image), state);
}

void QVCroppedBackgroundButton::setCapInsets(UIEdgeInsets insets) {
    if (insets.left == capInsets_.left && insets.right == capInsets_.right) return;
    capInsets_ = insets;
    resizeImages();
}

void QVCroppedBackgroundButton::setBounds(CGRect b) {
    // Compared before the base call, since afterwards the old width is gone. A change of height or
    // origin alone cuts nothing.
    const bool resize = b.size.width != bounds().size.width;
    UIButton::setBounds(b);
    if (resize) resizeImages();
}

void QVCroppedBackgroundButton::setFrame(CGRect f) {
    const bool resize = f.size.width != frame().size.width;
    UIButton::setFrame(f);
    if (resize) resizeImages();
}

UIImageRef QVCroppedBackgroundButton::imageForSelfWidth(const UIImageRef& image) const {
    if (!image) return nullptr;
    return UIImage_QVAdditions::imageWithWidth_leftCapWidth_rightCapWidth(image, bounds().size.width, static_cast<int32_t>(capInsets_.left),
                                                     static_cast<int32_t>(capInsets_.right));
}

void QVCroppedBackgroundButton::resizeImages() {
    if ((capInsets_.left == 0 && capInsets_.right == 0) || bounds().size.width == 0) return;
    const std::pair<const UIImageRef*, UIControlState> images[] = {{&normalImage_, UIControlStateNormal},
                                                                   {&highlightedImage_, UIControlStateHighlighted},
                                                                   {&disabledImage_, UIControlStateDisabled},
                                                                   {&selectedImage_, UIControlStateSelected}};
    // Calls the base setter directly: this class's own would store the cut image over the
    // original.
    for (const auto& [image, state] : images)
        if (*image) UIButton::setBackgroundImage_forState(imageForSelfWidth(*image), state);
}

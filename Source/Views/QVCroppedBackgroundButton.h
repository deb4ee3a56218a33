#pragma once

#include <memory>

#include "UIKit/UIButton.h"

// A button whose background images keep its own width: each is rebuilt to the bounds width by keeping
// its left and right caps (the integer parts of `capInsets` left and right) and tiling or cutting the
// middle, again whenever the width or those caps change.
class QVCroppedBackgroundButton : public UIButton {
public:
    QVCroppedBackgroundButton() : QVCroppedBackgroundButton(CGRectZero) {}
    explicit QVCroppedBackgroundButton(CGRect frame);

    // Normal, highlighted, disabled and selected images are kept uncut; any state's background becomes
    // the image cut to the width.
    void setBackgroundImage_forState(UIImageRef image, UIControlState state);
    const UIImageRef& normalImage() const { return normalImage_; }
    const UIImageRef& highlightedImage() const { return highlightedImage_; }
    const UIImageRef& disabledImage() const { return disabledImage_; }
    const UIImageRef& selectedImage() const { return selectedImage_; }
    UIEdgeInsets capInsets() const { return capInsets_; }
    // Nothing when left and right are unchanged.
    void setCapInsets(UIEdgeInsets insets);
    void setBounds(CGRect bounds) override;
    void setFrame(CGRect frame) override;
    UIImageRef imageForSelfWidth(const UIImageRef& image) const;

private:
    void resizeImages();

    UIImageRef normalImage_, highlightedImage_, disabledImage_, selectedImage_;
    UIEdgeInsets capInsets_{};
};

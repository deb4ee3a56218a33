/*
 * Keeps one indicator image view as a lasting subview and shows or hides it by alpha alone: layout
 * places it, highlighting switches it on at once and releasing fades it.
 */
#include "Views/QVForegroundTouchHighlightedButton.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVForegroundTouchHighlightedButton, UIButton);

QVForegroundTouchHighlightedButton::QVForegroundTouchHighlightedButton(CGRect frame) : UIButton(frame) {
    foregroundTouch_ = std::make_shared<UIImageView>(UIImage::imageNamed("QVButtonPressedIndicator"));
    foregroundTouch_->setUserInteractionEnabled(false);
    foregroundTouch_->setOpaque(false);
    foregroundTouch_->setAlpha(0);
    addSubview(foregroundTouch_);
}

void QVForegroundTouchHighlightedButton::layoutSubviews() {
    UIButton::layoutSubviews();
    // Raised again at each layout so that no other subview of the button ends up covering the
    // indicator.
    bringSubviewToFront(foregroundTouch_.get());
    const CGRect content = contentRectForBounds(bounds());
    const CGRect around = imageForState(UIControlStateHighlighted) ? imageRectForContentRect(content) : content;
    foregroundTouch_->setCenter({CGRectGetMidX(around), CGRectGetMidY(around)});
}

void QVForegroundTouchHighlightedButton::setHighlighted(bool highlighted) {
    UIButton::setHighlighted(highlighted);
    if (highlighted) {
        foregroundTouch_->setAlpha(1);
        return;
    }
    // The animation block holds its own reference to the indicator, so it does not depend on the
    // button's lifetime.
    auto indicator = foregroundTouch_;
    UIView::animateWithDuration_animations(0.25, [indicator] { indicator->setAlpha(0); });
}

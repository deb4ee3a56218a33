/*
 * Lays a tint view and a content view over a backdrop layer. The constructor and a later style
 * change both go through one lookup from style number to look, so a change keeps the subviews.
 */
#include "UIKit/_UIBackdropView.h"

#include "ObjC/ObjCClass.h"
#include "QuartzCore/CABackdropLayer.h"
#include "UIKit/UIColor.h"

OBJC_REGISTER_CLASS(_UIBackdropView, UIView);

_UIBackdropView::Look _UIBackdropView::lookForPrivateStyle(int64_t style) {
    switch (style) {
    case 1:
    case 2030: return {20, UIColor::colorWithRed_green_blue_alpha(0.11, 0.11, 0.12, 0.74)};
    case 2020: return {20, UIColor::colorWithWhite_alpha(0.99, 0.82)};
    default: return {20, UIColor::colorWithRed_green_blue_alpha(0.96, 0.96, 0.97, 0.72)};
    }
}

_UIBackdropView::_UIBackdropView(CGRect frame, int64_t privateStyle)
    : UIView(frame, std::make_shared<CABackdropLayer>()), style_(privateStyle) {
    // Subviews sit in the backdrop's own coordinates, so the origin is dropped: a frame at (10,
    // 20) of 100 by 50 gives (0, 0, 100, 50).
    const CGRect inside = CGRectMake(0, 0, frame.size.width, frame.size.height);
    tintView_ = std::make_shared<UIView>(inside);
    tintView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    tintView_->setUserInteractionEnabled(false);
    addSubview(tintView_);
    contentView_ = std::make_shared<UIView>(inside);
    contentView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    addSubview(contentView_);
    applyLook();
}

void _UIBackdropView::transitionToPrivateStyle(int64_t style) {
    style_ = style;
    applyLook();
}

void _UIBackdropView::applyLook() {
    const Look look = lookForPrivateStyle(style_);
    // The cast holds because the constructor hands UIView a CABackdropLayer; another layer type
    // there would make it undefined behaviour.
    static_cast<CABackdropLayer&>(*layer()).setBlurRadius(look.blurRadius);
    tintView_->setBackgroundColor(look.tint);
}

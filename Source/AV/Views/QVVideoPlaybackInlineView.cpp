/*
 * Places two round buttons over a video and lets other touches pass through. Asking for a backdrop
 * also makes its button, and layoutSubviews asks for both backdrops, so the first layout builds
 * whatever the owner has not supplied. A replacement button must be set before its backdrop is
 * made, since the backdrop takes in the button just once.
 */
#include "AV/Views/QVVideoPlaybackInlineView.h"

#include "AV/Views/QVVideoPlayerImages.h"
#include "Foundation/NSBundle.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/_UIBackdropView.h"
#include "Utilities/UIImage+QVAdditions.h"
#include "Views/QVKnockoutButton.h"

OBJC_REGISTER_CLASS(QVVideoPlaybackInlineView, UIView);

QVVideoPlaybackInlineView::QVVideoPlaybackInlineView(CGRect frame) : UIView(frame) {
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

std::shared_ptr<QVKnockoutButton> QVVideoPlaybackInlineView::makeButton(const char* imageName, const char* label) {
    auto button = QVKnockoutButton::easyTouchButtonWithType(UIButtonTypeCustom);
    // Without an image the button still gets its accessibility label and is sized to fit.
    if (const auto image = QVVideoPlayerImageNamed(imageName)) {
        button->setImage_forState(UIImage_QVAdditions::qv_flatImageWithColor(image, UIColor::blackColor()), UIControlStateNormal);
        button->setImage_forState(UIImage_QVAdditions::qv_flatImageWithColor(image, UIColor::whiteColor()), UIControlStateHighlighted);
    }
    button->setAccessibilityLabel(NSLocalizedString(label));
    button->sizeToFit();
    return button;
}

std::shared_ptr<_UIBackdropView> QVVideoPlaybackInlineView::makeBackdrop(const std::shared_ptr<QVKnockoutButton>& button) {
    auto backdrop = std::make_shared<_UIBackdropView>(CGRectMake(0, 0, kButtonBackdropSize, kButtonBackdropSize), 2020);
    // Half of the 40 point side, 20, turns the square into a circle.
    backdrop->layer()->setCornerRadius(kButtonBackdropSize / 2);
    backdrop->setClipsToBounds(true);
    backdrop->setUserInteractionEnabled(true);
    // Relies on the sizeToFit in makeButton: a button of 24 by 20 lands at x 8, y 10.
    const CGSize size = button->bounds().size;
    button->setFrame(CGRectMake((kButtonBackdropSize - size.width) / 2, (kButtonBackdropSize - size.height) / 2, size.width, size.height));
    backdrop->contentView()->addSubview(button);
    return backdrop;
}

std::shared_ptr<QVKnockoutButton> QVVideoPlaybackInlineView::pipButton() {
    if (!pipButton_) pipButton_ = makeButton("VideoPlayer_PictureInPicture", "Picture in Picture");
    return pipButton_;
}

std::shared_ptr<QVKnockoutButton> QVVideoPlaybackInlineView::fullScreenButton() {
    if (!fullScreenButton_) fullScreenButton_ = makeButton("VideoPlayer_EnterFullscreen", "Full Screen");
    return fullScreenButton_;
}

std::shared_ptr<_UIBackdropView> QVVideoPlaybackInlineView::pipBackdrop() {
    if (!pipBackdrop_) pipBackdrop_ = makeBackdrop(pipButton());
    return pipBackdrop_;
}

std::shared_ptr<_UIBackdropView> QVVideoPlaybackInlineView::fullScreenBackdrop() {
    if (!fullScreenBackdrop_) fullScreenBackdrop_ = makeBackdrop(fullScreenButton());
    return fullScreenBackdrop_;
}

void QVVideoPlaybackInlineView::layoutSubviews() {
    UIView::layoutSubviews();
    const CGFloat w = bounds().size.width, h = bounds().size.height;
    auto full = fullScreenBackdrop();
    auto pip = pipBackdrop();
    // In a view of 320 by 180, the full screen backdrop sits at 250, 120 and the other at 195,
    // 120. At 40 points wide that leaves 15 between them, 30 at the right edge and 20 below.
    full->setFrame(CGRectMake(w - 70, h - 60, full->bounds().size.width, full->bounds().size.height));
    pip->setFrame(CGRectMake(full->frame().origin.x - 55, h - 60, pip->bounds().size.width, pip->bounds().size.height));
    // Added on each pass, so a backdrop set after the first layout gets into the view too.
    addSubview(full);
    addSubview(pip);
}

bool QVVideoPlaybackInlineView::pointInside_withEvent(CGPoint point, UIEvent*) const {
    // Reads the members, not the getters, so hit testing creates nothing. A backdrop moved to
    // another parent no longer counts.
    for (const auto* backdrop : {&pipBackdrop_, &fullScreenBackdrop_})
        if (*backdrop && (*backdrop)->superview() == this && CGRectContainsPoint((*backdrop)->frame(), point)) return true;
    return false;
}

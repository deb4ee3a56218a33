/*
 * Composes a button from two subviews, a text label and a chevron image, instead of the button's
 * own title and image. The constructor builds both and then sizes the button, layout pins the
 * chevron to the right edge and gives the label the rest, and a highlight change is passed to both
 * so they dim alike. Because the content lives in subviews, the fitting size is given floors of
 * its own.
 */
#include "AV/Views/QVNowPlayingButton.h"

#include <algorithm>

#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIScreen.h"
#include "Utilities/QVGeometry.h"

namespace {

// The bundle's chevron, else one drawn here: a thin forward angle, 8 x 13 points.
UIImageRef nowPlayingChevronImage() {
    if (auto named = UIImage::imageNamed("QVNowPlayingForwardChevron")) return named;
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(8, 13), false, 0);
    auto path = UIBezierPath::bezierPath();
    path->moveToPoint({1.5, 1.5});
    path->addLineToPoint({6.5, 6.5});
    path->addLineToPoint({1.5, 11.5});
    path->setLineWidth(2);
    // Black is no more than a placeholder: the constructor turns the image into a template, which
    // keeps its alpha and takes the tint as its colour.
    UIColor::blackColor()->setStroke();
    path->stroke();
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

}  // namespace

QVNowPlayingButton::QVNowPlayingButton(CGRect frame) : UIButton(frame) {
    // The caller's setting is saved and put back, not simply switched on, so that creating the
    // button inside an unanimated block leaves that block unanimated.
    const bool animations = UIView::areAnimationsEnabled();
    UIView::setAnimationsEnabled(false);
    auto chevron = nowPlayingChevronImage();
    chevron_ = std::make_shared<UIImageView>(chevron ? chevron->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate) : nullptr);
    addSubview(chevron_);
    contentView_ = std::make_shared<QVNowPlayingContentLabel>(CGRectZero);
    // Touches pass through the label to the button, which does the tracking.
    contentView_->setUserInteractionEnabled(false);
    contentView_->setBackgroundColor(UIColor::clearColor());
    addSubview(contentView_);
    setAccessibilityLabel(contentView_->fullString());
    UIView::setAnimationsEnabled(animations);
    sizeToFit();
}

std::shared_ptr<QVNowPlayingButton> QVNowPlayingButton::make() {
    auto button = std::make_shared<QVNowPlayingButton>(CGRectZero);
    button->configureAsType(UIButtonTypeSystem);
    return button;
}

// A base answer of 0 x 0 becomes 60 x 30; larger values pass unchanged.
CGSize QVNowPlayingButton::sizeThatFits(CGSize size) const {
    CGSize fitted = UIButton::sizeThatFits(size);
    fitted.width = std::max(fitted.width, kMinimumWidth);
    if (fitted.height <= 0) fitted.height = 30;
    return fitted;
}

void QVNowPlayingButton::setHighlighted(bool highlighted) {
    UIButton::setHighlighted(highlighted);
    // The same 0.2 that the label uses for its text colour, so the two halves match.
    if (chevron_) chevron_->setAlpha(highlighted ? 0.2 : 1);
    if (contentView_) contentView_->setHighlighted(highlighted);
}

void QVNowPlayingButton::layoutSubviews() {
    UIButton::layoutSubviews();
    const CGRect b = bounds();
    const CGFloat scale = UIScreen::mainScreen()->scale();
    CGRect chevron = chevron_->frame();
    // With bounds of 60 x 30 and the drawn 8-point chevron, x is 52. The label then gets 60 - (8 +
    // 5) = 47 points of width, 5 being the gap, and with the default insets 30 - 2 - 4 = 24 of
    // height.
    chevron.origin.x = b.size.width - chevron.size.width;
    chevron_->setFrame(QVRectCenteredYInRectScale(chevron, b, scale));
    const CGRect content = CGRectMake(b.origin.x, b.origin.y + topInset_, b.size.width - (chevron.size.width + 5),
                                      b.size.height - topInset_ - bottomInset_);
    contentView_->setFrame(QVRectCenteredYInRectScale(content, b, scale));
}

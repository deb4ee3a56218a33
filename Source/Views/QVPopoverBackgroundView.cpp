#include "Views/QVPopoverBackgroundView.h"

#include <algorithm>

#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIGraphics.h"
#include "Utilities/QVDevicePredicates.h"
#include "Utilities/UIImage+QVAdditions.h"
#include "Views/QVPopoverView.h"

OBJC_REGISTER_CLASS(QVPopoverBackgroundView, UIPopoverBackgroundView);

namespace {

// The artwork before the arrow: the left edge of up and down artwork, the top part of side artwork.
constexpr CGFloat kNoArrowEdgeWidth = 10;
constexpr CGFloat kNoArrowTopHeight = 25;

// The image mirrored left to right, drawn into a bitmap of its own: stretching then works on the
// mirrored pixels as on any image.
UIImageRef mirroredArtwork(const UIImageRef& image) {
    if (!image) return nullptr;
    const CGSize size = image->size();
    UIGraphicsBeginImageContextWithOptions(size, false, image->scale());
    const CGContextRef context = UIGraphicsGetCurrentContext();
    CGContextTranslateCTM(context, size.width, 0);
    CGContextScaleCTM(context, -1, 1);
    image->drawInRect(CGRectMake(0, 0, size.width, size.height));
    UIImageRef flipped = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return flipped;
}
} // namespace

QVPopoverBackgroundView::QVPopoverBackgroundView(CGRect frame) : UIPopoverBackgroundView(frame) {
    sliceArrow_ = std::make_shared<UIImageView>(CGRectZero);
    sliceNoArrow_ = std::make_shared<UIImageView>(CGRectZero);
    addSubview(sliceArrow_);
    addSubview(sliceNoArrow_);
}

void QVPopoverBackgroundView::setTheme(const QVThemeRef& theme) {
    if (theme == theme_) return;
    theme_ = theme;
    templateName_ = theme_ ? theme_->popoverTemplateName() : std::string();
    setNeedsLayout();
}

std::string QVPopoverBackgroundView::backgroundImageName() const {
    const UIPopoverArrowDirection direction = arrowDirection();
    const char* word = direction == UIPopoverArrowDirectionDown                                              ? "Down"
                       : direction == UIPopoverArrowDirectionLeft || direction == UIPopoverArrowDirectionRight ? "Side"
                                                                                                              : "Up";
    const CGRect b = bounds();
    const CGFloat centre = arrowOffset() + CGRectGetMidX(b);
    const bool nearEnd = (direction == UIPopoverArrowDirectionUp || direction == UIPopoverArrowDirectionDown) &&
                         (centre + QVPopoverView::kArrowHalf < QVPopoverView::kCornerRoom ||
                          centre - QVPopoverView::kArrowHalf > b.size.width - QVPopoverView::kCornerRoom);
    return NSString::stringWithFormat("UIPopoverView%@BackgroundArrow%@%@", templateName_, std::string(word),
                                      std::string(nearEnd ? "Right" : ""));
}

std::string QVPopoverBackgroundView::cutVariant() const {
    const UIPopoverArrowDirection direction = arrowDirection();
    if (direction == UIPopoverArrowDirectionLeft) return "mirrored";
    if (direction != UIPopoverArrowDirectionUp && direction != UIPopoverArrowDirectionDown) return "";
    const CGRect b = bounds();
    const bool nearRight =
        arrowOffset() + CGRectGetMidX(b) - QVPopoverView::kArrowHalf > b.size.width - QVPopoverView::kCornerRoom;
    return nearRight ? "right end" : "";
}

void QVPopoverBackgroundView::cutArtwork(const std::string& name) {
    ++artworkLoads_;
    const UIPopoverArrowDirection direction = arrowDirection();
    UIImageRef image = UIImage::imageNamed(name);
    if (!image) {
        sliceNoArrow_->setImage(nullptr);
        sliceArrow_->setImage(nullptr);
        return;
    }
    const CGSize size = image->size();
    UIImageRef noArrow, arrow;
    if (direction == UIPopoverArrowDirectionUp || direction == UIPopoverArrowDirectionDown) {
        const int top = direction == UIPopoverArrowDirectionUp ? 42 : 25;
        const CGRect b = bounds();
        const bool nearRight =
            arrowOffset() + CGRectGetMidX(b) - QVPopoverView::kArrowHalf > b.size.width - QVPopoverView::kCornerRoom;
        const CGFloat e = nearRight ? 9 : 10;
        const int cap = nearRight ? 1 : 37;
        if (auto cut = UIImage_QVAdditions::imageWithCropRect(image, CGRectMake(0, 0, kNoArrowEdgeWidth, size.height)))
            noArrow = cut->stretchableImageWithLeftCapWidth_topCapHeight(9, top);
        if (auto cut = UIImage_QVAdditions::imageWithCropRect(image, CGRectMake(e, 0, size.width - e, size.height)))
            arrow = cut->stretchableImageWithLeftCapWidth_topCapHeight(cap, top);
    } else if (direction == UIPopoverArrowDirectionLeft || direction == UIPopoverArrowDirectionRight) {
        auto upper = UIImage_QVAdditions::imageWithCropRect(image, CGRectMake(0, 0, size.width, kNoArrowTopHeight));
        auto lower = UIImage_QVAdditions::imageWithCropRect(image, CGRectMake(0, kNoArrowTopHeight, size.width, size.height - kNoArrowTopHeight));
        const bool left = direction == UIPopoverArrowDirectionLeft;
        if (left) upper = mirroredArtwork(upper), lower = mirroredArtwork(lower);
        // The 8-point cap is the edge away from the arrow: on a mirrored image it is on the right,
        // so the column that stretches is 8 points from the right edge. The top part is all cap
        // (25 points); its last row stretches.
        auto cap = [left](const UIImageRef& part) {
            return left ? std::max(0, static_cast<int>(part->size().width) - 9) : 8;
        };
        if (upper) noArrow = upper->stretchableImageWithLeftCapWidth_topCapHeight(cap(upper), std::min(25, static_cast<int>(upper->size().height) - 1));
        if (lower) arrow = lower->stretchableImageWithLeftCapWidth_topCapHeight(cap(lower), 37);
    } else {
        return;
    }
    sliceNoArrow_->setImage(noArrow);
    sliceArrow_->setImage(arrow);
}

void QVPopoverBackgroundView::layoutSubviews() {
    UIPopoverBackgroundView::layoutSubviews();
    const std::string name = backgroundImageName();
    // "Side" serves left and right arrows and "...Right" both ends; a cut kept for one would show the
    // other side's arrow mirrored, or the wrong end's corner, so the way it is cut counts too.
    const std::string cut = name + "|" + cutVariant();
    if (cut != lastCut_) {
        lastCut_ = cut;
        lastBackgroundImageName_ = name;
        cutArtwork(name);
    }
    const CGRect b = bounds();
    const UIPopoverArrowDirection direction = arrowDirection();
    // The slice before the arrow is never narrower than the edge its artwork carries (the 10-point
    // left edge, the 25-point top part): an anchor near the start of the edge, such as a bar button
    // at a toolbar's end, would otherwise squeeze the panel's edge and corner out of the picture. The
    // arrow then stops that far in, still over an anchor of a bar button's size.
    if (direction == UIPopoverArrowDirectionUp || direction == UIPopoverArrowDirectionDown) {
        const CGFloat m = std::max<CGFloat>(kNoArrowEdgeWidth, std::min(CGRectGetMidX(b) + arrowOffset() - QVPopoverView::kArrowHalf,
                                                                        b.size.width - QVPopoverView::kCornerRoom));
        sliceNoArrow_->setFrame(CGRectMake(0, 0, m, b.size.height));
        sliceArrow_->setFrame(CGRectMake(m, 0, b.size.width - m, b.size.height));
    } else if (direction == UIPopoverArrowDirectionLeft || direction == UIPopoverArrowDirectionRight) {
        const CGFloat m = std::max<CGFloat>(kNoArrowTopHeight, std::min(CGRectGetMidY(b) + arrowOffset() - QVPopoverView::kArrowHalf,
                                                                         b.size.height - QVPopoverView::kCornerRoom));
        sliceNoArrow_->setFrame(CGRectMake(0, 0, b.size.width, m));
        sliceArrow_->setFrame(CGRectMake(0, m, b.size.width, b.size.height - m));
    }
    // Releases since 6.0 give popovers their own shadow.
    if (!isYelmoOrLater()) qvx_updateShadow();
}

CGPathRef QVPopoverBackgroundView::qvx_shadowPathForRect_arrowDirection(CGRect rect, UIPopoverArrowDirection direction) {
    // The framework's own popover chrome has the same shape and arrow height.
    return QVPopoverView::shadowPathForRect_arrowDirection(rect, direction);
}

CGPathRef QVPopoverBackgroundView::qvx_shadowPath() const { return qvx_shadowPathForRect_arrowDirection(bounds(), arrowDirection()); }

void QVPopoverBackgroundView::qvx_updateShadow() {
    layer()->setShadowPath(qvx_shadowPath());
    layer()->setShadowOpacity(1.0f);
    layer()->setShadowRadius(23.0);
    layer()->setShadowOffset(CGSizeMake(0, 6));
}

/*
 * Draws popover chrome from one artwork image cut into two stretchable slices that meet where the
 * arrow starts, with the content view laid out above them. Changing the arrow stores the value and
 * requests layout; layoutSubviews then picks the image name, cuts the artwork if needed, and
 * places slices, content and shadow in that order. The last image name serves as the cache key for
 * the cut, so a change the name does not reflect has to clear it.
 */
#include "Views/QVPopoverView.h"

#include <algorithm>

#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"
#include "QuartzCore/CATransaction.h"
#include "Utilities/UIImage+QVAdditions.h"

OBJC_REGISTER_CLASS(QVPopoverView, UIView);

QVPopoverView::QVPopoverView(CGRect frame) : UIView(frame) {}

void QVPopoverView::setArrowDirection(QVPopoverArrowDirection direction) {
    if (direction == arrowDirection_) return;
    arrowDirection_ = direction;
    setNeedsLayout();
}

void QVPopoverView::setArrowX(CGFloat x) {
    if (x == arrowX_) return;
    arrowX_ = x;
    setNeedsLayout();
}

// The name does not depend on whether the arrow is hidden, so the remembered one is cleared to
// make the next layout cut the artwork again. The second argument is ignored: the transition is
// added either way.
void QVPopoverView::setArrowHidden_animated(bool hidden, bool) {
    if (hidden == arrowHidden_) return;
    arrowHidden_ = hidden;
    lastBackgroundImageName_.clear();
    layer()->addAnimation_forKey(CATransition::animation(), "transition");
    setNeedsLayout();
}

// The old view leaves the hierarchy before the new one enters; null just removes the old one.
void QVPopoverView::setContentView(UIViewRef view) {
    if (view == contentView_) return;
    if (contentView_) contentView_->removeFromSuperview();
    contentView_ = std::move(view);
    if (!contentView_) return;
    contentView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    addSubview(contentView_);
}

std::string QVPopoverView::backgroundImageName() const {
    if (templateName_.empty()) return "";
    const char* direction = arrowDirection_ == QVPopoverArrowDirectionDown ? "Down"
                            : (arrowDirection_ == QVPopoverArrowDirectionLeft ||
                               arrowDirection_ == QVPopoverArrowDirectionRight)
                                ? "Side"
                                : "Up";
    const CGFloat width = bounds().size.width;
    // The suffix is chosen when the arrow comes within the corner room of either end, not just the
    // right one.
    const bool right = arrowX_ + kArrowHalf < kCornerRoom || arrowX_ - kArrowHalf > width - kCornerRoom;
    return NSString::stringWithFormat("UIPopoverView%@BackgroundArrow%@%@", templateName_, std::string(direction),
                                      std::string(right ? "Right" : ""));
}

void QVPopoverView::layoutSubviews() {
    const CGRect b = bounds();
    const CGFloat W = b.size.width, H = b.size.height;
    const std::string name = backgroundImageName();
    // The name is remembered even if no image is found, so a missing picture is not looked up on
    // every layout. When the name becomes empty, this runs once more and clears both slices'
    // images.
    if (name != lastBackgroundImageName_ || (!name.empty() && !sliceLeft_)) {
        lastBackgroundImageName_ = name;
        UIImageRef image = name.empty() ? nullptr : UIImage::imageNamed(name);
        UIImageRef left, right;
        if (image) {
            const CGSize size = image->size();
            const bool nearRight = arrowX_ - kArrowHalf > W - kCornerRoom;
            const int topCap = arrowDirection_ == QVPopoverArrowDirectionDown ? 24 : 42;
            // The slice is 10 points wide with a cap of 9, so its last column is the one that
            // stretches and the corner keeps its shape.
            if (auto cut = UIImage_QVAdditions::imageWithCropRect(image, CGRectMake(0, 0, 10, size.height)))
                left = cut->stretchableImageWithLeftCapWidth_topCapHeight(9, topCap);
            // A hidden arrow moves the crop 37 points further in, for example from 10 to 47, which
            // leaves the arrow's columns out. A shown arrow away from the right end stays within
            // the 37-point cap and is not stretched.
            const CGFloat d = (nearRight ? 9 : 10) + (arrowHidden_ ? 37 : 0);
            if (auto cut = UIImage_QVAdditions::imageWithCropRect(image, CGRectMake(d, 0, size.width - d, size.height)))
                right = cut->stretchableImageWithLeftCapWidth_topCapHeight(nearRight || arrowHidden_ ? 1 : 37, topCap);
        }
        for (auto* slice : {&sliceLeft_, &sliceRight_}) {
            if (*slice) continue;
            *slice = std::make_shared<UIImageView>();
            (*slice)->setAutoresizingMask(UIViewAutoresizingFlexibleHeight);
            addSubview(*slice);
        }
        sliceLeft_->setImage(left);
        sliceRight_->setImage(right);
    }
    if (sliceLeft_) {
        // The right slice starts at the arrow but keeps at least the corner room as its width.
        const CGFloat split = std::min(arrowX_ - kArrowHalf, W - kCornerRoom);
        sliceLeft_->setFrame(CGRectMake(0, 0, split, H));
        sliceRight_->setFrame(CGRectMake(split, 0, W - split, H));
    }
    // With p = 6, an arrow height of 18 and H = 200, the content is 170 high. It starts at 24 for
    // an upward arrow and at 6 otherwise, leaving the arrow's height free at the bottom.
    const CGFloat p = internalPadding_ + borderWidth_;
    const CGFloat a = arrowHeight();
    if (contentView_) {
        contentView_->setFrame(arrowDirection_ == QVPopoverArrowDirectionUp ? CGRectMake(p, p + a, W - 2 * p, H - 2 * p - a)
                                                                            : CGRectMake(p, p, W - 2 * p, H - 2 * p - a));
        // The slices are added during layout, possibly after the content, and would otherwise
        // cover it.
        bringSubviewToFront(contentView_.get());
    }
    updateShadow();
}

// Insets the body by 2 points a side after taking off the arrow. For a 200 by 100 rect, an upward
// arrow and an arrow height of 18, t is 24, giving a 196 by 72 shape whose top is at 26.
CGPathRef QVPopoverView::shadowPathForRect_arrowDirection(CGRect rect, QVPopoverArrowDirection direction) {
    const CGFloat a = arrowHeight();
    CGFloat t = 6, bottom = 0, reduce = 0;
    if (direction == QVPopoverArrowDirectionUp) t = a + 6;
    else if (direction == QVPopoverArrowDirectionDown) bottom = a;
    else if (direction == QVPopoverArrowDirectionLeft || direction == QVPopoverArrowDirectionRight) reduce = a;
    const CGRect r = CGRectMake(rect.origin.x + 2, rect.origin.y + t + 2, rect.size.width - reduce - 4,
                                rect.size.height - (bottom + t) - 4);
    if (r.size.width <= 0 || r.size.height <= 0) return CGPathCreateWithRect(CGRectZero, nullptr);
    return CGPathCreateWithRoundedRect(r, 8, 8, nullptr);
}

CGPathRef QVPopoverView::shadowPath() const { return shadowPathForRect_arrowDirection(bounds(), arrowDirection_); }

void QVPopoverView::updateShadow() {
    CALayer* l = layer().get();
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    // Read before the new path is set, as the animation starts from it. The first call finds no
    // path and sets one without animating.
    const CGPathRef old = l->shadowPath();
    const CGPathRef now = shadowPath();
    l->setShadowPath(now);
    if (old) {
        auto animation = CABasicAnimation::animationWithKeyPath("shadowPath");
        animation->setFromValue(old);
        animation->setToValue(now);
        animation->setDuration(0.2);
        l->addAnimation_forKey(animation, "animateShadowPath");
    }
    CATransaction::commit();
    l->setShadowOpacity(1);
    l->setShadowRadius(23);
    l->setShadowOffset({0, 6});
}

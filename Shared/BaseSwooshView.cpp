/*
 * Builds a strip in two steps: the constructor only stores the title, then initCommon makes the
 * label and asks the subclass for its collection view. Layout runs at the end of initCommon and
 * again on every setFrame, reading the current bounds each time.
 */
#include "BaseSwooshView.h"

#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIFont.h"

// The accessibility layer reads the title label by name.
OBJC_REGISTER_CLASS(BaseSwooshView, UIView).property("titleLabel", &BaseSwooshView::titleLabel);

BaseSwooshView::BaseSwooshView(CGRect frame, std::string title) : UIView(frame), initialTitle_(std::move(title)) {}

void BaseSwooshView::initCommon() {
    titleLabel_ = std::make_shared<UILabel>(CGRectZero);
    titleLabel_->setFont(UIFont::systemFontOfSize(18));
    titleLabel_->setLineBreakMode(NSLineBreakByWordWrapping);
    titleLabel_->setTextAlignment(NSTextAlignmentLeft);
    titleLabel_->setTextColor(UIColor_PJTheme::colorForSwooshTitleText());
    titleLabel_->setText(initialTitle_);
    // The width measured here is the one updateLayout keeps; only the height is replaced there.
    titleLabel_->sizeToFit();
    addSubview(titleLabel_);
    collectionView_ = createCollectionView();
    if (collectionView_) {
        const UIEdgeInsets inset{5, 15, 0, 0};
        collectionView_->setContentInset(inset);
        // Start at the inset's corner, so the first item stands 15 points in.
        collectionView_->setContentOffset(CGPointMake(-inset.left, -inset.top));
        addSubview(collectionView_);
    }
    updateLayout();
}

UIColorRef BaseSwooshView::titleLabelTextColor() const { return titleLabel_ ? titleLabel_->textColor() : nullptr; }

void BaseSwooshView::setTitleLabelTextColor(UIColorRef color) {
    if (titleLabel_) titleLabel_->setTextColor(std::move(color));
}

void BaseSwooshView::updateLayout() {
    const CGRect b = bounds();
    // A strip 320 wide and 200 high gives a collection view of 320 by 173.
    if (collectionView_)
        collectionView_->setFrame(CGRectMake(0, kCollectionViewTop, b.size.width, b.size.height - kCollectionViewTop));
    if (titleLabel_)
        titleLabel_->setFrame(CGRectMake(kTitleLeft, 0, titleLabel_->frame().size.width, kTitleHeight));
}

// Virtual, so a subclass's own layout runs too; before initCommon the null checks make the base
// layout do nothing.
void BaseSwooshView::setFrame(CGRect frame) {
    UIView::setFrame(frame);
    updateLayout();
}

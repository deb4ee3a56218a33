/*
 * Stacks a cell's layers from back to front: background view, selected background, content view.
 * Selection and highlight changes both go through updateSelectedBackground, which puts the
 * selected background into the view tree or takes it out.
 */
#include "UIKit/UICollectionViewCell.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(UICollectionReusableView, UIView);
OBJC_REGISTER_CLASS(UICollectionViewCell, UICollectionReusableView);

UICollectionViewCell::UICollectionViewCell(CGRect frame) : UICollectionReusableView(frame) {
    contentView_ = std::make_shared<UIView>(bounds());
    contentView_->setBackgroundColor(UIColor::clearColor());
    contentView_->setOpaque(false);
    contentView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    addSubview(contentView_);
}

void UICollectionViewCell::setBackgroundView(UIViewRef view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) {
        // Index 0 keeps it behind the content view and a selected background already showing.
        insertSubview_atIndex(backgroundView_, 0);
        backgroundView_->setFrame(bounds());
    }
}

void UICollectionViewCell::setSelectedBackgroundView(UIViewRef view) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    // A cell already selected or highlighted shows the new view at once.
    updateSelectedBackground();
}

void UICollectionViewCell::setSelected(bool selected) {
    selected_ = selected;
    updateSelectedBackground();
}

void UICollectionViewCell::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    updateSelectedBackground();
}

// The superview checks make repeated calls change nothing: with selected_ true, a highlight going
// on and off leaves the view in place.
void UICollectionViewCell::updateSelectedBackground() {
    if (!selectedBackgroundView_) return;
    const bool on = selected_ || highlighted_;
    if (on && selectedBackgroundView_->superview() != this) {
        insertSubview_belowSubview(selectedBackgroundView_, contentView_.get());
        selectedBackgroundView_->setFrame(bounds());
    } else if (!on && selectedBackgroundView_->superview() == this) {
        selectedBackgroundView_->removeFromSuperview();
    }
}

// Either flag left set would keep the selected background showing; both background views stay with
// the cell for its next use.
void UICollectionViewCell::prepareForReuse() {
    setSelected(false);
    setHighlighted(false);
}

void UICollectionViewCell::layoutSubviews() {
    const CGRect b = bounds();
    if (contentView_->frame() != b) contentView_->setFrame(b);
    if (backgroundView_) backgroundView_->setFrame(b);
    // Skipped while detached, since updateSelectedBackground sizes it on insertion.
    if (selectedBackgroundView_ && selectedBackgroundView_->superview() == this) selectedBackgroundView_->setFrame(b);
}

/*
 * Adds a second line of text and a playing icon to either kind of grid cell, as members of a
 * template over the cell class. Both parts are made on demand inside the cell's parts view, and
 * the setters ask for a new layout that places them after the base class has placed its own. The
 * text rectangles are chained: the title hangs below the bounds and the detail line hangs from the
 * title.
 */
#include "Bookshelf/QVGridDetailCellBehaviour.h"

#include <cmath>

#include "Bookshelf/QVGridCellArtwork.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIFont.h"

namespace {

constexpr CGFloat kDetailTitleGap = 5;

// Falls back to the 11 point system font when the label or its font is missing, so a rectangle can
// be worked out before the label exists.
CGFloat lineHeightOf(const std::shared_ptr<UILabel>& label) {
    return label && label->font() ? label->font()->lineHeight() : UIFont::systemFontOfSize(11)->lineHeight();
}

}  // namespace

template <class Base>
UIImageRef QVGridDetailCellBehaviour<Base>::nowPlayingListItemIcon() {
    return QVGridCellArtwork::nowPlayingIcon(false);
}

template <class Base>
UIImageRef QVGridDetailCellBehaviour<Base>::nowPlayingListItemIconSelected() {
    return QVGridCellArtwork::nowPlayingIcon(true);
}

template <class Base>
const std::shared_ptr<UILabel>& QVGridDetailCellBehaviour<Base>::detailText() {
    if (!detailText_) {
        detailText_ = std::make_shared<UILabel>(CGRectZero);
        detailText_->setContentMode(UIViewContentModeScaleAspectFit);
        detailText_->setClipsToBounds(true);
        detailText_->setFont(UIFont::systemFontOfSize(11));
        detailText_->setBackgroundColor(UIColor::clearColor());
        detailText_->setTextAlignment(NSTextAlignmentCenter);
        // Until setDetailText is called, a new label shows the cell's title as it was at this
        // moment.
        detailText_->setText(this->title());
        this->partsView()->addSubview(detailText_);
    }
    return detailText_;
}

template <class Base>
void QVGridDetailCellBehaviour<Base>::setDetailText(const std::string& text) {
    detailText()->setText(text);
    this->setNeedsLayout();
}

// The icon's existence is the playing state: isCurrentlyPlaying tests the pointer, so stopping
// must reset it as well as remove the view.
template <class Base>
void QVGridDetailCellBehaviour<Base>::setIsCurrentlyPlaying(bool playing) {
    if (playing) {
        if (!currentlyPlayingIcon_) {
            currentlyPlayingIcon_ = std::make_shared<UIImageView>(nowPlayingListItemIcon(), nowPlayingListItemIconSelected());
            currentlyPlayingIcon_->setContentMode(UIViewContentModeCenter);
            this->partsView()->addSubview(currentlyPlayingIcon_);
        }
    } else if (currentlyPlayingIcon_) {
        currentlyPlayingIcon_->removeFromSuperview();
        currentlyPlayingIcon_.reset();
    }
    this->setNeedsLayout();
}

template <class Base>
CGRect QVGridDetailCellBehaviour<Base>::titleRectForBounds(CGRect b) const {
    // Under the cell itself, whatever the cover's shape.
    return CGRectMake(0, CGRectGetMaxY(b) + kDetailTitleGap, b.size.width,
                      std::ceil(lineHeightOf(const_cast<QVGridDetailCellBehaviour*>(this)->textLabel())));
}

// With bounds 100 high and a title line of 13.1, the title takes 105 to 119 and the detail line
// starts at 117, overlapping the title's box by 2 points.
template <class Base>
CGRect QVGridDetailCellBehaviour<Base>::detailRectForBounds(CGRect b) const {
    return CGRectMake(0, CGRectGetMaxY(titleRectForBounds(b)) - 2, b.size.width, std::ceil(lineHeightOf(detailText_)));
}

template <class Base>
void QVGridDetailCellBehaviour<Base>::layoutSubviews() {
    Base::layoutSubviews();
    if (detailText_ && !detailText_->text().empty()) detailText_->setFrame(detailRectForBounds(this->bounds()));
    if (currentlyPlayingIcon_) currentlyPlayingIcon_->setFrame(detailText_ ? detailText_->frame() : detailRectForBounds(this->bounds()));
}

template <class Base>
void QVGridDetailCellBehaviour<Base>::setEnlargedSelectedState(bool open) {
    UIView::beginAnimations_context("QVGridViewCellDetailFolderOpenSelection", detailText_.get());
    UIView::setAnimationDuration(0.2);
    UIView::setAnimationCurve(open ? UIViewAnimationCurveEaseOut : UIViewAnimationCurveEaseIn);
    UIView::setAnimationBeginsFromCurrentState(true);
    // Called inside the animation block so that the base class's changes run with the same
    // duration and curve as the shadow.
    Base::setEnlargedSelectedState(open);
    this->imageView()->layer()->setShadowOpacity(open ? 0.1 : 0);
    UIView::commitAnimations();
    if (!detailText_) return;
    UIView::beginAnimations_context("FadeDetailText", nullptr);
    UIView::setAnimationDuration(open ? 0.1 : 0.2);
    // Closing waits 0.2 seconds, the length of the animation above, before the text fades in;
    // opening fades it out at once in 0.1.
    UIView::setAnimationDelay(open ? 0 : 0.2);
    detailText_->setAlpha(open ? 0 : 1);
    UIView::commitAnimations();
}

template <class Base>
void QVGridDetailCellBehaviour<Base>::prepareForReuse() {
    Base::prepareForReuse();
    // The label is kept but emptied, and layoutSubviews leaves its frame alone while the text is
    // empty.
    if (detailText_) detailText_->setText({});
}

// The member templates are defined in this source file, so each cell class used as a base has to
// be instantiated here or its users fail to link.
template class QVGridDetailCellBehaviour<QVGridViewCell>;
template class QVGridDetailCellBehaviour<QVGridCollectionViewCell>;

OBJC_REGISTER_CLASS(QVGridViewCellDetail, QVGridViewCell);
OBJC_REGISTER_CLASS(QVGridCollectionViewDetailCell, QVGridCollectionViewCell);

QVGridViewCellDetail::QVGridViewCellDetail(CGRect frame) : QVGridDetailCellBehaviour(frame) {}

QVGridCollectionViewDetailCell::QVGridCollectionViewDetailCell(CGRect frame) : QVGridDetailCellBehaviour(frame) {}

void QVGridCollectionViewDetailCell::prepareForReuse() {
    QVGridDetailCellBehaviour::prepareForReuse();
    setGridCellDelegate(nullptr);
}

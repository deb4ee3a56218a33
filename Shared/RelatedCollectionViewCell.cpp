/*
 * Hosts one RelatedContentView in a grid cell and keeps its width in step with the cell's. The
 * constructor and layoutSubviews take the frame from the same helper, and prepareForReuse empties
 * the view.
 */
#include "RelatedCollectionViewCell.h"

#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"

OBJC_REGISTER_CLASS(RelatedCollectionViewCell, UICollectionViewCell);

namespace {
// Only the left inset is taken off the width, so the view reaches the cell's right edge: a cell
// 320 wide gives x from 15 to 320.
CGRect relatedFrame(CGFloat cellWidth) { return CGRectMake(15, 15, cellWidth - 15, 65); }
}  // namespace

RelatedCollectionViewCell::RelatedCollectionViewCell(CGRect frame) : UICollectionViewCell(frame) {
    setBackgroundColor(UIColor_PJTheme::backgroundColor());
    related_ = std::make_shared<RelatedContentView>(relatedFrame(frame.size.width));
    contentView()->addSubview(related_);
}

void RelatedCollectionViewCell::layoutSubviews() {
    UICollectionViewCell::layoutSubviews();
    related_->setFrame(relatedFrame(bounds().size.width));
}

void RelatedCollectionViewCell::prepareForReuse() {
    UICollectionViewCell::prepareForReuse();
    related_->setContent(nullptr);
}

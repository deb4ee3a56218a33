/*
 * Hosts one RelatedContentView in a table row that shows no selection highlight. The same helper
 * gives the view's frame at construction and on each layout pass, and prepareForReuse empties the
 * view before the row takes another item.
 */
#include "RelatedContentTableViewCell.h"

#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"

// The accessibility layer reads the related view by name.
OBJC_REGISTER_CLASS(RelatedContentTableViewCell, UITableViewCell).property("related", &RelatedContentTableViewCell::related);

namespace {
// In a row of height() 75 the view leaves 4.5 points above and 5.5 below (75 - 65 - 4.5). Its
// right edge meets the row's.
CGRect rowRelatedFrame(CGFloat cellWidth) { return CGRectMake(15, 4.5, cellWidth - 15, 65); }
}  // namespace

RelatedContentTableViewCell::RelatedContentTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
    setBackgroundColor(UIColor_PJTheme::backgroundColor());
    setSelectionStyle(UITableViewCellSelectionStyleNone);
    related_ = std::make_shared<RelatedContentView>(rowRelatedFrame(bounds().size.width));
    contentView()->addSubview(related_);
}

void RelatedContentTableViewCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    related_->setFrame(rowRelatedFrame(bounds().size.width));
}

void RelatedContentTableViewCell::prepareForReuse() {
    UITableViewCell::prepareForReuse();
    related_->setContent(nullptr);
}

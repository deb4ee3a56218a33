/*
 * Shows a single centred title on a themed background. The label starts with an empty frame and
 * gets its real one in layoutSubviews(), which setContentTop() triggers again through
 * setNeedsLayout().
 */
#include "MovieSectionPlaceholderView.h"

#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIFont.h"

OBJC_REGISTER_CLASS(MovieSectionPlaceholderView, UIView);

MovieSectionPlaceholderView::MovieSectionPlaceholderView(CGRect frame, const std::string& title)
    : UIView(frame), titleLabel_(std::make_shared<UILabel>(CGRectZero)) {
    setBackgroundColor(UIColor_PJTheme::backgroundColor());
    titleLabel_->setText(title);
    titleLabel_->setFont(UIFont::systemFontOfSize(15));
    titleLabel_->setTextColor(UIColor_PJTheme::colorForSubtitleText());
    titleLabel_->setTextAlignment(NSTextAlignmentCenter);
    addSubview(titleLabel_);
}

void MovieSectionPlaceholderView::layoutSubviews() {
    UIView::layoutSubviews();
    // With a width of 320 and a content top of 64 the label's frame is (15, 94, 290, 20).
    titleLabel_->setFrame(CGRectMake(15, contentTop_ + 30, bounds().size.width - 30, 20));
}

/*
 * Lays out a colour swatch and its caption once, at construction, and sizes the whole view from
 * the measured caption.
 */
#include "KeyLabel.h"

#include "ObjC/ObjCClass.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(KeyLabel, UIView);

KeyLabel::KeyLabel(const std::string& title, UIColorRef highlightColor, UIColorRef textColor) {
    swatch_ = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    swatch_->setBackgroundColor(std::move(highlightColor));
    swatch_->layer()->setCornerRadius(2);
    addSubview(swatch_);

    label_ = std::make_shared<UILabel>();
    label_->setText(title);
    label_->setTextColor(std::move(textColor));
    label_->setBackgroundColor(UIColor::clearColor());
    label_->setFont(UIFont::systemFontOfSize(isPad() ? 12 : 10));
    label_->sizeToFit();
    // sizeToFit() must come first, as its width is kept here: a 40-point name spans x 14 to 54,
    // making the view 54 wide.
    label_->setFrame(CGRectMake(14, -1, label_->frame().size.width, 14));
    addSubview(label_);

    setFrame(CGRectMake(0, 0, CGRectGetMaxX(label_->frame()), 10));
}

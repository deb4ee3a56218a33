/*
 * Builds the older three-button quality sheet and moves a check mark to the stored choice each
 * time it is shown. Button indexes 0 and 1 equal the quality values, which both the marking here
 * and the picker's click handler rely on, so the order of the buttons must stay.
 */
#include "HDSDPickerActionSheet.h"

#include "Foundation/NSBundle.h"
#include "HDSDPicker.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIImageView.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(HDSDPickerActionSheet, UIActionSheet);

// The delegate pointer shares the picker's ownership but points at its UIActionSheetDelegate base.
HDSDPickerActionSheet::HDSDPickerActionSheet(const std::shared_ptr<HDSDPicker>& picker)
    : UIActionSheet({}, std::shared_ptr<UIActionSheetDelegate>(picker, static_cast<UIActionSheetDelegate*>(picker.get())),
                    {}, {}, {}),
      picker_(picker) {
    addButtonWithTitle(HDSDPicker::hdSdLabelForValue(0));
    addButtonWithTitle(HDSDPicker::hdSdLabelForValue(1));
    addButtonWithTitle(NSLocalizedString("Cancel"));
    setCancelButtonIndex(2);
    setActionSheetStyle(UIActionSheetStyleBlackOpaque);
    checkImgView_ = std::make_shared<UIImageView>(UIImage::imageNamed("MPActionSheetBlackCheck.png"));
    checkImgView_->setCenter(CGPointMake(isTallPhone() ? 505 : 418, 22));
}

void HDSDPickerActionSheet::showFromRect_inView_animated(CGRect rect, UIView* view, bool animated) {
    // The picker reuses one sheet, and the value may have changed since the last showing.
    setSelectedButton();
    UIActionSheet::showFromRect_inView_animated(rect, view, animated);
}

void HDSDPickerActionSheet::setSelectedButton() {
    // A view has one superview, so adding the single check view to a button takes it off the
    // other.
    if (UIView* button = viewForButtonAtIndex(HDSDPicker::selectedValue())) button->addSubview(checkImgView_);
}

#pragma once

#include <memory>

#include "UIKit/UIActionSheet.h"

class HDSDPicker;
class UIImageView;

// The phone's quality sheet on systems without the alert controller: the two qualities and Cancel
// (index 2) on a black sheet, with a check mark on the button of the quality chosen. The picker that
// made it is its delegate.
class HDSDPickerActionSheet : public UIActionSheet {
public:
    explicit HDSDPickerActionSheet(const std::shared_ptr<HDSDPicker>& picker);

    std::shared_ptr<HDSDPicker> hdSdPicker() const { return picker_.lock(); }
    const std::shared_ptr<UIImageView>& checkImgView() const { return checkImgView_; }

    // Marks the chosen quality, then shows the sheet.
    void showFromRect_inView_animated(CGRect rect, UIView* view, bool animated);
    // Puts the check mark on the button of the picker's selected value.
    void setSelectedButton();

private:
    std::weak_ptr<HDSDPicker> picker_;
    std::shared_ptr<UIImageView> checkImgView_;
};

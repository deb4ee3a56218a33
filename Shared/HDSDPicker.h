#pragma once

#include <memory>
#include <string>

#include "UIKit/UIActionSheet.h"
#include "UIKit/UIButton.h"

class HDSDPicker;
class HDSDPickerActionSheet;
class HDSDPickerTableViewController;
class UIAlertController;
class UIPopoverController;

// Told after the user chose a quality: 0 standard definition, 1 high definition.
class HDSDPickerDelegate {
public:
    virtual ~HDSDPickerDelegate() = default;
    virtual void hdSdPicker_valueSelected(HDSDPicker* picker, int value) = 0;
};

// The 50 x 50 button the trailer player puts among its controls. Its image shows the quality chosen
// (kept in the user defaults across launches); a tap offers the two qualities, in a popover with a
// two-row table on a tablet, in an action sheet presented by the delegate on a phone (the older action
// sheet where the system has no alert controller). Main thread only.
class HDSDPicker : public UIButton, public UIActionSheetDelegate {
public:
    static constexpr const char* kSelectedValueKey = "HDSDPickerSelectedValue";

    // The delegate is held weakly.
    static std::shared_ptr<HDSDPicker> initWithDelegate(const std::shared_ptr<HDSDPickerDelegate>& delegate);
    HDSDPicker();
    ~HDSDPicker() override;

    std::shared_ptr<HDSDPickerDelegate> delegate() const { return delegate_.lock(); }
    // Read from and written to the user defaults (0 when absent); the setter leaves the image alone.
    static int selectedValue();
    static void setSelectedValue(int value);
    // "HDBoxGlyph" for 1, "SDBoxGlyph" for 0, no image otherwise.
    void setHDButtonImage();
    // The localized label of a value; empty for anything but 0 and 1.
    static std::string hdSdLabelForValue(int value);

    void hdButtonClicked();
    // Closes the popover on a tablet, the older action sheet on a phone (the alert controller's sheet
    // is the player's to close).
    void closePicker();
    // Applies a choice from the table or the sheet: the value is stored, the delegate told, the image
    // updated. `onlyChanges`: the same value as before does nothing.
    void choose(int value, bool onlyChanges);

    const std::shared_ptr<UIPopoverController>& popoverController();
    const std::shared_ptr<HDSDPickerTableViewController>& tableTableViewController();
    const std::shared_ptr<HDSDPickerActionSheet>& actionSheet();
    const std::shared_ptr<UIAlertController>& alertController() const { return alertController_; }
    void displayModernActionSheet();

    // The older sheet's choice: 0 or 1 when it differs from the value chosen; Cancel (2) does nothing.
    void actionSheet_clickedButtonAtIndex(UIActionSheet* sheet, int64_t buttonIndex) override;

    void observeValueForKeyPath_ofObject_change_context(const std::string& keyPath, NSObject* object,
                                                        const Value& change, void* context) override;

private:
    void stopObservingSuperview();

    std::weak_ptr<HDSDPickerDelegate> delegate_;
    std::shared_ptr<UIPopoverController> popover_;
    std::shared_ptr<HDSDPickerTableViewController> table_;
    std::shared_ptr<HDSDPickerActionSheet> actionSheet_;
    std::shared_ptr<UIAlertController> alertController_;
    // The view whose alpha is observed (one registration at a time, ended before either goes).
    std::weak_ptr<NSObject> observed_;
};

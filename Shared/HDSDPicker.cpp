/*
 * Keeps the chosen video quality, 0 or 1, in the user defaults and lets the user change it through
 * one of three pickers. A tap reaches hdButtonClicked, which opens a popover, an alert controller
 * or the older action sheet. The table, the alert actions and the older sheet all lead back to
 * choose, which stores the value, tells the delegate and redraws the button. The value is shared
 * by every picker object, since no copy is kept in a member. The pickers are built from
 * shared_from_this, so a shared_ptr must own the button before it is tapped.
 */
#include "HDSDPicker.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSUserDefaults.h"
#include "HDSDPickerActionSheet.h"
#include "HDSDPickerTableViewController.h"
#include "ObjC/ObjCClass.h"
#include "UIAlertAction+SPI.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIPopoverController.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(HDSDPicker, UIButton);

// The constructor only sets the frame; image, delegate and tap handler are added here, once a
// shared_ptr exists to take the weak reference from. The handler holds the picker weakly because
// the picker owns its own targets, and a strong capture would keep it alive forever.
std::shared_ptr<HDSDPicker> HDSDPicker::initWithDelegate(const std::shared_ptr<HDSDPickerDelegate>& delegate) {
    auto picker = std::make_shared<HDSDPicker>();
    picker->delegate_ = delegate;
    picker->setHDButtonImage();
    std::weak_ptr<HDSDPicker> weak = picker;
    picker->addTarget_action_forControlEvents(
        picker.get(), "hdButtonClicked:",
        [weak](UIControl&, UIEvent*) {
            if (auto p = weak.lock()) p->hdButtonClicked();
        },
        UIControlEventTouchUpInside);
    return picker;
}

HDSDPicker::HDSDPicker() : UIButton(CGRectMake(0, 0, 50, 50)) {}

// The superview was given a raw pointer to this picker as observer, so the registration has to end
// before the picker's memory goes.
HDSDPicker::~HDSDPicker() { stopObservingSuperview(); }

int HDSDPicker::selectedValue() {
    return static_cast<int>(NSUserDefaults::standardUserDefaults()->integerForKey(kSelectedValueKey));
}

void HDSDPicker::setSelectedValue(int value) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setInteger_forKey(value, kSelectedValueKey);
    defaults->synchronize();
}

// Must be called again after each change of the stored value, as setSelectedValue does not touch
// the button. A value other than 0 and 1 leaves image null and the label empty, which clears both.
void HDSDPicker::setHDButtonImage() {
    const int value = selectedValue();
    UIImageRef image;
    if (value == 1) image = UIImage::imageNamed("HDBoxGlyph.png");
    if (value == 0) image = UIImage::imageNamed("SDBoxGlyph.png");
    setImage_forState(image, UIControlStateNormal);
    // The glyph's letters are all it shows: a screen reader speaks the quality they stand for.
    setAccessibilityLabel(hdSdLabelForValue(value));
}

std::string HDSDPicker::hdSdLabelForValue(int value) {
    if (value == 0) return NSLocalizedString("HDSDPickerStandardDefinitionLabel");
    if (value == 1) return NSLocalizedString("HDSDPickerHighDefinitionLabel");
    return {};
}

// The value is stored before the delegate is told, so a delegate that reads selectedValue in the
// callback already gets the new one. With 1 stored, choose(1, true) returns early, while choose(1,
// false) writes 1 again and still tells the delegate.
void HDSDPicker::choose(int value, bool onlyChanges) {
    if (value != 0 && value != 1) return;
    if (onlyChanges && value == selectedValue()) return;
    setSelectedValue(value);
    if (auto d = delegate()) d->hdSdPicker_valueSelected(this, value);
    setHDButtonImage();
}

void HDSDPicker::hdButtonClicked() {
    UIView* parent = superview();
    if (!parent) return;
    // The anchor is the glyph itself, a little raised, in the superview's coordinates.
    const CGRect f = frame();
    const CGRect glyph = imageView()->frame();
    // The glyph's frame is relative to the button and the button's to the superview, so the
    // origins add up. A button at (100, 200) with a 30 x 20 glyph at (10, 15) gives the anchor
    // (110, 213, 30, 20).
    const CGRect anchor = CGRectMake(f.origin.x + glyph.origin.x, f.origin.y + glyph.origin.y - 2, glyph.size.width,
                                     glyph.size.height);
    if (isPad()) {
        popoverController()->presentPopoverFromRect_inView_permittedArrowDirections_animated(
            anchor, parent, UIPopoverArrowDirectionAny, true);
        // One observation of the view the picker sits in; a move to another view moves it along.
        auto observed = observed_.lock();
        // Without this test each tap would register the picker again on the same view, while
        // stopObservingSuperview removes one registration.
        if (observed.get() != parent) {
            stopObservingSuperview();
            parent->addObserver_forKeyPath_options_context(this, "alpha", 0, nullptr);
            observed_ = parent->shared_from_this();
        }
    } else if (NSClassFromString("UIAlertController")) {
        displayModernActionSheet();
    } else {
        actionSheet()->showFromRect_inView_animated(anchor, parent, true);
    }
}

// The weak reference covers a view that has already gone: there is then nothing to unregister
// from, and only the reference is reset. Calling it twice is harmless for the same reason.
void HDSDPicker::stopObservingSuperview() {
    if (auto observed = observed_.lock()) observed->removeObserver_forKeyPath(this, "alpha");
    observed_.reset();
}

void HDSDPicker::closePicker() {
    if (isPad()) {
        // Tests the member rather than calling popoverController(), which would build a popover
        // just to close it.
        if (popover_) popover_->dismissPopoverAnimated(true);
    } else if (isPhone()) {
        // The cancel index is 2, which actionSheet_clickedButtonAtIndex ignores, so closing the
        // sheet this way cannot change the quality.
        actionSheet()->dismissWithClickedButtonIndex_animated(actionSheet()->cancelButtonIndex(), true);
    }
}

const std::shared_ptr<HDSDPickerActionSheet>& HDSDPicker::actionSheet() {
    if (!actionSheet_) actionSheet_ = std::make_shared<HDSDPickerActionSheet>(std::static_pointer_cast<HDSDPicker>(shared_from_this()));
    return actionSheet_;
}

void HDSDPicker::actionSheet_clickedButtonAtIndex(UIActionSheet*, int64_t buttonIndex) {
    if (buttonIndex != 0 && buttonIndex != 1) return;
    // The sheet adds its buttons in the order of the values, so index 0 or 1 is the value itself.
    choose(static_cast<int>(buttonIndex), true);
}

void HDSDPicker::observeValueForKeyPath_ofObject_change_context(const std::string& keyPath, NSObject* object,
                                                                const Value& change, void* context) {
    if (keyPath != "alpha") return UIButton::observeValueForKeyPath_ofObject_change_context(keyPath, object, change, context);
    // The controls faded away: the popover goes with them.
    if (superview() && superview()->alpha() == 0 && popover_) popover_->dismissPopoverAnimated(true);
}

const std::shared_ptr<UIPopoverController>& HDSDPicker::popoverController() {
    if (!popover_) popover_ = std::make_shared<UIPopoverController>(tableTableViewController());
    return popover_;
}

// The picker owns the table strongly and the table refers back weakly, so the two do not keep each
// other alive. Built on first use and then kept, like the popover around it.
const std::shared_ptr<HDSDPickerTableViewController>& HDSDPicker::tableTableViewController() {
    if (!table_)
        table_ = std::make_shared<HDSDPickerTableViewController>(std::static_pointer_cast<HDSDPicker>(shared_from_this()));
    return table_;
}

void HDSDPicker::displayModernActionSheet() {
    auto sheet = UIAlertController::alertControllerWithTitle_message_preferredStyle({}, {}, UIAlertControllerStyleActionSheet);
    alertController_ = sheet;
    // The picker keeps the sheet in alertController_ and the sheet keeps its actions, so a strong
    // capture in a handler would close a cycle.
    std::weak_ptr<HDSDPicker> weak = std::static_pointer_cast<HDSDPicker>(shared_from_this());
    const int current = selectedValue();
    for (int value : {0, 1}) {
        // The sheet reports its choice even when it is the one already made.
        auto action = UIAlertAction::actionWithTitle_style_handler(hdSdLabelForValue(value), UIAlertActionStyleDefault,
                                                                   [weak, value](UIAlertAction&) {
                                                                       if (auto p = weak.lock()) p->choose(value, false);
                                                                   });
        UIAlertAction_SPI::spi_setChecked(*action, current == value);
        sheet->addAction(action);
    }
    sheet->addAction(UIAlertAction::actionWithTitle_style_handler(NSLocalizedString("Cancel"), UIAlertActionStyleCancel, nullptr));
    // The delegate doubles as the presenter, so it must also be a UIViewController; with any other
    // delegate, or none left, no sheet appears.
    auto presenter = std::dynamic_pointer_cast<UIViewController>(delegate());
    if (!presenter) return;
    presenter->presentViewController_animated_completion(sheet, true, nullptr);
    sheet->view()->setTintColor(UIColor_PJTheme::colorForSeparator());
}

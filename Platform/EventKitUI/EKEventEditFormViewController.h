#pragma once

#include <functional>
#include <memory>

#include "EventKit/EKEvent.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UITextField.h"
#include "UIKit/UIViewController.h"

// The root screen of the event editor: title and location fields, the start and end as text, the
// "Delete Event" button, and the bar's "Cancel" and "Add"/"Done" items. It only shows and collects;
// the buttons run the actions its editor gives it. The views exist from construction, so the
// editor can fill them before the screen loads.
class EKEventEditFormViewController : public UIViewController {
public:
    struct Actions {
        std::function<void()> cancel, done, remove;
    };

    explicit EKEventEditFormViewController(Actions actions);

    // Fills the form from the event (empty for none); a stored event (with an identifier) gets "Done"
    // and the delete button, a new one "Add" and none.
    void showEvent(const EKEvent* event);

    const std::shared_ptr<UITextField>& titleField() const { return titleField_; }
    const std::shared_ptr<UITextField>& locationField() const { return locationField_; }
    const std::shared_ptr<UILabel>& startLabel() const { return startLabel_; }
    const std::shared_ptr<UILabel>& endLabel() const { return endLabel_; }
    const std::shared_ptr<UIButton>& deleteButton() const { return deleteButton_; }
    const UIBarButtonItemRef& cancelButtonItem() const { return cancelItem_; }
    const UIBarButtonItemRef& doneButtonItem() const { return doneItem_; }

    void loadView() override;

    static constexpr CGFloat kRowHeight = 44;
    static constexpr CGFloat kMargin = 15;

private:
    Actions actions_;
    std::shared_ptr<UITextField> titleField_, locationField_;
    std::shared_ptr<UILabel> startCaption_, endCaption_, startLabel_, endLabel_;
    std::shared_ptr<UIButton> deleteButton_;
    UIBarButtonItemRef cancelItem_, doneItem_;
};

/*
 * Builds the controls of a small event form, fills them from an event and lays them out in a view.
 * The constructor makes the controls and ends with showEvent(nullptr), so the form starts empty
 * and in its new-event state. loadView later places those same controls, so text set before the
 * view loads is kept. No pointer to the event is held: what the user types stays in the text
 * fields until a caller reads it. Taps go through run to the actions passed in.
 */
#include "EventKitUI/EKEventEditFormViewController.h"

#include "Foundation/NSDateFormatter.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIScreen.h"

OBJC_REGISTER_CLASS(EKEventEditFormViewController, UIViewController);

namespace {

std::string dateText(NSDate date) {
    NSDateFormatter formatter;
    formatter.setDateStyle(NSDateFormatterMediumStyle);
    formatter.setTimeStyle(NSDateFormatterShortStyle);
    return formatter.stringFromDate(date);
}

// The placeholder doubles as the accessibility label, because it is no longer shown once the field
// has text.
std::shared_ptr<UITextField> makeField(const char* placeholder) {
    auto field = std::make_shared<UITextField>();
    field->setPlaceholder(placeholder);
    field->setAccessibilityLabel(placeholder);
    field->setBorderStyle(UITextBorderStyleRoundedRect);
    field->setFont(UIFont::systemFontOfSize(17));
    field->setClearButtonMode(UITextFieldViewModeWhileEditing);
    field->setReturnKeyType(UIReturnKeyDone);
    return field;
}

std::shared_ptr<UILabel> makeFormLabel(const char* text, NSTextAlignment alignment) {
    auto label = std::make_shared<UILabel>();
    label->setText(text);
    label->setFont(UIFont::systemFontOfSize(17));
    label->setTextAlignment(alignment);
    return label;
}

// Runs a copy: the action may end the life of the form that holds it.
void run(const std::function<void()>& action) {
    // An empty action is skipped, since calling an empty std::function would throw.
    if (auto copy = action) copy();
}

}  // namespace

EKEventEditFormViewController::EKEventEditFormViewController(Actions actions)
    : actions_(std::move(actions)),
      titleField_(makeField("Title")),
      locationField_(makeField("Location")),
      startCaption_(makeFormLabel("Starts", NSTextAlignmentLeft)),
      endCaption_(makeFormLabel("Ends", NSTextAlignmentLeft)),
      startLabel_(makeFormLabel("", NSTextAlignmentRight)),
      endLabel_(makeFormLabel("", NSTextAlignmentRight)),
      deleteButton_(UIButton::buttonWithType(UIButtonTypeSystem)) {
    deleteButton_->setTitle_forState("Delete Event", UIControlStateNormal);
    deleteButton_->setTitleColor_forState(UIColor::redColor(), UIControlStateNormal);
    // The closures here and in the two bar items hold a bare this, so they must not run after the
    // form is gone.
    deleteButton_->addTarget_action_forControlEvents(
        this, "deleteEvent", [this](UIControl&, UIEvent*) { run(actions_.remove); }, UIControlEventTouchUpInside);
    cancelItem_ = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemCancel, this,
                                                    [this](UIBarButtonItem&) { run(actions_.cancel); });
    doneItem_ = std::make_shared<UIBarButtonItem>("Add", UIBarButtonItemStyleDone, this,
                                                  [this](UIBarButtonItem&) { run(actions_.done); });
    // The form starts below the navigation bar.
    setEdgesForExtendedLayout(UIRectEdgeNone);
    navigationItem()->setLeftBarButtonItem(cancelItem_);
    navigationItem()->setRightBarButtonItem(doneItem_);
    showEvent(nullptr);
}

// An identifier is what marks an event as stored. An event without one still fills the fields, but
// keeps the "Add" title and the hidden delete button. Calling this again replaces whatever the
// user has typed.
void EKEventEditFormViewController::showEvent(const EKEvent* event) {
    const bool stored = event && !event->eventIdentifier().empty();
    setTitle(stored ? "Edit Event" : "New Event");
    doneItem_->setTitle(stored ? "Done" : "Add");
    titleField_->setText(event ? event->title() : std::string());
    locationField_->setText(event ? event->location() : std::string());
    startLabel_->setText(event ? dateText(event->startDate()) : std::string());
    endLabel_->setText(event ? dateText(event->endDate()) : std::string());
    deleteButton_->setHidden(!stored);
}

void EKEventEditFormViewController::loadView() {
    auto view = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view->setBackgroundColor(UIColor::whiteColor());
    // On a screen 320 wide this gives 320 - 2 * 15 = 290. The frames are computed for the screen's
    // size, and the flexible widths let them follow when the view is resized.
    const CGFloat width = view->bounds().size.width - 2 * kMargin;
    const CGFloat captionWidth = 80;
    CGFloat y = 20;
    for (auto& field : {titleField_, locationField_}) {
        field->setFrame(CGRectMake(kMargin, y, width, kRowHeight));
        field->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        view->addSubview(field);
        y += kRowHeight + 8;
    }
    // The fields took y = 20 and 72 and left y at 124, so the date rows start at 136.
    y += 12;
    for (auto [caption, value] : {std::pair{startCaption_, startLabel_}, std::pair{endCaption_, endLabel_}}) {
        caption->setFrame(CGRectMake(kMargin, y, captionWidth, kRowHeight));
        // With a width of 290 the value starts at x = 95 and is 210 wide. It alone stretches; the
        // caption keeps its 80.
        value->setFrame(CGRectMake(kMargin + captionWidth, y, width - captionWidth, kRowHeight));
        value->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        view->addSubview(caption);
        view->addSubview(value);
        y += kRowHeight;
    }
    y += 20;
    deleteButton_->setFrame(CGRectMake(kMargin, y, width, kRowHeight));
    deleteButton_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    view->addSubview(deleteButton_);
    setView(view);
}

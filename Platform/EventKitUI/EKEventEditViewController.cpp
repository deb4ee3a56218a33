/*
 * Carries one event from the form into the store and tells the delegate how the edit ended. The
 * form's buttons call cancelEditing, completeEditing or deleteEvent; these end in finish, or in
 * tellFailure when the store refuses the change. The store and the event must both be set before
 * saving or deleting, otherwise the edit ends as canceled. The event is shared with whoever set it
 * and is changed in place, so a failed save has to put the old values back.
 */
#include "EventKitUI/EKEventEditViewController.h"

#include "EventKitUI/EKEventEditFormViewController.h"
#include "Foundation/NSLog.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIOpenFailureAlert.h"

OBJC_REGISTER_CLASS(EKEventEditViewController, UINavigationController);

namespace {

// The stack's root. Its buttons reach the editor, which owns it, through the editor's address.
std::shared_ptr<EKEventEditFormViewController> makeForm(EKEventEditViewController* editor) {
    return std::make_shared<EKEventEditFormViewController>(EKEventEditFormViewController::Actions{
        [editor] { editor->cancelEditing(); },
        [editor] { editor->completeEditing(); },
        [editor] { editor->deleteEvent(); },
    });
}

}  // namespace

// makeForm runs before the base class and the members exist, which works because the closures only
// store the address. None of them may run until construction is over.
EKEventEditViewController::EKEventEditViewController()
    : UINavigationController(makeForm(this)),
      form_(std::static_pointer_cast<EKEventEditFormViewController>(viewControllers().front())) {
    setPreferredContentSize(CGSizeMake(320, 400));
}

EKEventEditViewController::~EKEventEditViewController() = default;

void EKEventEditViewController::setEvent(std::shared_ptr<EKEvent> event) {
    event_ = std::move(event);
    form_->showEvent(event_.get());
}

// For a controller that is its own delegate, the result shares ownership of the controller but
// points at its delegate part, so holding it keeps the controller alive. It is null while no
// shared pointer owns the controller, as during construction.
std::shared_ptr<EKEventEditViewDelegate> EKEventEditViewController::editViewDelegate() const {
    if (ownDelegate_) {
        auto self = std::const_pointer_cast<NSObject>(weak_from_this().lock());
        return self ? std::shared_ptr<EKEventEditViewDelegate>(self, ownDelegate_) : nullptr;
    }
    return delegate_.lock();
}

void EKEventEditViewController::setEditViewDelegate(const std::shared_ptr<EKEventEditViewDelegate>& delegate) {
    // Setting the controller's own delegate again keeps the own-delegate route; another delegate,
    // or nullptr, ends it.
    if (!(ownDelegate_ && delegate.get() == ownDelegate_)) ownDelegate_ = nullptr;
    delegate_ = delegate;
}

// These accessors return references to pointers inside the form, so copy the pointer if it has to
// outlive the editor.
const std::shared_ptr<UITextField>& EKEventEditViewController::titleField() const { return form_->titleField(); }
const std::shared_ptr<UITextField>& EKEventEditViewController::locationField() const { return form_->locationField(); }
const std::shared_ptr<UILabel>& EKEventEditViewController::startLabel() const { return form_->startLabel(); }
const std::shared_ptr<UILabel>& EKEventEditViewController::endLabel() const { return form_->endLabel(); }
const std::shared_ptr<UIButton>& EKEventEditViewController::deleteButton() const { return form_->deleteButton(); }
const UIBarButtonItemRef& EKEventEditViewController::cancelButtonItem() const { return form_->cancelButtonItem(); }
const UIBarButtonItemRef& EKEventEditViewController::doneButtonItem() const { return form_->doneButtonItem(); }

// Nothing needs undoing here, because typed text reaches the event only in completeEditing.
void EKEventEditViewController::cancelEditing() { finish(EKEventEditViewActionCanceled); }

void EKEventEditViewController::completeEditing() {
    // A field still being edited gives up the keyboard; its text is already in the field.
    for (const auto& field : {titleField(), locationField()})
        if (field->isFirstResponder()) field->resignFirstResponder();
    if (!store_ || !event_) {
        NSLog("Event editor: no %@ to save", store_ ? "event" : "event store");
        finish(EKEventEditViewActionCanceled);
        return;
    }
    // Kept so that a refused save can be rolled back on the shared event.
    const std::string oldTitle = event_->title(), oldLocation = event_->location();
    const auto oldCalendar = event_->calendar();
    event_->setTitle(titleField()->text());
    event_->setLocation(locationField()->text());
    // This must come before the save, which gives a new event its identifier. A calendar already
    // set on a new event is replaced; a stored event keeps its own.
    if (event_->eventIdentifier().empty()) event_->setCalendar(calendarForNewEvent());
    NSError error;
    if (!store_->saveEvent_span_error(event_, EKSpanThisEvent, &error)) {
        // Only the event is rolled back. The text fields are left alone, so the user can correct
        // the input and try again.
        event_->setTitle(oldTitle);
        event_->setLocation(oldLocation);
        event_->setCalendar(oldCalendar);
        tellFailure(kCannotSaveTitle, error);
        return;
    }
    // The event now has an identifier, so the form switches to "Done" and shows the delete button,
    // in case the delegate leaves the editor open. It has to precede finish, after which the
    // editor may be gone.
    form_->showEvent(event_.get());
    finish(EKEventEditViewActionSaved);
}

// Needs a store, which completeEditing has checked before calling.
std::shared_ptr<EKCalendar> EKEventEditViewController::calendarForNewEvent() {
    auto delegate = editViewDelegate();
    if (delegate && delegate->respondsToDefaultCalendarForNewEvents())
        if (auto calendar = delegate->eventEditViewControllerDefaultCalendarForNewEvents(this)) return calendar;
    return store_->defaultCalendarForNewEvents();
}

// Text typed but not saved plays no part in the removal. The form and event_ stay as they are
// afterwards.
void EKEventEditViewController::deleteEvent() {
    if (!store_ || !event_) {
        NSLog("Event editor: no %@ to remove from", store_ ? "event" : "event store");
        finish(EKEventEditViewActionCanceled);
        return;
    }
    NSError error;
    if (!store_->removeEvent_span_error(event_, EKSpanThisEvent, &error)) {
        tellFailure(kCannotDeleteTitle, error);
        return;
    }
    finish(EKEventEditViewActionDeleted);
}

void EKEventEditViewController::tellFailure(const char* title, const NSError& error) {
    // The editor stays open with what the user typed, so that they can try again or cancel; closing it
    // as if nothing had been asked would leave them believing the calendar holds the change.
    NSLog("Event editor: %@: %@", title, error.localizedDescription());
    UIOpenFailureAlert::present(title, error.localizedDescription(), sharedController());
}

// Callers must do nothing with the editor after this returns, since dropping keep may destroy it.
// Without a delegate nothing happens and the editor stays open.
void EKEventEditViewController::finish(EKEventEditViewAction action) {
    // The delegate usually lets go of the editor while it is told.
    auto keep = sharedController();
    if (auto delegate = editViewDelegate()) delegate->eventEditViewController_didCompleteWithAction(this, action);
}

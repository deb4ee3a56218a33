#pragma once

#include <cstdint>
#include <memory>

#include "EventKit/EKCalendar.h"
#include "EventKit/EKEvent.h"
#include "EventKit/EKEventStore.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITextField.h"

class EKEventEditFormViewController;
class EKEventEditViewController;

enum EKEventEditViewAction : int64_t {
    EKEventEditViewActionCanceled = 0,
    EKEventEditViewActionSaved = 1,
    EKEventEditViewActionDeleted = 2,
};

class EKEventEditViewDelegate {
public:
    virtual ~EKEventEditViewDelegate() = default;
    // The user is done with the editor; the delegate dismisses it.
    virtual void eventEditViewController_didCompleteWithAction(EKEventEditViewController* controller,
                                                               EKEventEditViewAction action) = 0;

    // The optional question: which calendar a new event goes into. The editor asks it only when
    // the delegate says it answers it; otherwise, or when the answer is nullptr, a new event goes
    // into the store's default calendar for new events.
    virtual bool respondsToDefaultCalendarForNewEvents() const { return false; }
    virtual std::shared_ptr<EKCalendar> eventEditViewControllerDefaultCalendarForNewEvents(EKEventEditViewController*) {
        return nullptr;
    }
};

// The event editor: a navigation controller whose root screen is a small form for the event: its
// title and location as text fields, its start and end as text, "Cancel" on the left and, on the
// right, "Add" for a new event or "Done" for an event already in the store, which also gets a
// "Delete Event" button.
//
// Add/Done writes the edited title and location into the event and saves it in the store (Saved); a
// new event (one without an identifier) goes into the calendar the delegate names for new events, else
// into the store's default calendar for new events;
// Delete Event removes it from the store (Deleted); Cancel leaves event and store alone (Canceled).
// A save or removal that fails leaves the event and the store as they were, reports nothing to the
// delegate and keeps the editor open, with what the user typed, under an alert that says why
// ("Cannot Save Event" or "Cannot Delete Event", the store's reason, "OK"; UIOpenFailureAlert). The
// editor never dismisses itself: its delegate does. Main thread only.
class EKEventEditViewController : public UINavigationController {
public:
    EKEventEditViewController();
    ~EKEventEditViewController() override;

    static constexpr char kCannotSaveTitle[] = "Cannot Save Event";
    static constexpr char kCannotDeleteTitle[] = "Cannot Delete Event";

    const std::shared_ptr<EKEventStore>& eventStore() const { return store_; }
    void setEventStore(std::shared_ptr<EKEventStore> store) { store_ = std::move(store); }
    const std::shared_ptr<EKEvent>& event() const { return event_; }
    // The form shows the event from then on.
    void setEvent(std::shared_ptr<EKEvent> event);

    // Held weakly (a subclass may be its own delegate, see makeOwnEditViewDelegate).
    std::shared_ptr<EKEventEditViewDelegate> editViewDelegate() const;
    void setEditViewDelegate(const std::shared_ptr<EKEventEditViewDelegate>& delegate);

    // --- The form, as the user sees it ---
    const std::shared_ptr<UITextField>& titleField() const;
    const std::shared_ptr<UITextField>& locationField() const;
    const std::shared_ptr<UILabel>& startLabel() const;
    const std::shared_ptr<UILabel>& endLabel() const;
    // Hidden for a new event.
    const std::shared_ptr<UIButton>& deleteButton() const;
    const UIBarButtonItemRef& cancelButtonItem() const;
    // "Add" or "Done".
    const UIBarButtonItemRef& doneButtonItem() const;

    // --- The user's choices (what the buttons run) ---
    void cancelEditing();
    void completeEditing();
    void deleteEvent();

protected:
    // For a subclass that is its own delegate from its constructor, where no shared pointer to it
    // exists yet: the delegate is then this controller itself until another one is set.
    void makeOwnEditViewDelegate(EKEventEditViewDelegate* self) { ownDelegate_ = self; }

private:
    void finish(EKEventEditViewAction action);
    void tellFailure(const char* title, const NSError& error);
    std::shared_ptr<EKCalendar> calendarForNewEvent();

    std::shared_ptr<EKEventEditFormViewController> form_;
    std::shared_ptr<EKEventStore> store_;
    std::shared_ptr<EKEvent> event_;
    std::weak_ptr<EKEventEditViewDelegate> delegate_;
    EKEventEditViewDelegate* ownDelegate_ = nullptr;
};
using EKEventEditViewControllerRef = std::shared_ptr<EKEventEditViewController>;

#pragma once

#include <functional>
#include <memory>

#include "EventKitUI/EKEventEditViewController.h"
#include "UIKit/UIPopoverController.h"

// The event editor for adding a showtime to the calendar. It is its own edit-view delegate and
// passes the user's outcome to its completion block, which decides how the editor goes away. On a
// phone it stays in portrait.
class ShowtimeEventEditViewController : public EKEventEditViewController, public EKEventEditViewDelegate {
public:
    using DidCompleteWithActionBlock =
        std::function<void(const std::shared_ptr<ShowtimeEventEditViewController>& editor, EKEventEditViewAction action)>;

    ShowtimeEventEditViewController();
    ~ShowtimeEventEditViewController() override;

    using DefaultCalendarBlock = std::function<std::shared_ptr<EKCalendar>(EKEventEditViewController* editor)>;

    const DidCompleteWithActionBlock& didCompleteWithActionBlock() const { return didCompleteWithActionBlock_; }
    // The outcome is passed on only while a block is set.
    void setDidCompleteWithActionBlock(DidCompleteWithActionBlock block) { didCompleteWithActionBlock_ = std::move(block); }

    // Which calendar a new event goes into; the editor is asked only while a block is set, so
    // without one new events go to the store's default calendar.
    const DefaultCalendarBlock& eventEditViewControllerDefaultCalendarsForNewEventsBlock() const {
        return defaultCalendarBlock_;
    }
    void setEventEditViewControllerDefaultCalendarsForNewEventsBlock(DefaultCalendarBlock block) {
        defaultCalendarBlock_ = std::move(block);
    }

    // The popover showing the editor on a tablet, held strongly until the editor completes.
    const std::shared_ptr<UIPopoverController>& popover() const { return popover_; }
    void setPopover(std::shared_ptr<UIPopoverController> popover) { popover_ = std::move(popover); }

    UIInterfaceOrientationMask supportedInterfaceOrientations() const override;

    void eventEditViewController_didCompleteWithAction(EKEventEditViewController* controller,
                                                       EKEventEditViewAction action) override;
    bool respondsToDefaultCalendarForNewEvents() const override { return static_cast<bool>(defaultCalendarBlock_); }
    // The block's answer; nullptr without a block.
    std::shared_ptr<EKCalendar> eventEditViewControllerDefaultCalendarForNewEvents(EKEventEditViewController* editor) override;

private:
    DidCompleteWithActionBlock didCompleteWithActionBlock_;
    DefaultCalendarBlock defaultCalendarBlock_;
    std::shared_ptr<UIPopoverController> popover_;
};
using ShowtimeEventEditViewControllerRef = std::shared_ptr<ShowtimeEventEditViewController>;

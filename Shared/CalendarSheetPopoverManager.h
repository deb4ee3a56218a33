#pragma once

#include <memory>

#include "Showtime.h"
#include "UIKit/UIPopoverController.h"

// The owner of an add-to-calendar popover (a screen listing showtimes): told which showtime the
// popover shows the event editor for, and the popover itself, while it is up; told nothing (nullptr)
// for both once the editor completes.
class CalendarSheetPopoverManager {
public:
    virtual ~CalendarSheetPopoverManager() = default;
    virtual void setShowtimeInCalendarSheet(std::shared_ptr<Showtime> showtime) = 0;
    virtual void setCalendarSheetPopover(std::shared_ptr<UIPopoverController> popover) = 0;
};

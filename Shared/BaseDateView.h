#pragma once

#include <memory>
#include <vector>

#include "Foundation/NSDate.h"
#include "MovieShowing.h"
#include "UIKit/UIView.h"

// A view that shows something about the days a list has showtimes on: it keeps the available days
// and redraws (update) when they change and whenever the chosen day changes
// ("DateChangedNotification"). The date picker and the no-showtimes message build on it.
class BaseDateView : public UIView {
public:
    BaseDateView() : BaseDateView(CGRectZero) {}
    explicit BaseDateView(CGRect frame);
    ~BaseDateView() override;

    // The available days (any time of the day counts for its day).
    const std::vector<NSDate>& dates() const { return dates_; }
    void setDates(std::vector<NSDate> dates);
    // The days of every showing (none for an empty list).
    void setMovieShowings(const std::vector<std::shared_ptr<MovieShowing>>& showings);
    // Whether a day is among the available ones: a date falls on the same local calendar day.
    bool isDateAvailable(NSDate day) const;

    // Redraws; nothing in the base class.
    virtual void update() {}

private:
    std::vector<NSDate> dates_;
};

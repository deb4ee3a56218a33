#include "BaseDateView.h"

#include "Foundation/NSCalendar.h"
#include "Foundation/NSNotificationCenter.h"
#include "LocationDateManager.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(BaseDateView, UIView);

BaseDateView::BaseDateView(CGRect frame) : UIView(frame) {
    // The observer is this view's address: the view removes itself before it goes, so the callback
    // never runs on a destroyed view.
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        this, [this](const NSNotification&) { update(); }, kDateChangedNotification, nullptr);
}

BaseDateView::~BaseDateView() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

void BaseDateView::setDates(std::vector<NSDate> dates) {
    dates_ = std::move(dates);
    update();
}

void BaseDateView::setMovieShowings(const std::vector<std::shared_ptr<MovieShowing>>& showings) {
    std::vector<NSDate> dates;
    for (const auto& showing : showings)
        if (showing) dates.insert(dates.end(), showing->dates().begin(), showing->dates().end());
    setDates(std::move(dates));
}

bool BaseDateView::isDateAvailable(NSDate day) const {
    // A feed's date need not be the exact midnight the picker builds (and a day whose midnight a
    // clock change skips has none), so days are compared, not instants.
    const auto calendar = NSCalendar::currentCalendar();
    for (const NSDate& date : dates_)
        if (calendar->isDate_inSameDayAsDate(date, day)) return true;
    return false;
}

#include "MovieShowtimesCoordinator.h"

#include <algorithm>
#include <cmath>

#include "BasicDetails.h"
#include "Foundation/NSCalendar.h"
#include "LocationDateManager.h"
#include "MovieSummary.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(MovieShowtimesCoordinator, NSObject);

namespace {

// The date with its seconds (and anything finer) dropped, in the current calendar.
NSDate dateWithoutSeconds(NSDate date) {
    const auto calendar = NSCalendar::currentCalendar();
    NSDateComponents components = calendar->components_fromDate(
        NSCalendarUnitYear | NSCalendarUnitMonth | NSCalendarUnitDay | NSCalendarUnitHour | NSCalendarUnitMinute, date);
    components.setSecond(0);
    return calendar->dateFromComponents(components).value_or(date);
}

}  // namespace

MovieShowtimesCoordinator::MovieShowtimesCoordinator(Theaters theaters, float viewWidth) : theaters_(std::move(theaters)) {
    Showtimes showtimes;
    for (const auto& theater : theaters_) {
        if (!theater || !theater->nowShowing()) continue;
        for (const auto& showing : theater->nowShowing()->showings()) {
            allMovieShowings_.push_back(showing);
            maxMovieDurationAsSec_ = std::max(maxMovieDurationAsSec_, movieDurationAsSeconds(*showing));
            showtimes.insert(showtimes.end(), showing->times().begin(), showing->times().end());
        }
    }
    Showtime::sortShowtimes(showtimes);
    sortedShowtimes_ = std::move(showtimes);

    // Showtimes without a start sort last, so the first and the last timed ones bound the scale.
    const auto timed = [](const std::shared_ptr<Showtime>& s) { return s->time().has_value(); };
    const auto first = std::find_if(sortedShowtimes_.begin(), sortedShowtimes_.end(), timed);
    const auto last = std::find_if(sortedShowtimes_.rbegin(), sortedShowtimes_.rend(), timed);
    if (first != sortedShowtimes_.end()) {
        startHourAsDate_ = dateWithoutSeconds(*(*first)->time());
        endHourAsDate_ = dateWithoutSeconds(*(*last)->time());
        totalHours_ = static_cast<float>(endHourAsDate_->timeIntervalSinceDate(*startHourAsDate_) / 60 / 60);
    }
    setViewWidth(viewWidth);
}

void MovieShowtimesCoordinator::setViewWidth(float width) {
    if (width == viewWidth_) return;
    viewWidth_ = width;
    // The hours are turned into seconds in single precision, as they are stored.
    const float spanSeconds = totalHours_ * 60.0f * 60.0f;
    const double divisor = maxMovieDurationAsSec_ + static_cast<double>(spanSeconds);
    pixelsPerSec_ = divisor > 0 ? static_cast<float>(width / divisor) : 0;

    currentTimeWidth_ = 0;
    if (startHourAsDate_ && LocationDateManager::sharedInstance()->isDateToday()) {
        const double elapsed = NSDate::date().timeIntervalSinceDate(*startHourAsDate_);
        // Late in the evening the elapsed time can pass the end of the scale; the fill stops at the
        // end of the timeline instead of running out of its bar.
        if (elapsed > 0) currentTimeWidth_ = std::min(static_cast<float>(std::round(elapsed * pixelsPerSec_)), std::max(width, 0.0f));
    }
}

double MovieShowtimesCoordinator::movieDurationAsSeconds(const MovieShowing& showing) {
    const auto& summary = showing.summary();
    const int32_t minutes = summary && summary->details() ? summary->details()->runtimeMinutes() : 0;
    // A feed without a running time (or with a nonsensical one) gets the usual length of a film.
    return minutes > 0 ? minutes * 60.0 : kDefaultMovieDurationSeconds;
}

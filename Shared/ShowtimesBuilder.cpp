/*
 * Turns the feed's list of times into showtimes for one showing on one day. Each clock time is
 * joined to the day's date text, parsed, moved on a day if it lies in the hour after midnight, and
 * stored with its bargain flag; sorting comes last. Input that is not an array gives an empty
 * list.
 */
#include "ShowtimesBuilder.h"

#include "Foundation/NSCalendar.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSString.h"

namespace {

bool bargainFlag(const Value& value) {
    // The text "1" is a bargain and "0" is not; a missing value or one of another type counts as
    // no bargain.
    if (value.isNumber()) return value.boolValue();
    if (const auto text = value.asString()) return NSString::integerValue(*text) >= 1;
    return false;
}

// Whether the time is in the hour after midnight ("12:05 AM"), which the feed lists under the evening
// before. Only the hour in front of the first "AM" counts.
bool isTwelveAM(std::string_view time) {
    const size_t am = time.find("AM");
    if (am == std::string::npos) return false;
    // "12:05 AM" is cut to "12:05 A" and then at the colon to "12", so it counts; "11:30 AM" gives
    // 11 and does not.
    const std::string beforeAM(time.substr(0, am + 1));
    const std::string hour = beforeAM.substr(0, beforeAM.find(':'));
    return NSString::integerValue(hour) == 12;
}

}  // namespace

std::vector<std::shared_ptr<Showtime>> ShowtimesBuilder::build_forMovieShowing_forDate(
    const Value& times, const std::shared_ptr<MovieShowing>& showing, NSDate day) {
    std::vector<std::shared_ptr<Showtime>> showtimes;
    const auto* list = times.asArray();
    if (!list) return showtimes;
    NSDateFormatter& formatter = dateFormatter();
    formatter.setDateFormat("yyyy-MM-dd");
    const std::string dayText = formatter.stringFromDate(day);
    formatter.setDateFormat("yyyy-MM-dd hh:mm a");
    for (const Value& entry : *list) {
        auto showtime = std::make_shared<Showtime>();
        showtime->setShowing(showing);
        showtime->setIsBargain(bargainFlag(entry["is_bargain"]));
        std::optional<NSDate> start;
        if (const auto time = textFor(entry, "time")) {
            start = formatter.dateFromString(dayText + " " + std::string(*time));
            if (start && isTwelveAM(*time)) {
                // For the 10th, "12:05 AM" parses as five past midnight on the 10th and becomes
                // the same time on the 11th. Adding a calendar day instead of 24 hours keeps the
                // clock time across a daylight saving change.
                start = NSCalendar::currentCalendar()->dateByAddingUnit_value_toDate_options(NSCalendarUnitDay, 1, *start);
            }
        }
        if (!start) NSLog("Null Time!");
        showtime->setTime(start);
        showtimes.push_back(std::move(showtime));
    }
    Showtime::sortShowtimes(showtimes);
    return showtimes;
}

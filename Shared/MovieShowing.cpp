/*
 * Models one movie's showing at a theater and derives ticket links, start times and equality from
 * it. Link building runs from fandangoUrlForDate(), which tries the application link first and
 * falls back to the web link; both format the show time and percent-encode the identifiers.
 * Equality and hashing look at the list of showtimes in order, so reordering it changes both.
 */
#include "MovieShowing.h"

#include "AppSettings.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSString.h"
#include "Foundation/NSTimeZone.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIApplication.h"

OBJC_REGISTER_CLASS(MovieShowing, DataObject);

namespace {

std::string encoded(std::string_view value) {
    return NSURLEncoding::percentEncode(value, NSURLEncoding::Allowed::Unreserved);
}

// The show time as the partner's links write it, in the device's time zone. The digits are always
// ASCII, whatever the user's locale.
std::string formattedShowTime(NSDate showTime, const char* pattern) {
    // A fresh formatter for each call keeps this locale and pattern from leaking into other
    // formatting.
    NSDateFormatter formatter;
    formatter.setLocale(NSLocale::systemLocale());
    formatter.setDateFormat(pattern);
    return formatter.stringFromDate(showTime);
}

// The zone's name with each "/" written "%2f" and every other character a query value cannot hold
// percent-encoded ("America/New_York" gives "America%2fNew_York").
std::string encodedTimeZoneName() {
    // Splitting at the slashes keeps them out of encoded(), so the join can write them in the
    // lower-case form. Without a zone the result is empty.
    const auto zone = NSTimeZone::defaultTimeZone();
    std::vector<std::string> parts;
    for (const std::string& part : NSString::componentsSeparatedByString(zone ? zone->name() : "", "/")) {
        parts.push_back(encoded(part));
    }
    return NSString::componentsJoinedByString(parts, "%2f");
}

}  // namespace

std::string MovieShowing::title() const { return summary_ ? summary_->title() : std::string(); }

bool MovieShowing::hasFandagoUrl() const { return !aaCode_.empty() && aaCode_ != "0"; }

std::string MovieShowing::fandangoAppLinkForDate(NSDate showTime) const {
    // A show on 5 March 2024 at 19:30 in New York gives "03-05-2024_19-30_America%2fNew_York". The
    // zone is already encoded, so this text must not pass through encoded() again, which would
    // escape its percent signs.
    const std::string showTimeText = formattedShowTime(showTime, "MM-dd-yyyy_HH-mm") + "_" + encodedTimeZoneName();
    return NSString::stringWithFormat("%@://?op=buytix&tms_tid=%@&mid=%@&showtime=%@&a=%@", kTicketingAppScheme,
                                      encoded(aaCode_), encoded(fandangoId_.value_or("0")), showTimeText,
                                      kTicketingAffiliateCode);
}

// Day and month carry no leading zero here, unlike in the application link: 5 March 2024 at 19:30
// becomes "2024-3-5+19:30".
std::string MovieShowing::fandangoWebLinkForDate(NSDate showTime) const {
    // "+" stands for the space between day and time, as the redirect page reads its date.
    return NSString::stringWithFormat("%@?mid=%@&tid=%@&dte=0&date=%@&a=%@", AppSettings::ticketRedirectURL(),
                                      encoded(fandangoId_.value_or("0")), encoded(aaCode_),
                                      formattedShowTime(showTime, "yyyy-M-d+HH:mm"), kTicketingAffiliateCode);
}

std::shared_ptr<NSURL> MovieShowing::fandangoUrlForDate(NSDate showTime) const {
    if (!hasFandagoUrl()) return nullptr;
    auto appLink = NSURL::URLWithString(fandangoAppLinkForDate(showTime));
    // appLink is null if the text did not form a URL; the web link is then used as well.
    if (appLink && UIApplication::sharedApplication()->canOpenURL(appLink)) return appLink;
    return NSURL::URLWithString(fandangoWebLinkForDate(showTime));
}

std::vector<NSDate> MovieShowing::showtimes() const {
    std::vector<NSDate> starts;
    starts.reserve(times_.size());
    for (const auto& showtime : times_) {
        // Showtimes without a start are dropped, so the result can be shorter than times_ and its
        // indexes need not match.
        if (showtime->time()) starts.push_back(*showtime->time());
    }
    return starts;
}

std::vector<std::shared_ptr<Showtime>> MovieShowing::uniqueTimes() const {
    std::vector<std::shared_ptr<Showtime>> unique;
    for (const auto& showtime : times_) {
        bool seen = false;
        // Two showtimes that both lack a start compare equal, so at most one of them is kept. The
        // scan is quadratic in the number of showtimes.
        for (const auto& kept : unique) seen = seen || kept->time() == showtime->time();
        if (!seen) unique.push_back(showtime);
    }
    return unique;
}

std::shared_ptr<MovieShowing> MovieShowing::copy() const {
    auto copy = std::make_shared<MovieShowing>();
    copy->setUid(uid());
    copy->summary_ = summary_;
    // Copies the pointers, not the objects: both showings share the same Showtime instances, and a
    // change to one is seen through both.
    copy->times_ = times_;
    copy->aaCode_ = aaCode_;
    copy->mticketsId_ = mticketsId_;
    copy->flavor_ = flavor_;
    copy->specialNotes_ = specialNotes_;
    return copy;
}

bool MovieShowing::isEqual(const Value& other) const {
    if (other.isString()) return uidEquals(other);
    auto showing = other.asObject<MovieShowing>();
    // Identity settles the matter before any comparison. A value that is not a showing gives a
    // null pointer, which cannot equal this and is rejected on the next line.
    if (showing.get() == this) return true;
    if (!showing || !uidEquals(other)) return false;
    if (showing->times_.size() != times_.size()) return false;
    for (size_t i = 0; i < times_.size(); ++i) {
        // Compared position by position, so the same starts in another order are unequal.
        if (times_[i]->time() != showing->times_[i]->time()) return false;
    }
    return true;
}

size_t MovieShowing::hash() const {
    size_t h = times_.size();
    // Multiplying by 31 at each step makes the order count. An empty list hashes to 0.
    for (const auto& showtime : times_) h = h * 31 + showtime->hash();
    return h;
}

std::string MovieShowing::description() const {
    return "Movie Showing." + NSString::stringWithFormat(" UID %@. Flavor %@.", uid(),
                                                         tmsId_.empty() ? std::optional<std::string>() : tmsId_.back());
}

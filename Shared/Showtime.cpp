/*
 * Classes a showing as past, bargain or regular and picks its background, muted and text colours
 * by that kind. The kind is worked out from the current time on each call, so the colours can
 * change as time passes without any change to the object. Order, equality and hash go by the start
 * alone.
 */
#include "Showtime.h"

#include <algorithm>
#include <functional>

#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"

// The accessibility layer reads the start and the bargain flag by name.
OBJC_REGISTER_CLASS(Showtime, NSObject)
    .property("time", [](const Showtime& showtime) { return showtime.time() ? Value(*showtime.time()) : Value(); })
    .property("isBargain", &Showtime::isBargain);

// A showing without a start is never past, and one starting at this very moment is not past yet.
bool Showtime::isPastShow() const { return time_ && NSDate::date() > *time_; }

ShowtimeKind Showtime::kind() const {
    // Tested first, so a bargain showing that has begun counts as past.
    if (isPastShow()) return ShowtimeKind::Past;
    return isBargain_ ? ShowtimeKind::Bargain : ShowtimeKind::Regular;
}

UIColorRef Showtime::backgroundColorForShowtime() const {
    switch (kind()) {
    case ShowtimeKind::Past: return UIColor_PJTheme::pastShowtimeColor();
    case ShowtimeKind::Bargain: return UIColor_PJTheme::bargianShowtimeColor();
    case ShowtimeKind::Regular: break;
    }
    return UIColor_PJTheme::regularShowtimeColor();
}

UIColorRef Showtime::mutedColorForShowtime() const {
    switch (kind()) {
    case ShowtimeKind::Past: return UIColor_PJTheme::pastShowtimeMutedColor();
    case ShowtimeKind::Bargain: return UIColor_PJTheme::bargianShowtimeMutedColor();
    case ShowtimeKind::Regular: break;
    }
    return UIColor_PJTheme::regularShowtimeMutedColor();
}

UIColorRef Showtime::textColorForShowtime() const {
    switch (kind()) {
    case ShowtimeKind::Past: return UIColor_PJTheme::pastShowtimeTextColor();
    case ShowtimeKind::Bargain: return UIColor_PJTheme::bargianShowtimeTextColor();
    case ShowtimeKind::Regular: break;
    }
    return UIColor_PJTheme::regularShowtimeTextColor();
}

void Showtime::sortShowtimes(std::vector<std::shared_ptr<Showtime>>& showtimes) {
    std::stable_sort(showtimes.begin(), showtimes.end(),
                     [](const std::shared_ptr<Showtime>& a, const std::shared_ptr<Showtime>& b) {
                         // Showings without a start go last. Two of them compare false both ways,
                         // which the sort needs, and keep their order: none, 20:00, 18:00 becomes
                         // 18:00, 20:00, none.
                         if (!a->time_ || !b->time_) return a->time_.has_value() && !b->time_;
                         return *a->time_ < *b->time_;
                     });
}

std::shared_ptr<Showtime> Showtime::copy() const {
    auto copy = std::make_shared<Showtime>();
    copy->isBargain_ = isBargain_;
    copy->time_ = time_;
    copy->showing_ = showing_;
    return copy;
}

bool Showtime::isEqual(const Value& other) const {
    auto showtime = other.asObject<Showtime>();
    // Two showings without a start are equal, and so are a bargain and a regular one at the same
    // time.
    return showtime && showtime->time_ == time_;
}

size_t Showtime::hash() const {
    // Uses the one field isEqual compares, so equal showings hash alike; those without a start
    // share 0.
    return time_ ? std::hash<double>()(time_->timeIntervalSinceReferenceDate()) : 0;
}

std::string Showtime::description() const {
    if (!time_) return "Showtime without a start.";
    return NSString::stringWithFormat("Showtime at %f%@.", time_->timeIntervalSince1970(),
                                      isBargain_ ? " (bargain)" : "");
}

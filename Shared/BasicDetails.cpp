#include "BasicDetails.h"

#include "Foundation/NSDateFormatter.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(BasicDetails, NSObject);
OBJC_REGISTER_CLASS(FullDetails, BasicDetails);

namespace {

// A new formatter per call: these texts are read rarely, and the device's locale may have changed.
std::optional<std::string> formatted(const std::optional<NSDate>& date, const char* pattern) {
    if (!date) return std::nullopt;
    NSDateFormatter formatter;
    formatter.setTimeStyle(NSDateFormatterNoStyle);
    formatter.setDateFormat(pattern);
    return formatter.stringFromDate(*date);
}

}  // namespace

void BasicDetails::setReleaseDate(std::optional<NSDate> date) {
    releaseDate_ = date;
    releaseDateStringShort_ = formatted(date, "MMM dd, yyyy");
}

bool BasicDetails::isComingSoon() const { return !releaseDate_ || releaseDate_->timeIntervalSince1970() == 0; }

std::optional<std::string> BasicDetails::genreString() const {
    if (!genres_ || genres_->empty()) return std::nullopt;
    return genres_->front();
}

std::string BasicDetails::releaseDateString() const {
    if (isComingSoon()) return "Coming Soon";
    return formatted(releaseDate_, "MMM dd, yyyy").value_or("");
}

std::optional<std::string> BasicDetails::releaseDateYear() const { return formatted(releaseDate_, "yyyy"); }

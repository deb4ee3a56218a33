/*
 * Gives the review classes their archive decoders and the few accessors that compute something:
 * URLs made from stored text and a date formatted for display.
 */
#include "RottenTomatoes.h"

#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(RottenTomatoes, DataObject);
OBJC_REGISTER_CLASS(RottenTomatoReview, DataObject);

namespace {
// The constant exists so that its initializer runs at load time, registering both decoders under
// the class names found in archives.
const bool rottenTomatoesDecoderRegistered = [] {
    NSKeyedUnarchiver::setClass_forClassName(&DataObject::decode<RottenTomatoes>, "RottenTomatoes");
    NSKeyedUnarchiver::setClass_forClassName(&DataObject::decode<RottenTomatoReview>, "RottenTomatoReview");
    return true;
}();
}  // namespace

std::shared_ptr<NSURL> RottenTomatoes::rtUrl() const {
    // The URL is made anew on each call; nullptr when no text was stored.
    return rtUrlString_ ? NSURL::URLWithString(*rtUrlString_) : nullptr;
}

std::shared_ptr<NSURL> RottenTomatoReview::criticUrl() const {
    // An empty text counts as no page, so the summary's page is used instead; nullptr once the
    // summary is gone.
    if (criticUrlString_ && !criticUrlString_->empty()) return NSURL::URLWithString(*criticUrlString_);
    auto summary = tomatoes();
    return summary ? summary->rtUrl() : nullptr;
}

std::optional<std::string> RottenTomatoReview::criticFormattedDate() const {
    if (!criticDate_) return std::nullopt;
    NSDateFormatter formatter;
    // In an English locale this gives, for example, "March 5, 2012".
    formatter.setDateFormat("MMMM d, y");
    return formatter.stringFromDate(*criticDate_);
}

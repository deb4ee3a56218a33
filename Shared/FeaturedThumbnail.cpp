/*
 * Archives a slide's data and restores it, and chooses how long the slide is held. The decoder is
 * registered under the class name during static initialization, and encoding and decoding must
 * agree on keys and types.
 */
#include "FeaturedThumbnail.h"

#include "Foundation/NSKeyedUnarchiver.h"
#include "ObjC/ObjCClass.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(FeaturedThumbnail, DataObject);

namespace {
const bool featuredThumbnailDecoderRegistered = [] {
    // The constant exists only so that this registration runs at load time, without an explicit
    // call.
    NSKeyedUnarchiver::setClass_forClassName(&FeaturedThumbnail::decode, "FeaturedThumbnail");
    return true;
}();
}  // namespace

double FeaturedThumbnail::holdDuration() const { return isTV() ? 10.0 : holdDuration_; }

void FeaturedThumbnail::encodeWithCoder(NSCoder& coder) const {
    DataObject::encodeWithCoder(coder);
    coder.encodeInt32_forKey(order_, "order");
    coder.encodeInt32_forKey(imageWidth_, "imageWidth");
    coder.encodeInt32_forKey(imageHeight_, "imageHeight");
    coder.encodeInt32_forKey(offset_, "offset");
    // Writes the stored value, not holdDuration(), so the fixed ten seconds of a TV never get into
    // an archive.
    coder.encodeDouble_forKey(holdDuration_, "holdDuration");
    coder.encodeDouble_forKey(transitionDuration_, "transitionDuration");
    coder.encodeObject_forKey(Value(movieTitle_), "movieTitle");
}

std::shared_ptr<NSObject> FeaturedThumbnail::decode(NSCoder& coder) {
    // The base class restores its own part first; the fields below are then filled in.
    auto thumbnail = std::static_pointer_cast<FeaturedThumbnail>(DataObject::decode<FeaturedThumbnail>(coder));
    thumbnail->order_ = coder.decodeInt32ForKey("order");
    thumbnail->imageWidth_ = coder.decodeInt32ForKey("imageWidth");
    thumbnail->imageHeight_ = coder.decodeInt32ForKey("imageHeight");
    thumbnail->offset_ = coder.decodeInt32ForKey("offset");
    thumbnail->holdDuration_ = coder.decodeDoubleForKey("holdDuration");
    thumbnail->transitionDuration_ = coder.decodeDoubleForKey("transitionDuration");
    const Value title = coder.decodeObjectForKey("movieTitle");
    // A missing or non-string title leaves the movie title empty.
    if (const auto text = title.asString()) thumbnail->movieTitle_ = *text;
    return thumbnail;
}

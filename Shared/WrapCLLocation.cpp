/*
 * Compares and hashes wrapped locations by place, so that two separate objects for one spot count
 * as the same key.
 */
#include "WrapCLLocation.h"

#include <cmath>
#include <cstdint>

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(WrapCLLocation, NSObject);

std::shared_ptr<WrapCLLocation> WrapCLLocation::wrap(std::shared_ptr<CLLocation> location) {
    return std::make_shared<WrapCLLocation>(std::move(location));
}

bool WrapCLLocation::isEqualToWrapper(const WrapCLLocation& other) const {
    // With a location missing on either side, the wrappers are equal just when both are missing.
    if (!location_ || !other.location_) return location_ == other.location_;
    return location_->distanceFromLocation(*other.location_) == 0;
}

bool WrapCLLocation::isEqual(const Value& other) const {
    const auto wrapper = other.asObject<WrapCLLocation>();
    return wrapper && isEqualToWrapper(*wrapper);
}

size_t WrapCLLocation::hash() const {
    if (!location_) return 0;
    const double sum = location_->coordinate().latitude + location_->coordinate().longitude;
    // Out-of-range sums cannot occur for valid coordinates; NaN and negatives give 0.
    if (!(sum > 0)) return 0;
    // Latitude 48.9 and longitude 2.4 add up to 51.3 and hash to 51.
    return static_cast<uint32_t>(std::trunc(sum));
}

#include "TheaterAddress.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(TheaterAddress, NSObject);

namespace {

std::string localized(const char* key) { return NSBundle::mainBundle()->localizedStringForKey_value_table(key); }

}  // namespace

const std::string& TheaterAddress::cityAndState() const {
    if (!cityAndState_) {
        std::string line = city_.value_or("");
        if (state_) line += NSString::stringWithFormat(localized("TheaterAddressAppendStateFormat"), *state_);
        if (zipcode_) line += NSString::stringWithFormat(localized("TheaterAddressAppendZipcodeFormat"), *zipcode_);
        cityAndState_ = std::move(line);
    }
    return *cityAndState_;
}

std::string TheaterAddress::getStreetAddress() const {
    const std::string& cityLine = cityAndState();
    if (!streetAddress_.empty() && !cityLine.empty()) {
        return NSString::stringWithFormat(localized("TheaterAddressCityStateFormat"), streetAddress_, cityLine);
    }
    return streetAddress_.empty() ? cityLine : streetAddress_;
}

std::string TheaterAddress::getFullAddress() const {
    return NSString::stringWithFormat(localized("TheaterAddressFullAddressFormat"), streetAddress_, cityAndState());
}

std::shared_ptr<CLLocation> TheaterAddress::getLocation() const {
    return CLLocation::initWithLatitude_longitude(latitude_, longitude_);
}

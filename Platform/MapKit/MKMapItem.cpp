/*
 * Describes places for the map services and turns them into URLs for the map site. An item holds a
 * placemark or stands for the current location, and that flag decides how its name, position and
 * URL text are found. Opening maps builds the URL first and then hands it to the application; the
 * helpers above the class choose between address and coordinate and encode the text.
 */
#include "MapKit/MKMapItem.h"

#include "AddressBook/ABPerson.h"
#include "CoreLocation/CLLocationSettings.h"
#include "Foundation/NSString.h"
#include "MapKit/MKTypes.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIApplication.h"

OBJC_REGISTER_CLASS(MKMapItem, NSObject);

namespace {

// Latitude comes first, with six decimals, roughly a tenth of a metre: 37.563 and -122.3255 become
// "37.563000,-122.325500".
std::string coordinateText(CLLocationCoordinate2D c) {
    return NSString::stringWithFormat("%.6f,%.6f", c.latitude, c.longitude);
}

// "1 Main St, Springfield, IL 62701, United States" from the parts that are present.
std::string addressText(const CLPlacemark& placemark) {
    std::vector<std::string> parts;
    if (!placemark.thoroughfare().empty()) parts.push_back(placemark.thoroughfare());
    if (!placemark.locality().empty()) parts.push_back(placemark.locality());
    // State and postal code form one part, since a space and not a comma stands between them.
    // Either may be missing: the other then stands alone without a stray space.
    std::string stateAndZIP = placemark.administrativeArea();
    if (!placemark.postalCode().empty())
        stateAndZIP += (stateAndZIP.empty() ? "" : " ") + placemark.postalCode();
    if (!stateAndZIP.empty()) parts.push_back(stateAndZIP);
    if (!placemark.country().empty()) parts.push_back(placemark.country());
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

// How the map site is to find the item; nothing when it cannot be said.
// The current location is always left to the map site, which knows where the user is: the device's
// coordinates never go into a URL.
std::optional<std::string> placeText(const MKMapItem& item) {
    if (item.isCurrentLocation()) return std::nullopt;
    // Without a street the address would name no more than a town, so such a placemark falls
    // through to its coordinate.
    if (item.placemark() && !item.placemark()->thoroughfare().empty()) return addressText(*item.placemark());
    if (auto coordinate = item.currentCoordinate()) return coordinateText(*coordinate);
    return std::nullopt;
}

// Commas, spaces and ampersands are encoded as well, so an address cannot end its parameter early:
// "1 Main St, Springfield" becomes "1%20Main%20St%2C%20Springfield".
std::string queryValue(std::string_view text) {
    return NSURLEncoding::percentEncode(text, NSURLEncoding::Allowed::Unreserved);
}

}  // namespace

MKMapItem::MKMapItem(std::shared_ptr<MKPlacemark> placemark) : placemark_(std::move(placemark)) {}

std::shared_ptr<MKMapItem> MKMapItem::initWithPlacemark(std::shared_ptr<MKPlacemark> placemark) {
    return std::make_shared<MKMapItem>(std::move(placemark));
}

std::shared_ptr<MKMapItem> MKMapItem::mapItemForCurrentLocation() {
    auto item = std::make_shared<MKMapItem>(nullptr);
    item->isCurrentLocation_ = true;
    return item;
}

std::string MKMapItem::name() const {
    // A name that was set wins even when it is empty, because the test is whether one is present.
    if (name_) return *name_;
    if (isCurrentLocation_) return "Current Location";
    return placemark_ ? placemark_->name() : std::string();
}

void MKMapItem::setName(std::string name) { name_ = std::move(name); }

std::optional<CLLocationCoordinate2D> MKMapItem::currentCoordinate() const {
    // Asked anew at each call, so the answer follows the device and can be absent at one time and
    // present at another.
    if (isCurrentLocation_) return CLLocationSettings::availablePosition();
    if (placemark_ && placemark_->location()) return placemark_->location()->coordinate();
    return std::nullopt;
}

std::shared_ptr<NSURL> MKMapItem::mapsURLForItems_launchOptions(const std::vector<std::shared_ptr<MKMapItem>>& items,
                                                                const Value& launchOptions) {
    // Null items are dropped before counting, so front() and back() can be dereferenced below, and
    // a list of a null and one place is treated as that single place.
    std::vector<std::shared_ptr<MKMapItem>> present;
    for (const auto& item : items)
        if (item) present.push_back(item);
    if (present.empty()) return nullptr;
    if (present.size() == 1) {
        const auto place = placeText(*present.front());
        std::string url = "https://www.google.com/maps/search/?api=1";
        if (place) url += "&query=" + queryValue(*place);
        return NSURL::URLWithString(url);
    }
    std::string url = "https://www.google.com/maps/dir/?api=1";
    // Items between the first and the last do not enter the URL. An end that placeText cannot
    // describe is left out, and the URL is still built.
    if (const auto origin = placeText(*present.front())) url += "&origin=" + queryValue(*origin);
    if (const auto destination = placeText(*present.back())) url += "&destination=" + queryValue(*destination);
    const Value& mode = launchOptions[MKLaunchOptionsDirectionsModeKey];
    // With another mode, or none, no travelmode is added.
    if (mode.isString() && *mode.asString() == MKLaunchOptionsDirectionsModeDriving) url += "&travelmode=driving";
    if (mode.isString() && *mode.asString() == MKLaunchOptionsDirectionsModeWalking) url += "&travelmode=walking";
    return NSURL::URLWithString(url);
}

bool MKMapItem::openMapsWithItems_launchOptions(const std::vector<std::shared_ptr<MKMapItem>>& items,
                                                const Value& launchOptions) {
    const auto url = mapsURLForItems_launchOptions(items, launchOptions);
    return url && UIApplication::sharedApplication()->openURL(url);
}

std::string MKMapItem::description() const { return "<MKMapItem " + name() + ">"; }

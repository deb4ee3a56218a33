/*
 * Builds a placemark from a location and its address fields, and derives a short text and a
 * circular region from them; a copy shares the location object.
 */
#include "CoreLocation/CLPlacemark.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(CLPlacemark, NSObject);

CLPlacemark::CLPlacemark(std::shared_ptr<CLLocation> location, Fields fields)
    : location_(std::move(location)), fields_(std::move(fields)) {}

std::shared_ptr<CLPlacemark> CLPlacemark::initWithPlacemark(const CLPlacemark& placemark) {
    return std::make_shared<CLPlacemark>(placemark.location_, placemark.fields_);
}

std::string CLPlacemark::description() const {
    std::string text = "<CLPlacemark " + fields_.name;
    // A town named after itself appears once: name and locality both "Cupertino" give
    // "<CLPlacemark Cupertino>".
    if (!fields_.locality.empty() && fields_.locality != fields_.name) text += ", " + fields_.locality;
    return text + ">";
}

std::shared_ptr<CLCircularRegion> CLPlacemark::region() const {
    if (!location_) return nullptr;
    return std::make_shared<CLCircularRegion>(location_->coordinate(), kTownRadiusMeters, fields_.name);
}

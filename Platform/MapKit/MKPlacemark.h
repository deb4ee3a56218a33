#pragma once

#include <memory>

#include "CoreLocation/CLPlacemark.h"
#include "Foundation/Value.h"

// A placemark made for the map services: a coordinate and, optionally, an address dictionary with the
// address-book keys (AddressBook/ABPerson.h), whose parts become the placemark's.
class MKPlacemark : public CLPlacemark {
public:
    using CLPlacemark::CLPlacemark;

    // The name is the street when there is one, else the city, else empty. An invalid coordinate
    // gives a placemark without a location.
    static std::shared_ptr<MKPlacemark> initWithCoordinate_addressDictionary(CLLocationCoordinate2D coordinate,
                                                                            const Value& addressDictionary);
    static std::shared_ptr<MKPlacemark> initWithPlacemark(const CLPlacemark& placemark);
};

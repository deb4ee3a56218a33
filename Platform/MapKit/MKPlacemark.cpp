/*
 * Builds placemarks from a coordinate with an address dictionary, or from an existing placemark's
 * location and fields; both ways end in the constructor inherited from CLPlacemark.
 */
#include "MapKit/MKPlacemark.h"

#include "AddressBook/ABPerson.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(MKPlacemark, CLPlacemark);

std::shared_ptr<MKPlacemark> MKPlacemark::initWithCoordinate_addressDictionary(CLLocationCoordinate2D coordinate,
                                                                             const Value& address) {
    // An entry that is not a string, such as a ZIP held as a number, gives empty text and is not
    // converted.
    auto text = [&](const char* key) { return address[key].isString() ? std::string(*address[key].asString()) : std::string(); };
    Fields fields;
    fields.thoroughfare = text(kABPersonAddressStreetKey);
    fields.locality = text(kABPersonAddressCityKey);
    fields.administrativeArea = text(kABPersonAddressStateKey);
    fields.postalCode = text(kABPersonAddressZIPKey);
    fields.country = text(kABPersonAddressCountryKey);
    fields.ISOcountryCode = text(kABPersonAddressCountryCodeKey);
    fields.name = !fields.thoroughfare.empty() ? fields.thoroughfare : fields.locality;
    // The dictionary is kept whole, so entries without a field of their own stay readable; any
    // other kind of value is replaced by a default Value.
    fields.addressDictionary = address.isDictionary() ? address : Value();
    auto location = CLLocationCoordinate2DIsValid(coordinate)
                        ? std::make_shared<CLLocation>(coordinate.latitude, coordinate.longitude)
                        : nullptr;
    return std::make_shared<MKPlacemark>(std::move(location), std::move(fields));
}

std::shared_ptr<MKPlacemark> MKPlacemark::initWithPlacemark(const CLPlacemark& placemark) {
    return std::make_shared<MKPlacemark>(placemark.location(), placemark.fields());
}

#pragma once

#include <memory>
#include <string>

#include "CoreLocation/CLCircularRegion.h"
#include "CoreLocation/CLLocation.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

// A named place: where it is and the parts of its address. Immutable once made (build one with
// Fields), so it can be read from any thread. An absent part is the empty string.
class CLPlacemark : public NSObject {
public:
    struct Fields {
        std::string name;                   // "Cupertino, CA 95014"
        std::string thoroughfare;           // street
        std::string subThoroughfare;        // house number
        std::string locality;               // city or town
        std::string subLocality;
        std::string administrativeArea;     // state, "CA"
        std::string subAdministrativeArea;  // county, "Santa Clara"
        std::string postalCode;
        std::string ISOcountryCode;         // "US"
        std::string country;                // "United States"
        // The address as a dictionary of address-book keys (street, city, state, ZIP, country), or null.
        Value addressDictionary;
    };

    CLPlacemark(std::shared_ptr<CLLocation> location, Fields fields);
    // initWithPlacemark: a copy of another placemark.
    static std::shared_ptr<CLPlacemark> initWithPlacemark(const CLPlacemark& placemark);

    // The place's position, or nullptr when it has none.
    const std::shared_ptr<CLLocation>& location() const { return location_; }

    const std::string& name() const { return fields_.name; }
    const std::string& thoroughfare() const { return fields_.thoroughfare; }
    const std::string& subThoroughfare() const { return fields_.subThoroughfare; }
    const std::string& locality() const { return fields_.locality; }
    const std::string& subLocality() const { return fields_.subLocality; }
    const std::string& administrativeArea() const { return fields_.administrativeArea; }
    const std::string& subAdministrativeArea() const { return fields_.subAdministrativeArea; }
    const std::string& postalCode() const { return fields_.postalCode; }
    const std::string& ISOcountryCode() const { return fields_.ISOcountryCode; }
    const std::string& country() const { return fields_.country; }
    const Value& addressDictionary() const { return fields_.addressDictionary; }
    const Fields& fields() const { return fields_; }

    // The gazetteer holds towns as points, not areas, so every place's area is a circle of
    // kTownRadiusMeters around its position; nullptr for a place without a position.
    static constexpr CLLocationDistance kTownRadiusMeters = 5000;
    std::shared_ptr<CLCircularRegion> region() const;

    // The name and locality only: a placemark's description never carries its coordinate, so
    // writing one to the console does not give away where the user is.
    std::string description() const override;

private:
    std::shared_ptr<CLLocation> location_;
    Fields fields_;
};

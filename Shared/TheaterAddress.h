#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CoreLocation/CLLocation.h"
#include "MapKit/MKRoute.h"
#include "Foundation/NSObject.h"

// Where a theater is: its postal address and its coordinates in degrees.
class TheaterAddress : public NSObject {
public:
    // Each part is "" when the feed did not give it.
    const std::string& zipcode() const { return zipcode_; }
    void setZipcode(std::string v) { zipcode_ = std::move(v); cityAndState_.reset(); }
    // "street" followed by a space and "street_ext"; "" when the feed had neither.
    const std::string& streetAddress() const { return streetAddress_; }
    void setStreetAddress(std::string v) { streetAddress_ = std::move(v); }
    const std::string& city() const { return city_; }
    void setCity(std::string v) { city_ = std::move(v); cityAndState_.reset(); }
    const std::string& state() const { return state_; }
    void setState(std::string v) { state_ = std::move(v); cityAndState_.reset(); }
    const std::string& country() const { return country_; }
    void setCountry(std::string v) { country_ = std::move(v); }
    double latitude() const { return latitude_; }
    void setLatitude(double v) { latitude_ = v; }
    double longitude() const { return longitude_; }
    void setLongitude(double v) { longitude_ = v; }

    // The city, then the state and the zipcode through their localized formats, each only when
    // present. Computed on first use and kept until a part changes or setCityAndState replaces it.
    const std::string& cityAndState() const;
    void setCityAndState(std::string v) { cityAndState_ = std::move(v); }

    // Street address and city line joined by "TheaterAddressCityStateFormat" when both are there,
    // else whichever is not empty.
    std::string getStreetAddress() const;
    // Street address and city line through "TheaterAddressFullAddressFormat".
    std::string getFullAddress() const;
    // A location at the latitude and longitude.
    std::shared_ptr<CLLocation> getLocation() const;
    // Asks LocationUtil for the driving route from the device to getLocation(); when the answer holds a
    // route, calls the block with this address and the first route (on the main thread, or at once for
    // a cached route). An error is logged and the block is not called.
    void lookupRoute(std::function<void(std::shared_ptr<TheaterAddress> address, std::shared_ptr<MKRoute> route)> block);

private:
    std::string zipcode_;
    std::string streetAddress_;
    std::string city_;
    std::string state_;
    std::string country_;
    mutable std::optional<std::string> cityAndState_;
    double latitude_ = 0;
    double longitude_ = 0;
};

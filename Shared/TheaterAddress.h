#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CoreLocation/CLLocation.h"
#include "Foundation/NSObject.h"

// Where a theater is: its postal address and its coordinates in degrees.
class TheaterAddress : public NSObject {
public:
    const std::optional<std::string>& zipcode() const { return zipcode_; }
    void setZipcode(std::optional<std::string> v) { zipcode_ = std::move(v); cityAndState_.reset(); }
    // "street" followed by a space and "street_ext"; "" when the feed had neither.
    const std::string& streetAddress() const { return streetAddress_; }
    void setStreetAddress(std::string v) { streetAddress_ = std::move(v); }
    const std::optional<std::string>& city() const { return city_; }
    void setCity(std::optional<std::string> v) { city_ = std::move(v); cityAndState_.reset(); }
    const std::optional<std::string>& state() const { return state_; }
    void setState(std::optional<std::string> v) { state_ = std::move(v); cityAndState_.reset(); }
    const std::optional<std::string>& country() const { return country_; }
    void setCountry(std::optional<std::string> v) { country_ = std::move(v); }
    double latitude() const { return latitude_; }
    void setLatitude(double v) { latitude_ = v; }
    double longitude() const { return longitude_; }
    void setLongitude(double v) { longitude_ = v; }

    // The city (or ""), then the state and the zipcode through their localized formats, each only when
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

private:
    std::optional<std::string> zipcode_;
    std::string streetAddress_;
    std::optional<std::string> city_;
    std::optional<std::string> state_;
    std::optional<std::string> country_;
    mutable std::optional<std::string> cityAndState_;
    double latitude_ = 0;
    double longitude_ = 0;
};

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreLocation/CLLocation.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"
#include "Foundation/Value.h"
#include "MapKit/MKPlacemark.h"

// A place the map services work with: a placemark, or the device's current location.
class MKMapItem : public NSObject {
public:
    explicit MKMapItem(std::shared_ptr<MKPlacemark> placemark);

    static std::shared_ptr<MKMapItem> initWithPlacemark(std::shared_ptr<MKPlacemark> placemark);
    // The device's location, resolved when it is used (see currentCoordinate).
    static std::shared_ptr<MKMapItem> mapItemForCurrentLocation();

    bool isCurrentLocation() const { return isCurrentLocation_; }
    // nullptr for the current location.
    const std::shared_ptr<MKPlacemark>& placemark() const { return placemark_; }
    // The placemark's name unless one was set; "Current Location" for the current location.
    std::string name() const;
    void setName(std::string name);

    // Where the item is now: the placemark's position, or, for the current location, the device's
    // position when location services are on and authorized (CLLocationSettings::availablePosition).
    std::optional<CLLocationCoordinate2D> currentCoordinate() const;

    // Opens the desktop's map site (through UIApplication::openURL, so tests record instead of
    // launching): with two or more items, directions from the first to the last, by car when the
    // options' MKLaunchOptionsDirectionsModeKey says driving (walking likewise); with one item, that
    // place. Answers whether the URL was handed over.
    static bool openMapsWithItems_launchOptions(const std::vector<std::shared_ptr<MKMapItem>>& items,
                                                const Value& launchOptions);
    // The URL openMapsWithItems_launchOptions hands over ("https://www.google.com/maps/dir/?api=1&..."),
    // nullptr without items. An item is given by its street address when it has one, else by its
    // coordinate; the current location is left out (the map site starts from where the user is), so
    // the device's coordinates never go into a URL. Every value is percent-encoded as a query value.
    static std::shared_ptr<NSURL> mapsURLForItems_launchOptions(const std::vector<std::shared_ptr<MKMapItem>>& items,
                                                               const Value& launchOptions);

    std::string description() const override;

private:
    std::shared_ptr<MKPlacemark> placemark_;
    bool isCurrentLocation_ = false;
    std::optional<std::string> name_;
};

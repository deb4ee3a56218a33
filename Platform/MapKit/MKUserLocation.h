#pragma once

#include <memory>
#include <string>

#include "CoreLocation/CLLocation.h"
#include "Foundation/NSObject.h"
#include "MapKit/MKAnnotation.h"

// The device's own place on a map, kept by the map while it shows the user's location. Its
// location is nullptr until the first position arrives.
class MKUserLocation : public NSObject, public MKAnnotation {
public:
    const std::shared_ptr<CLLocation>& location() const { return location_; }
    void setLocation(std::shared_ptr<CLLocation> location) { location_ = std::move(location); }
    bool isUpdating() const { return updating_; }
    void setUpdating(bool updating) { updating_ = updating; }

    CLLocationCoordinate2D coordinate() const override {
        return location_ ? location_->coordinate() : kCLLocationCoordinate2DInvalid;
    }
    // "Current Location", as the callout names it.
    std::string title() const override { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

private:
    std::shared_ptr<CLLocation> location_;
    bool updating_ = false;
    std::string title_ = "Current Location";
};

#pragma once

#include <string>

#include "CoreLocation/CLLocation.h"
#include "Foundation/NSObject.h"

// A circle on the earth: a centre and a radius in metres. Immutable.
class CLCircularRegion : public NSObject {
public:
    CLCircularRegion(CLLocationCoordinate2D center, CLLocationDistance radius, std::string identifier)
        : center_(center), radius_(radius), identifier_(std::move(identifier)) {}

    CLLocationCoordinate2D center() const { return center_; }
    CLLocationDistance radius() const { return radius_; }
    const std::string& identifier() const { return identifier_; }
    // Within the radius of the centre (great-circle distance), edge included.
    bool containsCoordinate(CLLocationCoordinate2D coordinate) const {
        return CLGreatCircleDistance(center_, coordinate) <= radius_;
    }

private:
    CLLocationCoordinate2D center_;
    CLLocationDistance radius_;
    std::string identifier_;
};

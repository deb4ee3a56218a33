#pragma once

#include <string>

#include "CoreLocation/CLLocation.h"

// Something placed on a map: where it is, and the title and subtitle its callout shows. An object
// class adopts it alongside NSObject; the map holds annotations by shared_ptr.
class MKAnnotation {
public:
    virtual ~MKAnnotation() = default;
    virtual CLLocationCoordinate2D coordinate() const = 0;
    virtual std::string title() const { return {}; }
    virtual std::string subtitle() const { return {}; }
};

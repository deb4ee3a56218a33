#pragma once

#include <memory>
#include <vector>

#include "Foundation/NSObject.h"
#include "MapKit/MKGeometry.h"
#include "MapKit/MKMapItem.h"

// The places a map search found, best first.
class MKLocalSearchResponse : public NSObject {
public:
    MKLocalSearchResponse(std::vector<std::shared_ptr<MKMapItem>> mapItems, MKCoordinateRegion boundingRegion)
        : mapItems_(std::move(mapItems)), boundingRegion_(boundingRegion) {}

    const std::vector<std::shared_ptr<MKMapItem>>& mapItems() const { return mapItems_; }
    // The smallest region holding every item.
    const MKCoordinateRegion& boundingRegion() const { return boundingRegion_; }

private:
    std::vector<std::shared_ptr<MKMapItem>> mapItems_;
    MKCoordinateRegion boundingRegion_;
};

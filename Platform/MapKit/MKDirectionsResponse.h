#pragma once

#include <memory>
#include <vector>

#include "Foundation/NSObject.h"
#include "MapKit/MKMapItem.h"
#include "MapKit/MKRoute.h"

// The routes found for a directions request, best first.
class MKDirectionsResponse : public NSObject {
public:
    MKDirectionsResponse(std::shared_ptr<MKMapItem> source, std::shared_ptr<MKMapItem> destination,
                         std::vector<std::shared_ptr<MKRoute>> routes)
        : source_(std::move(source)), destination_(std::move(destination)), routes_(std::move(routes)) {}

    const std::shared_ptr<MKMapItem>& source() const { return source_; }
    const std::shared_ptr<MKMapItem>& destination() const { return destination_; }
    const std::vector<std::shared_ptr<MKRoute>>& routes() const { return routes_; }

    // The routes' lengths and times only: never where the journey starts.
    std::string description() const override;

private:
    std::shared_ptr<MKMapItem> source_;
    std::shared_ptr<MKMapItem> destination_;
    std::vector<std::shared_ptr<MKRoute>> routes_;
};

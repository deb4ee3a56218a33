/*
 * Carries the name, length, travel time and transport type of one route, set together in the
 * constructor and only read through the accessors afterwards.
 */
#pragma once

#include <string>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"
#include "MapKit/MKTypes.h"

// One way from a source to a destination: how far and how long.
class MKRoute : public NSObject {
public:
    // Numbers are stored as given, in metres and seconds: 1500 and 120 mean 1.5 km in two minutes.
    MKRoute(std::string name, double distance, NSTimeInterval expectedTravelTime, MKDirectionsTransportType type)
        : name_(std::move(name)), distance_(distance), expectedTravelTime_(expectedTravelTime), transportType_(type) {}

    // The reference is valid only while the route lives.
    const std::string& name() const { return name_; }
    // Metres.
    double distance() const { return distance_; }
    // Seconds.
    NSTimeInterval expectedTravelTime() const { return expectedTravelTime_; }
    MKDirectionsTransportType transportType() const { return transportType_; }

    std::string description() const override;

private:
    std::string name_;
    double distance_;
    NSTimeInterval expectedTravelTime_;
    MKDirectionsTransportType transportType_;
};

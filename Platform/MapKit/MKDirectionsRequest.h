/*
 * Carries the inputs of a directions calculation as plain mutable properties, with no checks or
 * locking of its own, so a missing end is noticed only when MKDirections::estimate reads it.
 */
#pragma once

#include <memory>
#include <optional>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"
#include "MapKit/MKMapItem.h"
#include "MapKit/MKTypes.h"

// From where to where, when and how a route is asked for.
class MKDirectionsRequest : public NSObject {
public:
    const std::shared_ptr<MKMapItem>& source() const { return source_; }
    void setSource(std::shared_ptr<MKMapItem> item) { source_ = std::move(item); }
    const std::shared_ptr<MKMapItem>& destination() const { return destination_; }
    void setDestination(std::shared_ptr<MKMapItem> item) { destination_ = std::move(item); }
    const std::optional<NSDate>& departureDate() const { return departureDate_; }
    void setDepartureDate(std::optional<NSDate> date) { departureDate_ = date; }
    MKDirectionsTransportType transportType() const { return transportType_; }
    void setTransportType(MKDirectionsTransportType type) { transportType_ = type; }

private:
    // Held by shared pointer, so changes another owner makes to an item are seen here too. Both
    // ends start out null.
    std::shared_ptr<MKMapItem> source_;
    std::shared_ptr<MKMapItem> destination_;
    std::optional<NSDate> departureDate_;
    // The estimate turns this default into the automobile type on its route.
    MKDirectionsTransportType transportType_ = MKDirectionsTransportTypeAny;
};

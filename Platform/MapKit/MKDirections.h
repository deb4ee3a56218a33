#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"
#include "MapKit/MKDirectionsRequest.h"
#include "MapKit/MKDirectionsResponse.h"

using MKDirectionsHandler =
    std::function<void(const std::shared_ptr<MKDirectionsResponse>& response, const std::optional<NSError>& error)>;

// Driving directions as an estimate, not a road search: one route whose length is the great-circle
// distance between source and destination times kRoadFactor, travelled at kAverageSpeed (metres per
// second, about 40 miles an hour). The source or destination may be the current location, which is
// the device's position when location services allow it (CLLocationSettings::availablePosition). A
// request whose ends cannot be placed answers MKErrorDirectionsNotFound. The handler runs on the main
// queue; the calculation keeps itself alive until then. A cancelled calculation never calls it.
class MKDirections : public NSObject {
public:
    static constexpr double kRoadFactor = 1.3;
    static constexpr double kAverageSpeed = 17.8816;

    explicit MKDirections(std::shared_ptr<MKDirectionsRequest> request);

    // Call on an MKDirections owned by a shared_ptr. Calculating twice answers the first call only.
    void calculateDirectionsWithCompletionHandler(MKDirectionsHandler handler);
    void cancel();
    bool isCalculating() const;

    // How many calculations were started in this process (tests check what a cache saved).
    static uint64_t calculationCount();

    // The answer for the request, computed at once; nullptr (with *error set) when its ends cannot be placed.
    static std::shared_ptr<MKDirectionsResponse> estimate(const MKDirectionsRequest& request, NSError* error);

private:
    std::shared_ptr<MKDirectionsRequest> request_;
    mutable std::mutex mutex_;
    bool started_ = false;
    bool calculating_ = false;
};

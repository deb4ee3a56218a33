#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CoreLocation/CLError.h"
#include "CoreLocation/CLLocation.h"
#include "CoreLocation/CLPlacemark.h"
#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"

using CLGeocodeCompletionHandler =
    std::function<void(const std::vector<std::shared_ptr<CLPlacemark>>& placemarks, const std::optional<NSError>& error)>;

// Turns positions into places and back through the shipped gazetteer (CLGazetteer). Answers arrive
// on the main queue, so while the main loop runs. One request at a time: a new one cancels the one in
// progress, whose handler then gets a kCLErrorGeocodeCanceled error, as does one cancelled by
// cancelGeocode. Members may be called from any thread.
class CLGeocoder : public NSObject {
public:
    // Towns farther than this from a position are not its place.
    static constexpr double kReverseGeocodeRadiusMetres = 80000;

    // The nearest town within kReverseGeocodeRadiusMetres, as a placemark at the given location (so
    // distances from it stay those of the position); otherwise no placemarks and a
    // kCLErrorGeocodeFoundNoResult error.
    void reverseGeocodeLocation_completionHandler(const std::shared_ptr<CLLocation>& location,
                                                  CLGeocodeCompletionHandler handler);
    // Towns matching a name or postal code (CLGazetteer::search), or a kCLErrorGeocodeFoundNoResult error.
    void geocodeAddressString_completionHandler(const std::string& address, CLGeocodeCompletionHandler handler);

    void cancelGeocode();
    bool isGeocoding() const;

private:
    void answer(std::vector<std::shared_ptr<CLPlacemark>> placemarks, CLGeocodeCompletionHandler handler);

    mutable std::mutex mutex_;
    uint64_t current_ = 0;  // the request in progress, 0 for none
    uint64_t next_ = 1;
    CLGeocodeCompletionHandler pendingHandler_;
};

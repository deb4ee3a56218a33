#pragma once

#include <cstdint>

// The error domain of location services and its codes.
inline constexpr char kCLErrorDomain[] = "kCLErrorDomain";

enum CLError : int64_t {
    kCLErrorLocationUnknown = 0,
    kCLErrorDenied = 1,
    kCLErrorNetwork = 2,
    kCLErrorGeocodeFoundNoResult = 8,
    kCLErrorGeocodeCanceled = 10,
};

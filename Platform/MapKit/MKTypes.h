/*
 * Constants for directions and map services: transport types as combinable bit flags, launch
 * option strings that choose driving or walking, and the error codes that go with the map error
 * domain.
 */
#pragma once

#include <cstdint>

// How a route travels.
enum MKDirectionsTransportType : uint64_t {
    MKDirectionsTransportTypeAutomobile = 1 << 0,
    MKDirectionsTransportTypeWalking = 1 << 1,
    MKDirectionsTransportTypeTransit = 1 << 2,
    // The low 28 bits are all set, so a mask test for any of the three types above succeeds.
    MKDirectionsTransportTypeAny = 0x0FFFFFFF,
};

// Launch options of MKMapItem::openMapsWithItems_launchOptions.
inline constexpr char MKLaunchOptionsDirectionsModeKey[] = "MKLaunchOptionsDirectionsMode";
inline constexpr char MKLaunchOptionsDirectionsModeDriving[] = "MKLaunchOptionsDirectionsModeDriving";
inline constexpr char MKLaunchOptionsDirectionsModeWalking[] = "MKLaunchOptionsDirectionsModeWalking";

// Errors of the map services.
inline constexpr char MKErrorDomain[] = "MKErrorDomain";
enum MKErrorCode : int64_t {
    MKErrorUnknown = 1,
    MKErrorServerFailure = 2,
    MKErrorLoadingThrottled = 3,
    MKErrorPlacemarkNotFound = 4,
    MKErrorDirectionsNotFound = 5,
};

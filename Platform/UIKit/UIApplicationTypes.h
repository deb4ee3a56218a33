/*
 * Defines the plain values passed between the application, its delegate and the view controllers.
 * The interface orientations matter most: each known orientation's number is also its bit position
 * in the orientation masks, so the two sets must change together.
 */
#pragma once

#include <cstdint>

// Values the application object, its delegate and the view controllers share.

enum UIApplicationState : int64_t {
    UIApplicationStateActive = 0,
    UIApplicationStateInactive = 1,
    UIApplicationStateBackground = 2,
};

using UIBackgroundTaskIdentifier = uint64_t;
// Zero is reserved to mean no task, so it must not be handed out as a real identifier.
inline constexpr UIBackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;

enum UIBackgroundFetchResult : uint64_t {
    UIBackgroundFetchResultNewData = 0,
    UIBackgroundFetchResultNoData = 1,
    UIBackgroundFetchResultFailed = 2,
};

// Minimum background-fetch intervals, in seconds: the smallest the system allows, and never.
inline constexpr double UIApplicationBackgroundFetchIntervalMinimum = 0;
// The largest finite double, so any finite interval compares as no longer than this.
inline constexpr double UIApplicationBackgroundFetchIntervalNever = 1.7976931348623157e308;

// Renumbering an entry moves its mask bit. Unknown is 0, and bit 0 is in none of the masks below.
enum UIInterfaceOrientation : int64_t {
    UIInterfaceOrientationUnknown = 0,
    UIInterfaceOrientationPortrait = 1,
    UIInterfaceOrientationPortraitUpsideDown = 2,
    UIInterfaceOrientationLandscapeRight = 3,
    UIInterfaceOrientationLandscapeLeft = 4,
};

using UIInterfaceOrientationMask = uint64_t;
// Portrait is 1, so its mask is 1 << 1 = 2; upside down gives 4, landscape right 8 and landscape
// left 16.
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskPortrait = 1 << UIInterfaceOrientationPortrait;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskPortraitUpsideDown =
    1 << UIInterfaceOrientationPortraitUpsideDown;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskLandscapeRight =
    1 << UIInterfaceOrientationLandscapeRight;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskLandscapeLeft =
    1 << UIInterfaceOrientationLandscapeLeft;
// 16 | 8 = 24, which makes the mask of all four 30 and the one without upside down 26.
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskLandscape =
    UIInterfaceOrientationMaskLandscapeLeft | UIInterfaceOrientationMaskLandscapeRight;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskAll =
    UIInterfaceOrientationMaskPortrait | UIInterfaceOrientationMaskPortraitUpsideDown | UIInterfaceOrientationMaskLandscape;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskAllButUpsideDown =
    UIInterfaceOrientationMaskPortrait | UIInterfaceOrientationMaskLandscape;

// Unknown is neither portrait nor landscape, so a false answer here does not imply landscape.
inline constexpr bool UIInterfaceOrientationIsPortrait(UIInterfaceOrientation o) {
    return o == UIInterfaceOrientationPortrait || o == UIInterfaceOrientationPortraitUpsideDown;
}
inline constexpr bool UIInterfaceOrientationIsLandscape(UIInterfaceOrientation o) {
    return o == UIInterfaceOrientationLandscapeLeft || o == UIInterfaceOrientationLandscapeRight;
}

// Two names share the value 1, so they cannot be told apart and cannot both be cases of one
// switch.
enum UIStatusBarStyle : int64_t {
    UIStatusBarStyleDefault = 0,
    UIStatusBarStyleLightContent = 1,
    UIStatusBarStyleBlackTranslucent = 1,
    UIStatusBarStyleBlackOpaque = 2,
};

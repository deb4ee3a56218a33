#pragma once

// How much time the application has left while it runs in the background. Reads the shared
// application's state; safe from any thread.
class BackgroundUtil {
public:
    // Seconds kept back from the background time for finishing up.
    static constexpr double kReserveSeconds = 10;
    // Never less than this, so a request still gets a chance.
    static constexpr double kMinimumSeconds = 1;

    // Whether the application is in the background, where its time is limited.
    static bool isBackgroundTimeLimited();
    // Whether the background time left, less the reserve, is used up (0 or less).
    static bool isOutOfBackgroundTime();
    // The background time left less the reserve, but at least kMinimumSeconds.
    static double limitedBackgroundTimeRemaining();
};

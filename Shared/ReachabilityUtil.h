#pragma once

// Whether the device can reach the internet now. Holds no state; safe from any thread.
class ReachabilityUtil {
public:
    ReachabilityUtil() = delete;
    // True unless the internet reachability reports "not reachable".
    static bool checkIsOnline();
};

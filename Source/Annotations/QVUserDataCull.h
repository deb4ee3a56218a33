#pragma once

#include <cstdint>

// When deleted user data stops travelling: 90 days after its last change, judged in whole seconds
// since 1970. A time that cannot be trusted (before late 2008, or the all-ones value) never culls.
class QVUserDataCull {
public:
    static constexpr uint64_t maxDeletedAge() { return 7776000; }
    static bool isTimestampTrustworthy(uint64_t timestamp);
    static bool isTimestamp_newerThanMaxAgeFromRightNow(uint64_t timestamp, uint64_t now);
    static bool isTimestampNewerThanMaxDeletedAge(uint64_t timestamp);
};

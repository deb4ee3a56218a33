/*
 * Decides by age whether deleted user data still counts as recent, and leans towards keeping it
 * when either time is implausible.
 */
#include "Annotations/QVUserDataCull.h"

#include <cmath>

#include "Foundation/NSDate.h"

bool QVUserDataCull::isTimestampTrustworthy(uint64_t timestamp) {
    return timestamp > 1229904000ull && timestamp != UINT64_MAX;
}

bool QVUserDataCull::isTimestamp_newerThanMaxAgeFromRightNow(uint64_t timestamp, uint64_t now) {
    // Compared without the sum, which would wrap for a far-future timestamp and cull it.
    return timestamp > now || now - timestamp < maxDeletedAge();
}

bool QVUserDataCull::isTimestampNewerThanMaxDeletedAge(uint64_t timestamp) {
    const double seconds = std::floor(NSDate::date().timeIntervalSince1970());
    // A clock before 1970 becomes 0, which fails the trust test below, so nothing is culled.
    const uint64_t now = seconds > 0 ? static_cast<uint64_t>(seconds) : 0;
    if (isTimestampTrustworthy(timestamp) && isTimestampTrustworthy(now)) return isTimestamp_newerThanMaxAgeFromRightNow(timestamp, now);
    return true;
}

/*
 * Makes, rescales, compares, adds and prints rational media times, and builds ranges on them.
 * Comparing, rescaling, summing and printing sort out the invalid, infinite and indefinite kinds
 * first, because the constants for those have a timescale of 0 and must stay out of the
 * arithmetic. Products and sums are formed in 128 bits, and a result that does not fit 64 bits
 * becomes an infinity. Addition and subtraction share one routine, and ranges rest on CMTimeAdd
 * and CMTimeCompare.
 */
#include "CoreMedia/CMTime.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <algorithm>

CMTime CMTimeMake(CMTimeValue value, CMTimeScale timescale) {
    if (timescale <= 0) return kCMTimeInvalid;
    return CMTime{value, timescale, kCMTimeFlags_Valid, 0};
}

CMTime CMTimeMakeWithSeconds(double seconds, CMTimeScale preferredTimescale) {
    // NaN and the infinities leave here because converting them to an integer further down would
    // be undefined.
    if (std::isnan(seconds) || preferredTimescale <= 0) return kCMTimeInvalid;
    if (std::isinf(seconds)) return seconds > 0 ? kCMTimePositiveInfinity : kCMTimeNegativeInfinity;
    const long double ticks = std::nearbyint(static_cast<long double>(seconds) * preferredTimescale);
    // The largest long double below 2^63 still converts; anything at or past it does not.
    constexpr long double kCMTimeValueLimit = 9223372036854775807.0L;
    if (ticks >= kCMTimeValueLimit) return kCMTimePositiveInfinity;
    if (ticks <= -kCMTimeValueLimit) return kCMTimeNegativeInfinity;
    CMTime time{static_cast<CMTimeValue>(ticks), preferredTimescale, kCMTimeFlags_Valid, 0};
    // The flag records a lost fraction: 1.5 seconds at scale 1 becomes 2 with the flag set, while
    // 0.5 seconds at scale 600 is exactly 300 and stays unflagged.
    if (static_cast<long double>(seconds) * preferredTimescale != ticks) time.flags |= kCMTimeFlags_HasBeenRounded;
    return time;
}

double CMTimeGetSeconds(CMTime time) {
    if (!time.isValid() || time.isIndefinite()) return std::numeric_limits<double>::quiet_NaN();
    if (time.isPositiveInfinity()) return std::numeric_limits<double>::infinity();
    if (time.isNegativeInfinity()) return -std::numeric_limits<double>::infinity();
    if (time.timescale <= 0) return std::numeric_limits<double>::quiet_NaN();
    // A double holds 53 significant bits, so very large values lose their low digits here;
    // CMTimeCompare works on the integers instead.
    return static_cast<double>(time.value) / time.timescale;
}

namespace {

// Cross products and rescaling need 128 bits; __extension__ keeps -Wpedantic quiet about the type.
__extension__ using Wide = __int128;


// The order of the kinds of time: invalid, -inf, numbers, indefinite, +inf.
int cmTimeRank(const CMTime& t) {
    if (!t.isValid()) return 0;
    if (t.isNegativeInfinity()) return 1;
    if (t.isPositiveInfinity()) return 4;
    if (t.isIndefinite()) return 3;
    return 2;
}

}  // namespace

int32_t CMTimeCompare(CMTime a, CMTime b) {
    const int ra = cmTimeRank(a), rb = cmTimeRank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    // Two times of the same special kind are equal whatever their other fields hold; only numbers
    // (rank 2) go on.
    if (ra != 2) return 0;
    // The epoch outranks the value: any number in epoch 1 is later than any number in epoch 0.
    if (a.epoch != b.epoch) return a.epoch < b.epoch ? -1 : 1;
    // value_a / scale_a against value_b / scale_b without overflow: 128-bit cross products.
    const Wide left = static_cast<Wide>(a.value) * b.timescale;
    // For 1/2 against 300/600 both products are 600, so times at different scales compare equal
    // when they mean the same instant.
    const Wide right = static_cast<Wide>(b.value) * a.timescale;
    return left < right ? -1 : (left > right ? 1 : 0);
}

CMTime CMTimeConvertScale(CMTime time, CMTimeScale newTimescale) {
    // Special kinds have no value to rescale and pass through unchanged; a number with a bad new
    // scale becomes invalid.
    if (!time.isNumeric() || newTimescale <= 0) return time.isNumeric() ? kCMTimeInvalid : time;
    if (time.timescale == newTimescale) return time;
    const Wide scaled = static_cast<Wide>(time.value) * newTimescale;
    Wide q = scaled / time.timescale;
    // Division truncates towards zero and the remainder takes the sign of the value, hence the two
    // rounding branches. For -5/2 at scale 1, q is -2 and r is -1; twice r reaches -2, so q
    // becomes -3.
    const Wide r = scaled % time.timescale;
    // Round half away from zero.
    if (r * 2 >= time.timescale) ++q;
    else if (r * 2 <= -time.timescale) --q;
    if (q > std::numeric_limits<CMTimeValue>::max()) return kCMTimePositiveInfinity;
    if (q < std::numeric_limits<CMTimeValue>::min()) return kCMTimeNegativeInfinity;
    // Copying the flags keeps a rounding mark from an earlier step even when this conversion is
    // exact.
    CMTime out{static_cast<CMTimeValue>(q), newTimescale, time.flags, time.epoch};
    if (r != 0) out.flags |= kCMTimeFlags_HasBeenRounded;
    return out;
}

namespace {

// Computes a + sign * b, with sign 1 or -1. The checks run in order of strength: invalid beats
// indefinite, and indefinite beats infinite.
CMTime cmTimeCombine(CMTime a, CMTime b, int sign) {
    if (!a.isValid() || !b.isValid()) return kCMTimeInvalid;
    if (a.isIndefinite() || b.isIndefinite()) return kCMTimeIndefinite;
    const bool aInf = a.isPositiveInfinity() || a.isNegativeInfinity();
    const bool bInf = b.isPositiveInfinity() || b.isNegativeInfinity();
    if (aInf || bInf) {
        const int aSign = a.isPositiveInfinity() ? 1 : (a.isNegativeInfinity() ? -1 : 0);
        const int bSign = (b.isPositiveInfinity() ? 1 : (b.isNegativeInfinity() ? -1 : 0)) * sign;
        // The sign of b is already applied, so +infinity minus +infinity arrives as opposite signs
        // and has no answer.
        if (aSign && bSign && aSign != bSign) return kCMTimeInvalid;
        return (aSign ? aSign : bSign) > 0 ? kCMTimePositiveInfinity : kCMTimeNegativeInfinity;
    }
    // The least common multiple of the scales keeps the sum exact; past 32 bits the larger scale.
    const int64_t common = std::lcm(static_cast<int64_t>(a.timescale), static_cast<int64_t>(b.timescale));
    // For 1/2 + 1/3 the common scale is 6, and 3/6 + 2/6 gives 5/6.
    const CMTimeScale scale = common <= std::numeric_limits<CMTimeScale>::max() ? static_cast<CMTimeScale>(common)
                                                                                 : std::max(a.timescale, b.timescale);
    const CMTime x = CMTimeConvertScale(a, scale), y = CMTimeConvertScale(b, scale);
    const Wide sum = static_cast<Wide>(x.value) + static_cast<Wide>(y.value) * sign;
    if (sum > std::numeric_limits<CMTimeValue>::max()) return kCMTimePositiveInfinity;
    if (sum < std::numeric_limits<CMTimeValue>::min()) return kCMTimeNegativeInfinity;
    // The sum counts as rounded if either rescaled operand was. Its epoch is that of a; the epoch
    // of b is not looked at.
    return CMTime{static_cast<CMTimeValue>(sum), scale, kCMTimeFlags_Valid | ((x.flags | y.flags) & kCMTimeFlags_HasBeenRounded),
                  a.epoch};
}

}  // namespace

CMTime CMTimeAdd(CMTime a, CMTime b) { return cmTimeCombine(a, b, 1); }

CMTime CMTimeSubtract(CMTime a, CMTime b) { return cmTimeCombine(a, b, -1); }

std::string CMTimeCopyDescription(CMTime time) {
    if (!time.isValid()) return "{INVALID}";
    if (time.isPositiveInfinity()) return "{+INFINITY}";
    if (time.isNegativeInfinity()) return "{-INFINITY}";
    if (time.isIndefinite()) return "{INDEFINITE}";
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "{%lld/%d = %.3f}", static_cast<long long>(time.value), time.timescale,
                  CMTimeGetSeconds(time));
    return buffer;
}

CMTimeRange CMTimeRangeMake(CMTime start, CMTime duration) { return CMTimeRange{start, duration}; }

CMTime CMTimeRangeGetEnd(CMTimeRange range) { return CMTimeAdd(range.start, range.duration); }

bool CMTimeRangeContainsTime(CMTimeRange range, CMTime time) {
    // An infinite duration puts the end at +infinity, so each number from the start on is inside.
    // An invalid start or duration makes the end invalid, and since nothing sorts below that, such
    // a range contains no time.
    return CMTimeCompare(range.start, time) <= 0 && CMTimeCompare(time, CMTimeRangeGetEnd(range)) < 0;
}

bool CMTimeRangeEqual(CMTimeRange a, CMTimeRange b) {
    // Equality is by value, so a range starting at 1/2 matches one starting at 300/600.
    return CMTimeCompare(a.start, b.start) == 0 && CMTimeCompare(a.duration, b.duration) == 0;
}

std::string CMTimeRangeCopyDescription(CMTimeRange range) {
    return "{" + CMTimeCopyDescription(range.start) + ", " + CMTimeCopyDescription(range.duration) + "}";
}

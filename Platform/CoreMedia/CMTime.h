#pragma once

#include <cstdint>
#include <string>

// A media time as a rational number of seconds (value / timescale), with flags saying whether it is
// valid, rounded, infinite or indefinite. The arithmetic here is what the engine and the chapter
// reader need: making times from seconds, reading them back, comparing and adding.
using CMTimeValue = int64_t;
using CMTimeScale = int32_t;
using CMTimeEpoch = int64_t;
using CMTimeFlags = uint32_t;

inline constexpr CMTimeFlags kCMTimeFlags_Valid = 1u << 0;
inline constexpr CMTimeFlags kCMTimeFlags_HasBeenRounded = 1u << 1;
inline constexpr CMTimeFlags kCMTimeFlags_PositiveInfinity = 1u << 2;
inline constexpr CMTimeFlags kCMTimeFlags_NegativeInfinity = 1u << 3;
inline constexpr CMTimeFlags kCMTimeFlags_Indefinite = 1u << 4;
inline constexpr CMTimeFlags kCMTimeFlags_ImpliedValueFlagsMask =
    kCMTimeFlags_PositiveInfinity | kCMTimeFlags_NegativeInfinity | kCMTimeFlags_Indefinite;

// The time scale the engine uses for times made from seconds.
inline constexpr CMTimeScale kCMTimeNanosecondScale = 1000000000;

struct CMTime {
    CMTimeValue value = 0;
    CMTimeScale timescale = 0;
    CMTimeFlags flags = 0;
    CMTimeEpoch epoch = 0;

    bool isValid() const { return (flags & kCMTimeFlags_Valid) != 0; }
    bool isNumeric() const { return isValid() && (flags & kCMTimeFlags_ImpliedValueFlagsMask) == 0; }
    bool isPositiveInfinity() const { return isValid() && (flags & kCMTimeFlags_PositiveInfinity) != 0; }
    bool isNegativeInfinity() const { return isValid() && (flags & kCMTimeFlags_NegativeInfinity) != 0; }
    bool isIndefinite() const { return isValid() && (flags & kCMTimeFlags_Indefinite) != 0; }
};

inline constexpr CMTime kCMTimeInvalid{};
inline constexpr CMTime kCMTimeZero{0, 1, kCMTimeFlags_Valid, 0};
inline constexpr CMTime kCMTimePositiveInfinity{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_PositiveInfinity, 0};
inline constexpr CMTime kCMTimeNegativeInfinity{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_NegativeInfinity, 0};
inline constexpr CMTime kCMTimeIndefinite{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_Indefinite, 0};

// A zero or negative time scale gives an invalid time.
CMTime CMTimeMake(CMTimeValue value, CMTimeScale timescale);
// Seconds rounded to the nearest tick of the scale; NaN gives an invalid time, infinities the
// infinite times, values beyond the 64-bit range the infinity of their sign.
CMTime CMTimeMakeWithSeconds(double seconds, CMTimeScale preferredTimescale);
// NaN for invalid and indefinite times, infinities for the infinite ones.
double CMTimeGetSeconds(CMTime time);
// -1, 0, 1. Invalid times are equal to each other and smaller than every valid time; negative
// infinity < numbers < indefinite... < positive infinity (indefinite sorts just below positive infinity).
int32_t CMTimeCompare(CMTime a, CMTime b);
// Sums at the least common multiple of the two scales (the larger one past 32 bits); any invalid
// operand gives an invalid time, infinities win.
CMTime CMTimeAdd(CMTime a, CMTime b);
CMTime CMTimeSubtract(CMTime a, CMTime b);
CMTime CMTimeConvertScale(CMTime time, CMTimeScale newTimescale);
// "{value/timescale = seconds}", "{INVALID}", "{+INFINITY}", "{-INFINITY}", "{INDEFINITE}".
std::string CMTimeCopyDescription(CMTime time);

inline bool operator==(const CMTime& a, const CMTime& b) { return CMTimeCompare(a, b) == 0; }
inline bool operator<(const CMTime& a, const CMTime& b) { return CMTimeCompare(a, b) < 0; }

struct CMTimeRange {
    CMTime start;
    CMTime duration;

    bool isValid() const { return start.isValid() && duration.isValid() && duration.epoch == 0 && CMTimeGetSeconds(duration) >= 0; }
};

inline constexpr CMTimeRange kCMTimeRangeZero{kCMTimeZero, kCMTimeZero};
inline constexpr CMTimeRange kCMTimeRangeInvalid{};

CMTimeRange CMTimeRangeMake(CMTime start, CMTime duration);
CMTime CMTimeRangeGetEnd(CMTimeRange range);
// start <= time < end.
bool CMTimeRangeContainsTime(CMTimeRange range, CMTime time);
bool CMTimeRangeEqual(CMTimeRange a, CMTimeRange b);
// "{{start}, {duration}}" with each time's description.
std::string CMTimeRangeCopyDescription(CMTimeRange range);

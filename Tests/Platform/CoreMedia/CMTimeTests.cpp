/*
 * Exercises time values kept as a count over a scale: conversion from and to seconds, ordering,
 * arithmetic and ranges. The special kinds (invalid, indefinite and the infinities) go through the
 * same functions as ordinary times, which pins down how each one propagates.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CoreMedia/CMTime.h"

namespace {

TEST(CMTime, SecondsRoundTripAndSpecialValues) {
    // 1.5 seconds at 600 units a second is 900 units, so the way back is exact.
    const CMTime t = CMTimeMakeWithSeconds(1.5, 600);
    EXPECT_EQ(t.value, 900);
    EXPECT_EQ(CMTimeGetSeconds(t), 1.5);
    EXPECT_FALSE(CMTimeMakeWithSeconds(NAN, 600).isValid());
    EXPECT_TRUE(CMTimeMakeWithSeconds(INFINITY, 600).isPositiveInfinity());
    EXPECT_TRUE(CMTimeMakeWithSeconds(1e300, 1000000000).isPositiveInfinity());  // past the 64-bit range
    EXPECT_FALSE(CMTimeMake(1, 0).isValid());
    EXPECT_TRUE(std::isnan(CMTimeGetSeconds(kCMTimeInvalid)));
    EXPECT_TRUE(std::isnan(CMTimeGetSeconds(kCMTimeIndefinite)));
}

TEST(CMTime, ComparesAcrossScalesAndOrdersTheKinds) {
    EXPECT_EQ(CMTimeCompare(CMTimeMake(1, 2), CMTimeMake(300, 600)), 0);
    EXPECT_LT(CMTimeCompare(CMTimeMake(1, 3), CMTimeMake(1, 2)), 0);
    // A huge value at a huge scale does not overflow the comparison.
    EXPECT_GT(CMTimeCompare(CMTimeMake(INT64_MAX, 1), CMTimeMake(INT64_MAX, 1000000000)), 0);
    // Listed in ascending order; indefinite sorts above finite times but below positive infinity.
    const CMTime order[] = {kCMTimeInvalid, kCMTimeNegativeInfinity, CMTimeMake(-5, 1), CMTimeMake(5, 1), kCMTimeIndefinite,
                            kCMTimePositiveInfinity};
    for (size_t i = 0; i + 1 < std::size(order); ++i) EXPECT_LT(CMTimeCompare(order[i], order[i + 1]), 0) << i;
}

TEST(CMTime, AddsSubtractsAndContains) {
    const CMTime sum = CMTimeAdd(CMTimeMake(1, 2), CMTimeMake(1, 3));
    // The tolerance leaves room for a common scale that cannot hold 5/6 exactly.
    EXPECT_NEAR(CMTimeGetSeconds(sum), 5.0 / 6, 1e-3);
    EXPECT_FALSE(CMTimeAdd(kCMTimeInvalid, kCMTimeZero).isValid());
    EXPECT_TRUE(CMTimeAdd(kCMTimePositiveInfinity, CMTimeMake(1, 1)).isPositiveInfinity());
    EXPECT_FALSE(CMTimeAdd(kCMTimePositiveInfinity, kCMTimeNegativeInfinity).isValid());
    EXPECT_EQ(CMTimeGetSeconds(CMTimeSubtract(CMTimeMake(5, 1), CMTimeMake(7, 1))), -2);
    const CMTimeRange r = CMTimeRangeMake(CMTimeMake(10, 1), CMTimeMake(5, 1));
    // Ranges are half-open: 10 plus 5 contains 10 but not 15, its end.
    EXPECT_TRUE(CMTimeRangeContainsTime(r, CMTimeMake(10, 1)));
    EXPECT_FALSE(CMTimeRangeContainsTime(r, CMTimeMake(15, 1)));
    EXPECT_EQ(CMTimeGetSeconds(CMTimeRangeGetEnd(r)), 15);
}

}  // namespace

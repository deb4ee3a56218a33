/*
 * Checks the screen-dependent choices: layout ratio, big tablet, large thumbnails and high-density
 * posters. Each case sets the idiom, size and scale in the global device settings and then reads
 * the results back.
 */
#include <gtest/gtest.h>

#include "DisplayUtil.h"
#include "MovieListTestSupport.h"

namespace {

using DisplayUtilTest = MovieListTest;

TEST_F(DisplayUtilTest, RatioBigTabletAndDensityFollowTheScreen) {
    // The ratio is the screen width over a base width, 320 for phones and 768 for tablets, and
    // never below 1: 375 / 320 = 1.171875, while 300 / 320 is raised to 1. Large thumbnails follow
    // the scale and not the size.
    const struct {
        UIUserInterfaceIdiom idiom;
        CGSize screen;
        CGFloat scale;
        double ratio;
        bool bigPad, largeThumbs;
    } cases[] = {
        {UIUserInterfaceIdiomPhone, {320, 480}, 1, 1, false, false},
        {UIUserInterfaceIdiomPhone, {375, 667}, 2, 1.171875, false, true},
        {UIUserInterfaceIdiomPhone, {300, 400}, 2, 1, false, true},  // smaller than the base: still 1
        {UIUserInterfaceIdiomPad, {768, 1024}, 2, 1, false, true},
        {UIUserInterfaceIdiomPad, {1024, 1366}, 2, 1024.0 / 768, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.width << "x" << c.screen.height);
        setScreen(c.idiom, c.screen);
        UIDeviceSettings::setScreenScale(c.scale);
        EXPECT_DOUBLE_EQ(DisplayUtil::displayRatioValue(), c.ratio);
        EXPECT_EQ(DisplayUtil::isBigPad(), c.bigPad);
        EXPECT_EQ(DisplayUtil::useLargeThumbs(), c.largeThumbs);
    }
    // The densest posters need scale 3 and Wi-Fi; scale 2 never qualifies.
    EXPECT_FALSE(DisplayUtil::higherDensityForScale_reachableByWiFi(2, true));
    EXPECT_FALSE(DisplayUtil::higherDensityForScale_reachableByWiFi(3, false));
    EXPECT_TRUE(DisplayUtil::higherDensityForScale_reachableByWiFi(3, true));
    // At scale 2 the answer is false whatever the network state, so this check needs no Wi-Fi
    // setup.
    UIDeviceSettings::setScreenScale(2);
    EXPECT_FALSE(DisplayUtil::higherDensityDeviceOnWifi());
}

}  // namespace

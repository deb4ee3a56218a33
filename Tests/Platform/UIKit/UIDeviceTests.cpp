/*
 * Checks how the simulated device and screen take their values from environment variables, from
 * the idiom's defaults and from setters. Variables are read only when UIDeviceSettings reloads, so
 * a test sets them first, reloads, and then looks at the results through UIDevice, UIScreen or the
 * settings themselves. Environment, settings and the current device are shared by the whole
 * process, which is why the fixture puts them back around each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Foundation/NSNotificationCenter.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UIScreen.h"

namespace {

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The variables have to go before the reload, or the settings would pick up values from
        // the shell that started the tests.
        for (const char* name : kVariables) unsetenv(name);
        UIDeviceSettings::reloadFromEnvironment();
    }
    void TearDown() override {
        for (const char* name : kVariables) unsetenv(name);
        UIDeviceSettings::reloadFromEnvironment();
        // Orientation is state of the shared device and not one of the variables, so the reload is
        // not relied on to reset it.
        UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);
    }
    // A test that sets another variable must add it here, or its value would leak into the tests
    // that run after it.
    static constexpr const char* kVariables[] = {"MB_DEVICE_IDIOM", "MB_OS_VERSION",   "MB_DEVICE_MODEL",
                                                 "MB_DEVICE_NAME",  "MB_SCREEN_WIDTH", "MB_SCREEN_HEIGHT",
                                                 "MB_SCREEN_SCALE", "MB_DEVICE_MACHINE", "MB_SCREEN_SIZE"};
};

}  // namespace

TEST_F(DeviceTest, EachIdiomBringsItsScreenAndModel) {
    struct Case {
        const char* environment;
        UIUserInterfaceIdiom idiom;
        CGSize size;
        CGFloat scale;
        const char* model;
    };
    const Case cases[] = {
        {nullptr, UIUserInterfaceIdiomPhone, {375, 667}, 2, "iPhone"},
        {"phone", UIUserInterfaceIdiomPhone, {375, 667}, 2, "iPhone"},
        {"tablet", UIUserInterfaceIdiomPad, {768, 1024}, 2, "iPad"},
        {"TV", UIUserInterfaceIdiomTV, {1920, 1080}, 1, "Apple TV"},
        {"watch", UIUserInterfaceIdiomPhone, {375, 667}, 2, "iPhone"},  // unknown: the default
    };
    // Both objects are fetched once, before the loop, so the checks also show that existing
    // objects follow a reload.
    auto device = UIDevice::currentDevice();
    auto screen = UIScreen::mainScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment ? c.environment : "(unset)");
        if (c.environment) setenv("MB_DEVICE_IDIOM", c.environment, 1);
        else unsetenv("MB_DEVICE_IDIOM");
        UIDeviceSettings::reloadFromEnvironment();
        EXPECT_EQ(device->userInterfaceIdiom(), c.idiom);
        EXPECT_TRUE(CGRectEqualToRect(screen->bounds(), CGRectMake(0, 0, c.size.width, c.size.height)));
        EXPECT_EQ(screen->scale(), c.scale);
        // Native bounds are the size in points times the scale: the tablet's 768 x 1024 at 2
        // becomes 1536 x 2048.
        EXPECT_TRUE(CGRectEqualToRect(screen->nativeBounds(),
                                      CGRectMake(0, 0, c.size.width * c.scale, c.size.height * c.scale)));
        // A fatal check, because the next line dereferences the optional.
        ASSERT_TRUE(screen->currentMode().has_value());
        EXPECT_EQ(screen->currentMode()->size.width, c.size.width * c.scale);
        EXPECT_EQ(device->model(), c.model);
        EXPECT_EQ(device->localizedModel(), c.model);
    }
}

TEST_F(DeviceTest, ExplicitValuesWinOverTheIdiomsDefaults) {
    setenv("MB_SCREEN_WIDTH", "414", 1);
    setenv("MB_SCREEN_HEIGHT", "736", 1);
    setenv("MB_SCREEN_SCALE", "3", 1);
    setenv("MB_OS_VERSION", "8.4.1", 1);
    setenv("MB_DEVICE_MODEL", "iPod touch", 1);
    setenv("MB_DEVICE_MACHINE", "iPod7,1", 1);
    UIDeviceSettings::reloadFromEnvironment();
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPad);  // explicit values stay when the idiom changes

    auto device = UIDevice::currentDevice();
    EXPECT_EQ(device->userInterfaceIdiom(), UIUserInterfaceIdiomPad);
    EXPECT_TRUE(CGRectEqualToRect(UIScreen::mainScreen()->bounds(), CGRectMake(0, 0, 414, 736)));
    EXPECT_EQ(UIScreen::mainScreen()->scale(), 3);
    EXPECT_EQ(device->systemVersion(), "8.4.1");
    EXPECT_EQ(device->model(), "iPod touch");
    EXPECT_EQ(UIDeviceSettings::machineIdentifier(), "iPod7,1");

    // Setters change the same settings; an unset size follows the idiom again.
    UIScreen::mainScreen()->setBounds(CGRectMake(0, 0, 320, 480));
    UIScreen::mainScreen()->setScale(1);
    EXPECT_EQ(UIDeviceSettings::screenSize().height, 480);
    EXPECT_EQ(UIDeviceSettings::screenScale(), 1);
    // Clearing the size returns to the idiom's default, 768 wide for the pad set above. It does
    // not return to the 414 from the environment, although that variable is still set.
    UIDeviceSettings::setScreenSize(std::nullopt);
    EXPECT_EQ(UIDeviceSettings::screenSize().width, 768);
}

// The screen's variables are held to the sizes and scales a screen's bitmap can have: a value
// outside them (too small or large, not finite, not a number, with more after it) leaves the default.
TEST_F(DeviceTest, ScreenValuesOutsideTheirRangeLeaveTheDefault) {
    struct Case {
        const char* variable;
        const char* value;
        CGSize size;
        CGFloat scale;
    };
    // Rows that expect 375 x 667 at scale 2 are the phone defaults showing through a refused
    // value. The last row sets the width alone: 320 is taken and the height keeps its default of
    // 667.
    const Case cases[] = {
        {"MB_SCREEN_SCALE", "3", {375, 667}, 3},
        {"MB_SCREEN_SCALE", "1.5", {375, 667}, 1.5},
        {"MB_SCREEN_SCALE", "40", {375, 667}, 2},
        {"MB_SCREEN_SCALE", "1000000", {375, 667}, 2},
        {"MB_SCREEN_SCALE", "nan", {375, 667}, 2},
        {"MB_SCREEN_SCALE", "0.5", {375, 667}, 2},
        {"MB_SCREEN_SCALE", "3x", {375, 667}, 2},
        {"MB_SCREEN_SIZE", "414x736", {414, 736}, 2},
        {"MB_SCREEN_SIZE", "1e-300x1e-300", {375, 667}, 2},
        {"MB_SCREEN_SIZE", "375x100000", {375, 667}, 2},
        {"MB_SCREEN_SIZE", "infxinf", {375, 667}, 2},
        {"MB_SCREEN_WIDTH", "1e-300", {375, 667}, 2},
        {"MB_SCREEN_WIDTH", "320", {320, 667}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        setenv(c.variable, c.value, 1);
        UIDeviceSettings::reloadFromEnvironment();
        EXPECT_EQ(UIDeviceSettings::screenSize(), c.size);
        EXPECT_EQ(UIDeviceSettings::screenScale(), c.scale);
        // Each row must stand alone; a variable left set would still be read at the next row's
        // reload.
        unsetenv(c.variable);
    }
    // Both ends of the range are allowed: 1 and 4 pass, 0.99 and 4.01 do not. The whole string has
    // to be the number, so even a space before or after it is refused.
    for (const char* scale : {"1", "4", "2.5"}) EXPECT_TRUE(UIDeviceSettings::parseScreenScale(scale)) << scale;
    for (const char* scale : {"", " 2", "2 ", "0.99", "4.01", "nan", "inf", "-2", "two"})
        EXPECT_FALSE(UIDeviceSettings::parseScreenScale(scale)) << scale;
}

TEST_F(DeviceTest, DefaultsNameTheNewestSystemAndTheKernelsMachine) {
    auto device = UIDevice::currentDevice();
    EXPECT_EQ(device->systemName(), "iOS");
    EXPECT_EQ(device->systemVersion(), "10.0");
    EXPECT_EQ(device->name(), "Simulated iPhone");
    // Only checked for not being empty, as no fixed value is expected when the variable is unset.
    EXPECT_FALSE(UIDeviceSettings::machineIdentifier().empty());
    EXPECT_TRUE(device->isMultitaskingSupported());
    EXPECT_EQ(device->valueForKey("userInterfaceIdiom").integerValue(), UIUserInterfaceIdiomPhone);
}

TEST_F(DeviceTest, TurningTheDevicePostsOncePerChange) {
    auto device = UIDevice::currentDevice();
    EXPECT_EQ(device->orientation(), UIDeviceOrientationPortrait);
    int posted = 0;
    int token = 0;
    // The address of a local serves as the observer's identity, and the null object accepts the
    // notification from any sender. The handler refers to locals, so it has to be removed before
    // the test returns.
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        &token,
        [&](const NSNotification& n) {
            EXPECT_EQ(n.object().get(), device.get());
            ++posted;
        },
        UIDeviceOrientationDidChangeNotification, nullptr);
    // The device starts in portrait, so the first call is a change. The second repeats the same
    // value and posts nothing; the third is a change again, which makes two posts for three calls.
    device->setOrientation(UIDeviceOrientationFaceUp);
    device->setOrientation(UIDeviceOrientationFaceUp);
    device->setOrientation(UIDeviceOrientationLandscapeLeft);
    NSNotificationCenter::defaultCenter()->removeObserver(&token);
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(device->orientation(), UIDeviceOrientationLandscapeLeft);
}

/*
 * Puts known values into the process-wide device settings and checks what the free predicates then
 * say about OS release, idiom, model, screen and orientation. Values arrive by three routes:
 * direct setters, MB_ environment variables that are read on reset, and named options given as
 * text. The predicates take no arguments, so a test must write its settings before it asks, and
 * whatever it writes stays in force until the next write or reset. The fixture therefore resets on
 * both sides of each test, while the test that fills the environment has to empty it again itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/NSProcessInfo.h"
#include "UIKit/UIScreen.h"
#include "Utilities/QVDevicePredicates.h"
#include "Utilities/QVDeviceSettings.h"

namespace {

// The settings are static, so a version or idiom set by one test would otherwise still be there in
// the next.
class DevicePredicatesTest : public ::testing::Test {
protected:
    // A reset also reads the environment variables again, so a test starts from the defaults only
    // where those variables are unset.
    void SetUp() override { QVDeviceSettings::reset(); }
    void TearDown() override { QVDeviceSettings::reset(); }

    // Describes one device in four settings and leaves the rest alone. EveryDevice depends on
    // that: it sets the OS version once per outer pass, and the version must survive each call
    // made here.
    static void useDevice(QVDeviceIdiom idiom, double scale, QVScreenSize size, const char* model) {
        QVDeviceSettings::setIdiom(idiom);
        QVDeviceSettings::setScreenScale(scale);
        QVDeviceSettings::setScreenSize(size);
        QVDeviceSettings::setDeviceModel(model);
    }
};

// ---- OS releases -----------------------------------------------------------------------------------

TEST_F(DevicePredicatesTest, VersionCodeLadder) {
    // The third number of a version is ignored, and a version between two known releases moves to
    // a neighbour: 6.2 gets 70000 and 9.4 gets 100000, but 8.10 stays at 80400. The last case also
    // shows that the minor number is compared as a number, since read as 8.1 it would give 80100.
    // Below 3.2, and for empty text, the code is 0; above 10.0 it is 999999. The codes need not
    // follow the digits, as 6.1.3 gives 61000, but they rise with the release.
    const std::pair<const char*, int32_t> cases[] = {
        {"2.2.1", 0},      {"3.1.3", 0},      {"3.2", 30200},    {"3.2.2", 30200},  {"4.0", 40000},
        {"4.1", 40100},    {"4.2.1", 40200},  {"4.3.5", 40300},  {"5.0.1", 50000}, {"5.1.1", 50100},
        {"6.0", 60000},    {"6.1.3", 61000},  {"6.2", 70000},    {"7.0", 70000},   {"7.0.4", 70000},
        {"7.1.2", 70100},  {"8.0", 80000},    {"8.1.3", 80100},  {"8.2", 80200},   {"8.3", 80300},
        {"8.4.1", 80400},  {"8.10", 80400},   {"9.0", 90000},    {"9.1", 90100},   {"9.2.1", 90200},
        {"9.3.5", 90300},  {"9.4", 100000},   {"10.0", 100000},  {"10.0.2", 100000}, {"10.1", 999999},
        {"10.3", 999999},  {"11.0", 999999},  {"", 0},
    };
    for (const auto& [version, code] : cases) EXPECT_EQ(QVSystemVersionCodeForVersion(version), code) << version;
}

// The edges matter most here. 6.2 satisfies isAmbrel because it shares the code 70000 with 7.0.
// 10.3 has the code 999999, so it passes isLumbraOrLater and fails both isLumbra and
// isLumbraOrEarlier. 3.1 has the code 0, so it passes isRavikOrEarlier without being isRavik.
TEST_F(DevicePredicatesTest, ReleasePredicatesFollowTheSettingsVersion) {
    struct Case {
        const char* version;
        bool (*predicate)();
        bool expected;
        // Printed on failure, since a function pointer gives no readable name.
        const char* name;
    };
    const Case cases[] = {
        {"6.1.3", isZabir, true, "isZabir"},
        {"6.1.3", isYelmoOrLater, true, "isYelmoOrLater"},
        {"6.1.3", isAmbrelOrLater, false, "isAmbrelOrLater"},
        {"6.1.3", isYelmo, false, "isYelmo"},
        {"7.0.4", isAmbrel, true, "isAmbrel"},
        {"6.2", isAmbrel, true, "isAmbrel"},
        {"8.0", isCendro, true, "isCendro"},
        {"8.0", isCendroOrEarlier, true, "isCendroOrEarlier"},
        {"8.0", isCendroOrLater, true, "isCendroOrLater"},
        {"8.0", isCendroDimbaOrLater, false, "isCendroDimbaOrLater"},
        {"8.1.3", isCendroDimba, true, "isCendroDimba"},
        {"8.4.1", isGarrow, true, "isGarrow"},
        {"9.3", isKavrin, true, "isKavrin"},
        {"10.0.2", isLumbra, true, "isLumbra"},
        {"10.3", isLumbra, false, "isLumbra"},
        {"10.3", isLumbraOrLater, true, "isLumbraOrLater"},
        {"10.3", isLumbraOrEarlier, false, "isLumbraOrEarlier"},
        {"10.3", isRavikOrLater, true, "isRavikOrLater"},
        {"3.1", isRavikOrEarlier, true, "isRavikOrEarlier"},
        {"3.1", isRavik, false, "isRavik"},
        {"3.2", isRavik, true, "isRavik"},
        {"4.3", isVessa, true, "isVessa"},
        {"5.0", isWrenloOrLater, true, "isWrenloOrLater"},
        {"4.3", isWrenloOrLater, false, "isWrenloOrLater"},
    };
    for (const auto& c : cases) {
        // The version changes between rows within one test, so a predicate that kept its answer
        // from an earlier row would fail: isLumbra must be true on 10.0.2 and false on 10.3 right
        // after.
        QVDeviceSettings::setSystemVersion(c.version);
        EXPECT_EQ(c.predicate(), c.expected) << c.name << " on " << c.version;
    }
}

TEST_F(DevicePredicatesTest, ExactlyOneBareReleasePredicateHoldsForEachRelease) {
    // This list and the versions below run in parallel, 21 entries each. Entry 11, isCendro,
    // belongs to entry 11, 8.0. A new release has to be inserted at the same position in both.
    bool (*const bare[])() = {isRavik, isSulm,  isTovin,  isUlbra,  isVessa,       isWrenlo,      isXarn,
                              isYelmo, isZabir, isAmbrel, isBorva,  isCendro,      isCendroDimba, isCendroEfral,
                              isFennik, isGarrow, isHulvan, isIvrel, isJorven, isKavrin, isLumbra};
    const char* versions[] = {"3.2", "4.0", "4.1", "4.2", "4.3", "5.0", "5.1", "6.0", "6.1", "7.0", "7.1",
                              "8.0", "8.1", "8.2", "8.3", "8.4", "9.0", "9.1", "9.2", "9.3", "10.0"};
    for (size_t v = 0; v < std::size(versions); ++v) {
        QVDeviceSettings::setSystemVersion(versions[v]);
        // Asks every predicate on every version, 441 checks, so overlaps between neighbours show
        // up as well as missing matches.
        for (size_t p = 0; p < std::size(bare); ++p) EXPECT_EQ(bare[p](), p == v) << versions[v] << " predicate " << p;
    }
}

TEST_F(DevicePredicatesTest, DefaultsAreAPhoneOfTheNewestNamedRelease) {
    // SetUp has already reset once, but with the caller's environment in view. The variables are
    // removed first and the settings reset again, or a value from the shell would stand in for a
    // default.
    for (const char* name : {"MB_DEVICE_IDIOM", "MB_SCREEN_SCALE", "MB_SCREEN_SIZE", "MB_OS_VERSION", "MB_DEVICE_MACHINE", "MB_SCREEN_WIDTH", "MB_SCREEN_HEIGHT",
                             "MB_DEVICE_CHIP_ID"}) {
        unsetenv(name);
    }
    QVDeviceSettings::reset();
    EXPECT_TRUE(isPhone());
    EXPECT_FALSE(isPad());
    EXPECT_EQ(QVDeviceSettings::screenScale(), 2);
    EXPECT_TRUE(isRetina());
    EXPECT_TRUE(isLumbra());
    // The default screen is 375 by 667 points, above the height of 568 at which a phone counts as
    // tall.
    EXPECT_TRUE(isTallPhone());
    EXPECT_TRUE(isPortrait());
    EXPECT_TRUE(isMultitaskingSupported());
}

TEST_F(DevicePredicatesTest, SettingsComeFromTheEnvironment) {
    // The last argument of 1 lets setenv replace a value that the caller's environment already
    // holds.
    setenv("MB_DEVICE_IDIOM", "tablet", 1);
    setenv("MB_SCREEN_SCALE", "1", 1);
    setenv("MB_SCREEN_SIZE", "1024x1366", 1);
    setenv("MB_OS_VERSION", "8.4.1", 1);
    setenv("MB_DEVICE_MACHINE", "iPad2,5", 1);
    setenv("MB_DEVICE_CHIP_ID", "0x8003", 1);
    // The new variables take effect through this reset; the one in SetUp ran before they were set.
    QVDeviceSettings::reset();
    EXPECT_EQ(UIScreen::mainScreen()->bounds().size, (CGSize{1024, 1366}));
    EXPECT_TRUE(isPad());
    EXPECT_FALSE(isRetina());
    EXPECT_EQ(QVDeviceSettings::screenSize(), (QVScreenSize{1024, 1366}));
    EXPECT_TRUE(isGarrow());
    EXPECT_TRUE(isZ70());
    // The chip identifier is given as hexadecimal text and has to arrive as the number 0x8003, the
    // same value that HardwareAndDeviceAnswers sets directly.
    EXPECT_TRUE(isZ77());

    // Values that cannot be read fall back to the defaults.
    setenv("MB_DEVICE_IDIOM", "watch", 1);
    // Zero parses as a number but is no usable scale, so the result is the default 2 and not the 1
    // read a moment ago.
    setenv("MB_SCREEN_SCALE", "0", 1);
    setenv("MB_SCREEN_SIZE", "wide", 1);
    QVDeviceSettings::reset();
    EXPECT_TRUE(isPhone());
    EXPECT_EQ(QVDeviceSettings::screenScale(), 2);
    EXPECT_EQ(QVDeviceSettings::screenSize(), (QVScreenSize{375, 667}));

    // The screen's own variables are read too.
    unsetenv("MB_SCREEN_SIZE");
    // MB_SCREEN_SIZE is unset just before, so the size can come only from this pair.
    setenv("MB_SCREEN_WIDTH", "320", 1);
    setenv("MB_SCREEN_HEIGHT", "480", 1);
    QVDeviceSettings::reset();
    EXPECT_EQ(QVDeviceSettings::screenSize(), (QVScreenSize{320, 480}));
    EXPECT_TRUE(isShortPhone());
    unsetenv("MB_SCREEN_WIDTH");
    unsetenv("MB_SCREEN_HEIGHT");

    // The fixture resets the settings but not the environment. Without this loop the reset in
    // TearDown, and those of later tests, would pick the values up again.
    for (const char* name : {"MB_DEVICE_IDIOM", "MB_SCREEN_SCALE", "MB_SCREEN_SIZE", "MB_OS_VERSION", "MB_DEVICE_MACHINE", "MB_SCREEN_WIDTH", "MB_SCREEN_HEIGHT",
                             "MB_DEVICE_CHIP_ID"}) {
        unsetenv(name);
    }
}

// An accepted option returns true and takes effect at once. A refused one returns false and must
// leave the earlier value standing, which is why idiom and scale are checked again after the bad
// input.
TEST_F(DevicePredicatesTest, CommandLineOptions) {
    EXPECT_TRUE(QVDeviceSettings::setOption("device-idiom", "tv"));
    EXPECT_TRUE(QVDeviceSettings::setOption("screen-scale", "3"));
    EXPECT_TRUE(QVDeviceSettings::setOption("screen-size", "414x736"));
    EXPECT_TRUE(QVDeviceSettings::setOption("os-version", "9.2"));
    EXPECT_TRUE(QVDeviceSettings::setOption("device-model", "iPhone7,1"));
    EXPECT_TRUE(isTV());
    EXPECT_TRUE(isJorven());
    EXPECT_TRUE(isZ73());
    EXPECT_TRUE(isZ73Width());

    EXPECT_FALSE(QVDeviceSettings::setOption("device-idiom", "watch"));
    EXPECT_FALSE(QVDeviceSettings::setOption("screen-scale", "-1"));
    EXPECT_FALSE(QVDeviceSettings::setOption("screen-size", "414"));
    // A width and a separator are not enough; the height must be there too.
    EXPECT_FALSE(QVDeviceSettings::setOption("screen-size", "414x"));
    EXPECT_FALSE(QVDeviceSettings::setOption("colour", "red"));
    EXPECT_TRUE(isTV());
    EXPECT_EQ(QVDeviceSettings::screenScale(), 3);
    // Drawing reads the same screen.
    EXPECT_EQ(UIScreen::mainScreen()->scale(), 3);
    EXPECT_EQ(UIScreen::mainScreen()->bounds().size, (CGSize{414, 736}));
}

// ---- Devices ---------------------------------------------------------------------------------------

TEST_F(DevicePredicatesTest, EveryDevice) {
    // One row holds the four inputs for useDevice, followed by the answers expected from the
    // predicates.
    struct Device {
        const char* name;
        QVDeviceIdiom idiom;
        double scale;
        QVScreenSize size;
        const char* model;
        bool pad, phone, tv, touch, tall, retina, z73Width, z74Width;
        int modelPredicate;  // index into the model predicates below, -1 for none
    };
    // The position in this list is the number that modelPredicate refers to. isZ77 is not among
    // them because it depends on the chip answers, which this table does not set.
    bool (*const models[])() = {isZ70, isZ71, isZ72, isZ73, isZ74, isZ75, isZ76};
    // The tv row shows how the predicates overlap: it counts as a phone because it is not a pad,
    // and as tall and of the large width because 1920 by 1080 exceeds both limits. The pads are
    // never tall, although 1024 is above 568. A width of 320 satisfies neither width predicate.
    const Device devices[] = {
        {"small phone", QVDeviceIdiom::Phone, 1, {320, 480}, "iPhone2,1", false, true, false, false, false, false, false, false, -1},
        {"media player", QVDeviceIdiom::Phone, 2, {320, 568}, "iPod5,1", false, true, false, true, true, true, false, false, 1},
        {"4-inch phone", QVDeviceIdiom::Phone, 2, {320, 568}, "iPhone6,1", false, true, false, false, true, true, false, false, 2},
        {"large phone", QVDeviceIdiom::Phone, 3, {414, 736}, "iPhone7,1", false, true, false, false, true, true, true, false, 3},
        {"phone", QVDeviceIdiom::Phone, 2, {375, 667}, "iPhone7,2", false, true, false, false, true, true, false, true, 4},
        {"next large phone", QVDeviceIdiom::Phone, 3, {414, 736}, "iPhone8,2", false, true, false, false, true, true, true, false, 5},
        {"next phone", QVDeviceIdiom::Phone, 2, {375, 667}, "iPhone8,1", false, true, false, false, true, true, false, true, 6},
        {"small tablet", QVDeviceIdiom::Tablet, 1, {768, 1024}, "iPad2,5", true, false, false, false, false, false, true, false, 0},
        {"tablet", QVDeviceIdiom::Tablet, 2, {768, 1024}, "iPad5,3", true, false, false, false, false, true, true, false, -1},
        {"tv", QVDeviceIdiom::TV, 1, {1920, 1080}, "AppleTV5,3", false, true, true, false, true, false, true, false, -1},
    };
    // The same table must hold on both releases, so the expected answers may not depend on which
    // rule a release uses to measure the screen.
    for (const char* version : {"7.1", "10.0"}) {
        QVDeviceSettings::setSystemVersion(version);
        for (const auto& d : devices) {
            useDevice(d.idiom, d.scale, d.size, d.model);
            // Adds device and version to every failure in this pass, as the expectations
            // themselves name only the predicate.
            SCOPED_TRACE(std::string(d.name) + " on " + version);
            EXPECT_EQ(isPad(), d.pad);
            EXPECT_EQ(isPhone(), d.phone);
            EXPECT_EQ(isTV(), d.tv);
            EXPECT_EQ(isTouch(), d.touch);
            EXPECT_EQ(isTallPhone(), d.tall);
            // Among devices that are not pads, short is the exact opposite of tall; a pad is
            // neither.
            EXPECT_EQ(isShortPhone(), !d.pad && !d.tall);
            EXPECT_EQ(isRetina(), d.retina);
            EXPECT_EQ(isZ73Width(), d.z73Width);
            EXPECT_EQ(isZ74Width(), d.z74Width);
            // The 7 must match the length of models. A modelPredicate of -1 equals no index, so
            // all seven have to be false.
            for (int m = 0; m < 7; ++m) EXPECT_EQ(models[m](), m == d.modelPredicate) << "isZ7" << m;
        }
    }
}

TEST_F(DevicePredicatesTest, ScreenEdges) {
    useDevice(QVDeviceIdiom::Phone, 2, {320, 568}, "iPhone6,1");
    EXPECT_TRUE(isTallPhone());
    // Half a point under the limit, which is 1135 pixels at scale 2 against 1136 for the full 568
    // points.
    QVDeviceSettings::setScreenSize({320, 567.5});
    EXPECT_FALSE(isTallPhone());
    EXPECT_TRUE(isShortPhone());
    QVDeviceSettings::setSystemVersion("7.0");  // the older rule reads the bounds in points
    EXPECT_FALSE(isTallPhone());
    QVDeviceSettings::setScreenSize({320, 568});
    EXPECT_TRUE(isTallPhone());

    // Exactly 414 x scale pixels wide is the large width, not the smaller one.
    useDevice(QVDeviceIdiom::Phone, 3, {414, 736}, "iPhone7,1");
    EXPECT_TRUE(isZ73Width());
    EXPECT_FALSE(isZ74Width());
    // At scale 3 the limit is 1242 pixels and 413.9 points make 1241.7, so the width drops to the
    // smaller class. The same happens below at 375 points: the limit is 1125 and 374.9 gives
    // 1124.7.
    QVDeviceSettings::setScreenSize({413.9, 736});
    EXPECT_FALSE(isZ73Width());
    EXPECT_TRUE(isZ74Width());
    QVDeviceSettings::setScreenSize({374.9, 667});
    EXPECT_FALSE(isZ74Width());

    // A model identifier that begins with a known one matches it.
    QVDeviceSettings::setDeviceModel("iPhone7,10");
    EXPECT_TRUE(isZ73());
    // The match works in one direction only: this text is shorter than the known identifier and so
    // cannot begin with it.
    QVDeviceSettings::setDeviceModel("iPhone7");
    EXPECT_FALSE(isZ73());
}

TEST_F(DevicePredicatesTest, Orientation) {
    struct Case {
        int statusBar;
        bool portrait, landscape;
    };
    // Values 1 and 2 are portrait, 3 and 4 landscape. 0 is neither, so isLandscape cannot be
    // written as the negation of isPortrait.
    for (const Case& c : {Case{1, true, false}, Case{2, true, false}, Case{3, false, true}, Case{4, false, true},
                          Case{0, false, false}}) {
        QVDeviceSettings::setStatusBarOrientation(c.statusBar);
        EXPECT_EQ(isPortrait(), c.portrait) << c.statusBar;
        EXPECT_EQ(isLandscape(), c.landscape) << c.statusBar;
    }

    // Lying face up with a portrait status bar: not portrait until the two agree once.
    QVDeviceSettings::setStatusBarOrientation(1);
    QVDeviceSettings::setDeviceOrientation(5);
    EXPECT_FALSE(isTruePortrait());
    // Asked twice on purpose: asking alone must not count as the agreement.
    EXPECT_FALSE(isTruePortrait());
    QVDeviceSettings::setStatusBarOrientation(3);  // landscape: the flat device agrees now
    EXPECT_FALSE(isTruePortrait());
    // From then on the status bar decides, whatever the device says.
    QVDeviceSettings::setStatusBarOrientation(1);
    EXPECT_TRUE(isTruePortrait());
    // The device now reports a landscape value while the status bar still says portrait, and the
    // answer stays true.
    QVDeviceSettings::setDeviceOrientation(3);
    EXPECT_TRUE(isTruePortrait());
    QVDeviceSettings::setStatusBarOrientation(4);
    EXPECT_FALSE(isTruePortrait());

    // Another device (new settings) starts over.
    QVDeviceSettings::setIdiom(QVDeviceIdiom::Tablet);
    QVDeviceSettings::setStatusBarOrientation(1);
    QVDeviceSettings::setDeviceOrientation(6);
    EXPECT_FALSE(isTruePortrait());
}

TEST_F(DevicePredicatesTest, HardwareAndDeviceAnswers) {
    EXPECT_FALSE(isARMv6());
    // These two answers depend on the machine that runs the test, so they are compared with the
    // process info and not with fixed numbers.
    EXPECT_EQ(isMulticore(), NSProcessInfo::processInfo()->activeProcessorCount() != 1);
    EXPECT_EQ(physicalMemory(), NSProcessInfo::processInfo()->physicalMemory());
    EXPECT_GT(physicalMemory(), uint64_t{0});

    // With no answer at all the predicate says false, although the default after a reset is true.
    QVDeviceSettings::setMultitaskingSupported(std::nullopt);
    EXPECT_FALSE(isMultitaskingSupported());
    QVDeviceSettings::setMultitaskingSupported(true);
    EXPECT_TRUE(isMultitaskingSupported());

    EXPECT_FALSE(isZ77());  // no answers
    QVDeviceSettings::setDeviceAnswer(QVDeviceChipIdentifierQuestion, Value(int64_t{0x8003}));
    EXPECT_TRUE(isZ77());
    QVDeviceSettings::setDeviceAnswer(QVDeviceChipIdentifierQuestion, Value(int64_t{0x7003}));
    EXPECT_FALSE(isZ77());
    // The family question's own answer wins over the chip identifier.
    QVDeviceSettings::setDeviceAnswer(QVDeviceChipFamilyQuestion, Value(true));
    // The chip identifier is still 0x7003, which gave false on its own a moment ago.
    EXPECT_TRUE(isZ77());
    QVDeviceSettings::setDeviceAnswer(QVDeviceChipIdentifierQuestion, Value(int64_t{0x8000}));
    QVDeviceSettings::setDeviceAnswer(QVDeviceChipFamilyQuestion, Value(false));
    EXPECT_FALSE(isZ77());
}

// Settings are written before any thread starts, so the threads only read. They may all be the
// first to ask, and each must still see the answers for 9.1 on a tablet.
TEST_F(DevicePredicatesTest, KeptAnswersAreSafeToRace) {
    QVDeviceSettings::setSystemVersion("9.1");
    QVDeviceSettings::setIdiom(QVDeviceIdiom::Tablet);
    std::vector<std::thread> threads;
    // Atomic because all eight threads may count at once; gtest expectations stay on the main
    // thread.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                if (!isIvrel() || !isPad() || isPhone()) ++wrong;
            }
        });
    }
    // Joining comes before the count is read, and before TearDown resets settings that the threads
    // would still be reading.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

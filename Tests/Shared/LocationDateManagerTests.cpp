/*
 * Exercises LocationDateManager through the notifications it posts and the state it reports, while
 * the tests control the device's position, permission, locale, clock and time zone. The fixture
 * turns each notification into a line of text, so a test can compare order and content in one
 * list. A typical test puts its settings in place, makes the manager, changes a setting, runs the
 * main loop and then looks at the recorded lines. The settings are shared by the whole process, so
 * the fixture sets them before each test and puts them back afterwards. Two tests at the end use
 * no fixture and check the day and city rules alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreLocation/CLLocationSettings.h"
#include "Dispatch/Dispatch.h"
#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSCalendar.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSTimeZone.h"
#include "LocationDateManager.h"
#include "MapKit/MKTypes.h"
#include "Support/RunLoopTestSupport.h"
#include "UIKit/UIApplication.h"

namespace {

// Between 27 and 28 miles apart, far beyond the manager's one-mile distance filter, so a move from
// one to the other is always reported.
constexpr CLLocationCoordinate2D kSanFrancisco{37.7749, -122.4194};
constexpr CLLocationCoordinate2D kPaloAlto{37.4419, -122.1430};

// Runs the main queue until everything dispatched so far (and what that dispatched) has run.
void drainMainQueue() {
    // Each round puts a marker at the end of the queue and waits for it, so whatever was queued
    // earlier has run by then. Blocks which that work queued land behind the marker and are
    // covered by the next round; four rounds follow a chain of such steps. A failed ASSERT leaves
    // only this function, not the calling test.
    for (int round = 0; round < 4; ++round) {
        bool done = false;
        dispatch_async(dispatch_get_main_queue(), [&] { done = true; });
        ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
    }
}

// Records the three notifications of the manager for the tests. The manager itself is not made
// here, because what it does at the start depends on settings that differ from test to test.
class LocationDateManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        NSLocale::setCurrentLocaleIdentifier("en_US");  // theaters on
        CLLocationSettings::reloadFromEnvironment();
        // The explicit values come after the reload so that they have the last word: no position,
        // permission given, services on.
        CLLocationSettings::setPosition(std::nullopt);
        CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusAuthorizedWhenInUse);
        CLLocationSettings::setLocationServicesEnabled(true);
        // A shared manager left by other tests would answer the same setting changes.
        LocationDateManager::setSharedInstance(nullptr);
        // Changes already queued are delivered before the observers exist; otherwise they could
        // turn up as the first events of the test.
        drainMainQueue();
        auto center = NSNotificationCenter::defaultCenter();
        for (const char* name :
             {kLocationChangedNotification, kCurrentLocationChangedNotification, kDateChangedNotification}) {
            // All three names share one handler and are registered under `this`, so the single
            // removeObserver call in TearDown takes them all away.
            center->addObserver_selector_name_object(
                this,
                [this](const NSNotification& n) {
                    // The place is added only when the notification carries a placemark, and the
                    // mark for the date only when the user info holds one. A change to San
                    // Francisco reads "LocationChangedNotification San Francisco"; the same
                    // notification without a place is the bare name.
                    std::string line = n.name();
                    if (auto place = std::dynamic_pointer_cast<CLPlacemark>(n.object())) line += " " + place->locality();
                    if (n.userInfo()[kDateChangedDateKey].isDate()) line += " (date)";
                    events.push_back(line);
                },
                name, nullptr);
        }
    }
    void TearDown() override {
        // Comes first because the handler writes into this fixture: nothing that the following
        // steps set off may reach it any more.
        NSNotificationCenter::defaultCenter()->removeObserver(this);
        manager.reset();
        LocationDateManager::setSharedInstance(nullptr);
        CLLocationSettings::reloadFromEnvironment();
        NSLocale::setCurrentLocaleIdentifier("");
        // Some tests install a clock that reads a local variable of the test body. It has to go
        // before the drain below runs work that might ask for the time.
        NSDate::setClock(nullptr);
        NSTimeZone::setDefaultTimeZone(nullptr);
        drainMainQueue();
    }

    // Runs the loop until the last event is `line`.
    bool runUntilEvent(const std::string& line) {
        // The whole line has to match, place included. Only the last event is looked at, so
        // callers compare the full list afterwards to see what came before it.
        return runMainLoopUntil([&] { return !events.empty() && events.back() == line; });
    }

    // In the order of posting. Tests clear it between stages so that each comparison covers one
    // change only.
    std::vector<std::string> events;
    // Null until the test calls make, which it does after choosing position, permission, locale or
    // clock.
    std::shared_ptr<LocationDateManager> manager;
};

TEST_F(LocationDateManagerTest, TheDevicesPlaceIsAnnouncedBeforeThePlaceInUse) {
    CLLocationSettings::setPosition(kSanFrancisco);
    manager = LocationDateManager::make();
    ASSERT_NE(manager->locationMananger(), nullptr);
    // 1609.34 metres is one mile, the limit that the moves further down are measured against.
    EXPECT_EQ(manager->locationMananger()->distanceFilter(), 1609.34);
    EXPECT_EQ(manager->locationMananger()->desiredAccuracy(), kCLLocationAccuracyKilometer);
    manager->setLocationAsCurrentLocation();  // the device's placemark is not known yet
    ASSERT_TRUE(runUntilEvent("LocationChangedNotification San Francisco"));
    // The second line has no place because it was posted while the placemark was still unknown.
    // The last two follow once it has been found: first the device's own place, then the place in
    // use.
    EXPECT_EQ(events, (std::vector<std::string>{"DateChangedNotification (date)", "LocationChangedNotification",
                                                "CurrentLocationChangedNotification San Francisco",
                                                "LocationChangedNotification San Francisco"}));
    EXPECT_TRUE(manager->isLocationCurrentLocation());
    EXPECT_EQ(manager->locationCity(), "San Francisco");

    // The device moves more than a mile: both again, in the same order.
    events.clear();
    CLLocationSettings::setPosition(kPaloAlto);
    ASSERT_TRUE(runUntilEvent("LocationChangedNotification Palo Alto"));
    EXPECT_EQ(events, (std::vector<std::string>{"CurrentLocationChangedNotification Palo Alto",
                                                "LocationChangedNotification Palo Alto"}));

    // Less than a mile: the distance filter keeps it out.
    events.clear();
    // 0.005 degrees of latitude is about 556 metres, roughly a third of the filter's 1609.34.
    CLLocationSettings::setPosition(CLLocationCoordinate2D{kPaloAlto.latitude + 0.005, kPaloAlto.longitude});
    // No event is expected, so there is none to wait for; draining gives an unwanted one the time
    // to be recorded.
    drainMainQueue();
    EXPECT_TRUE(events.empty());
}

TEST_F(LocationDateManagerTest, ASearchedPlaceStaysWhileTheDeviceMoves) {
    CLLocationSettings::setPosition(kSanFrancisco);
    manager = LocationDateManager::make();
    // The search below is limited to the surroundings of the device, so the device's place has to
    // be known first.
    ASSERT_TRUE(runMainLoopUntil([&] { return manager->isCurrentLocationAvailable(); }));
    events.clear();

    std::shared_ptr<CLPlacemark> found;
    std::optional<NSError> error;
    bool answered = false;
    // The handler writes to locals by reference, so the test waits for `answered` before it reads
    // them or goes on.
    manager->setLocationAsSearchString_withCompletionHandler("Oakland", [&](const auto& p, const auto& e) {
        found = p;
        error = e;
        answered = true;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return answered; }));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->locality(), "Oakland");
    EXPECT_FALSE(error);
    // The manager uses the very placemark it handed to the handler, hence the comparison of
    // pointers.
    EXPECT_EQ(manager->placemark(), found);
    EXPECT_FALSE(manager->isLocationCurrentLocation());
    EXPECT_EQ(events, std::vector<std::string>{"LocationChangedNotification Oakland"});

    // Only within 30 miles of the device: Chicago is not found, and nothing changes.
    events.clear();
    // Without this reset the wait would end at once and the checks would see Oakland's answer
    // again.
    answered = false;
    manager->setLocationAsSearchString_withCompletionHandler("Chicago", [&](const auto& p, const auto& e) {
        found = p;
        error = e;
        answered = true;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return answered; }));
    EXPECT_EQ(found, nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, MKErrorPlacemarkNotFound);
    EXPECT_EQ(manager->locationCity(), "Oakland");

    // The device moves: only its own placemark is announced.
    CLLocationSettings::setPosition(kPaloAlto);
    ASSERT_TRUE(runUntilEvent("CurrentLocationChangedNotification Palo Alto"));
    // The event for a place in use would come right after the device's own, as in the first test.
    // Draining shows that none follows while a searched place is in use.
    drainMainQueue();
    EXPECT_EQ(events, std::vector<std::string>{"CurrentLocationChangedNotification Palo Alto"});
    EXPECT_EQ(manager->locationCity(), "Oakland");

    // Back to the device's location at once.
    events.clear();
    manager->setLocationAsCurrentLocation();
    // Checked without running the loop: the device's placemark is already known, so the switch is
    // announced inside the call.
    EXPECT_EQ(events, std::vector<std::string>{"LocationChangedNotification Palo Alto"});
}

TEST_F(LocationDateManagerTest, AskingForPermissionOnceAndTheAnswers) {
    struct Case {
        CLAuthorizationStatus answer;
        bool locates;
    };
    // Both answers go through the same steps. Either one ends the need to ask, but only the
    // permission leads to a place: with a denial the last three checks all expect false.
    for (const Case c : {Case{kCLAuthorizationStatusAuthorizedWhenInUse, true}, Case{kCLAuthorizationStatusDenied, false}}) {
        SCOPED_TRACE(c.answer);
        CLLocationSettings::setPosition(kSanFrancisco);
        // Set again in each round, because the answer to the prompt replaces the undetermined
        // status.
        CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusNotDetermined);
        CLLocationSettings::setPromptAnswer(c.answer);
        drainMainQueue();
        // The count runs on across managers and tests, so only the difference from this value
        // means anything.
        const uint64_t asked = CLLocationManager::authorizationRequestCount();
        manager = LocationDateManager::make();
        EXPECT_TRUE(manager->needUserDetermination());
        EXPECT_TRUE(manager->isLocationAuthorizedAndEnabled());  // not determined counts as allowed
        manager->setLocationAsCurrentLocation();
        // One drain covers the request, the answer and, when allowed, the search for the device's
        // placemark.
        drainMainQueue();
        EXPECT_EQ(CLLocationManager::authorizationRequestCount(), asked + 1);
        EXPECT_FALSE(manager->needUserDetermination());
        EXPECT_EQ(manager->isLocationAuthorizedAndEnabled(), c.locates);
        EXPECT_EQ(manager->isCurrentLocationAvailable(), c.locates);
        EXPECT_EQ(manager->hasLocation(), c.locates);
        // The manager goes before the next round changes the status back, so that it cannot react
        // to settings meant for its successor.
        manager.reset();
    }
}

TEST_F(LocationDateManagerTest, RevokingPermissionForgetsTheDevicesPlaceButKeepsThePlaceInUse) {
    CLLocationSettings::setPosition(kSanFrancisco);
    manager = LocationDateManager::make();
    manager->setLocationAsCurrentLocation();
    ASSERT_TRUE(runMainLoopUntil([&] { return manager->isCurrentLocationAvailable(); }));
    // Both places have to be in before permission is taken away; otherwise a late announcement
    // would land in the cleared list.
    ASSERT_TRUE(runUntilEvent("LocationChangedNotification San Francisco"));
    events.clear();

    CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusDenied);
    drainMainQueue();
    // The device's place and the place in use are kept apart: the first is dropped here, while the
    // city below still comes from the second.
    EXPECT_FALSE(manager->isCurrentLocationAvailable());
    EXPECT_FALSE(manager->isLocationAuthorizedAndEnabled());
    EXPECT_FALSE(manager->locationMananger()->isUpdatingLocation());
    EXPECT_EQ(manager->locationCity(), "San Francisco");
    EXPECT_TRUE(events.empty());
    // Moving while denied announces nothing; only a searched place can be used.
    CLLocationSettings::setPosition(kPaloAlto);
    drainMainQueue();
    EXPECT_TRUE(events.empty());
    bool answered = false;
    manager->setLocationAsSearchString_withCompletionHandler("Chicago", [&](const auto&, const auto&) { answered = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return answered; }));
    EXPECT_EQ(manager->locationCity(), "Chicago");  // without a device place the search covers everywhere
}

TEST_F(LocationDateManagerTest, WithTheaterFeaturesOffThereIsNoLocationManager) {
    // Set before make, since the manager has or lacks its location manager from then on.
    // Permission and position are both present, so only the locale can be the reason for the
    // missing place.
    NSLocale::setCurrentLocaleIdentifier("en_GB");
    CLLocationSettings::setPosition(kSanFrancisco);
    manager = LocationDateManager::make();
    EXPECT_EQ(manager->locationMananger(), nullptr);
    manager->setLocationAsCurrentLocation();
    drainMainQueue();
    EXPECT_FALSE(manager->isCurrentLocationAvailable());
    EXPECT_FALSE(manager->hasLocation());
    // The date and the empty place are still announced, so observers get their first values
    // without location services.
    EXPECT_EQ(events, (std::vector<std::string>{"DateChangedNotification (date)", "LocationChangedNotification"}));
    EXPECT_EQ(manager->locationCity(), "");
}

TEST_F(LocationDateManagerTest, TheDayMovesOnAtMidnightOnlyWhenItWasTodayOrEarlier) {
    // Midnight depends on the default time zone, so it is fixed before any date is computed.
    NSTimeZone::setDefaultTimeZone(NSTimeZone::timeZoneWithName("America/Chicago"));
    auto calendar = NSCalendar::currentCalendar();
    NSDateComponents lateEvening;
    lateEvening.setYear(2026);
    lateEvening.setMonth(3);
    lateEvening.setDay(14);
    lateEvening.setHour(23);
    lateEvening.setMinute(59);
    lateEvening.setSecond(30);
    double now = calendar->dateFromComponents(lateEvening)->timeIntervalSinceReferenceDate();
    // The clock reads `now` by reference; adding to the variable is all it takes to move time.
    NSDate::setClock([&] { return now; });
    // Hour, minute and second are left unset and count as zero, which gives local midnight, the
    // form in which the manager keeps its date.
    auto day = [&](int d) {
        NSDateComponents c;
        c.setYear(2026);
        c.setMonth(3);
        c.setDay(d);
        return *calendar->dateFromComponents(c);
    };

    manager = LocationDateManager::make();
    EXPECT_EQ(manager->date(), day(14));
    EXPECT_TRUE(manager->isDateToday());

    events.clear();
    now += 60;  // 00:00:30 on the 15th
    // The question is answered against the clock at the time of asking, while the stored date
    // still says the 14th. It moves only with the time change simulated next.
    EXPECT_FALSE(manager->isDateToday());
    UIApplication::sharedApplication()->simulateSignificantTimeChange();
    EXPECT_EQ(events, std::vector<std::string>{"DateChangedNotification (date)"});
    EXPECT_EQ(manager->date(), day(15));
    EXPECT_TRUE(manager->isDateToday());

    // A later day chosen stays when the next midnight passes; the same day again is posted again.
    manager->setDate(day(17));
    manager->setDate(day(17));
    events.clear();
    // Now 00:00:30 on the 16th. The chosen 17th is still ahead, so the date is left alone and
    // nothing is posted. No clock change falls on these days, so 86400 seconds is exactly one day.
    now += 86400;
    UIApplication::sharedApplication()->simulateSignificantTimeChange();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(manager->date(), day(17));
}

// Here the application notices midnight by itself, where the previous test simulated the time
// change.
TEST_F(LocationDateManagerTest, TheRunningApplicationMovesTheDayAtMidnight) {
    NSTimeZone::setDefaultTimeZone(NSTimeZone::timeZoneWithName("America/Chicago"));
    auto calendar = NSCalendar::currentCalendar();
    auto at = [&](int day, int hour, int minute, int second) {
        NSDateComponents c;
        c.setYear(2026);
        c.setMonth(3);
        c.setDay(day);
        c.setHour(hour);
        c.setMinute(minute);
        c.setSecond(second);
        return calendar->dateFromComponents(c)->timeIntervalSinceReferenceDate();
    };
    double now = at(14, 23, 59, 30);
    NSDate::setClock([&] { return now; });
    int timeChanges = 0;
    // The address of the counter serves as the observer's identity, and the same address removes
    // it at the end.
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        &timeChanges, [&](const NSNotification&) { ++timeChanges; }, UIApplicationSignificantTimeChangeNotification,
        nullptr);
    // Made after the clock is installed, so that the application starts its life on the 14th.
    auto app = std::make_shared<UIApplication>();
    UIApplication::setSharedApplication(app);
    app->finishLaunchingWithOptions(Value());

    manager = LocationDateManager::make();
    EXPECT_EQ(manager->date(), NSDate(at(14, 0, 0, 0)));
    events.clear();

    // Two clocks move together: the date goes from 23:59:30 to 00:00:10, and the monotonic clock,
    // which decides when delayed work is due, advances by the same 40 seconds.
    now = at(15, 0, 0, 10);
    MonotonicClock::advanceSeconds(40);
    EXPECT_TRUE(runUntilEvent("DateChangedNotification (date)"));
    EXPECT_EQ(manager->date(), NSDate(at(15, 0, 0, 0)));
    EXPECT_TRUE(manager->isDateToday());
    // Posted once: the next look at the clock, on the same day, changes nothing.
    MonotonicClock::advanceSeconds(UIApplication::kDayCheckInterval);
    drainMainQueue();
    // `now` still reads 00:00:10 on the 15th, so the second look finds the day it already knows.
    EXPECT_EQ(timeChanges, 1);
    EXPECT_EQ(events, std::vector<std::string>{"DateChangedNotification (date)"});

    // The handler refers to locals of this test and must not outlive them.
    NSNotificationCenter::defaultCenter()->removeObserver(&timeChanges);
    UIApplication::setSharedApplication(nullptr);
}

TEST(LocationDateManagerDayTest, DaysAreLocalMidnight) {
    NSTimeZone::setDefaultTimeZone(NSTimeZone::timeZoneWithName("America/Los_Angeles"));
    auto calendar = NSCalendar::currentCalendar();
    struct Case {
        int month, day, hour, minute;
    };
    // Midday, the last second of a day, and the days either side of the spring clock change.
    for (const Case c : {Case{6, 1, 12, 0}, Case{12, 31, 23, 59}, Case{3, 8, 1, 30}, Case{3, 8, 3, 30}}) {
        NSDateComponents when;
        when.setYear(2026);
        when.setMonth(c.month);
        when.setDay(c.day);
        when.setHour(c.hour);
        when.setMinute(c.minute);
        // On 8 March 2026 clocks in Los Angeles jump from 2:00 to 3:00, so 3:30 is only two and a
        // half hours after midnight. Taking off three and a half hours of elapsed time would end
        // at 23:00 on the 7th; the day has to be found through the calendar.
        const NSDate day = LocationDateManager::dateAsOnlyDay(*calendar->dateFromComponents(when));
        const NSDateComponents parts = calendar->components_fromDate(
            NSCalendarUnitYear | NSCalendarUnitMonth | NSCalendarUnitDay | NSCalendarUnitHour | NSCalendarUnitMinute |
                NSCalendarUnitSecond,
            day);
        EXPECT_EQ(parts.month(), c.month);
        EXPECT_EQ(parts.day(), c.day);
        EXPECT_EQ(parts.hour(), 0);
        EXPECT_EQ(parts.minute(), 0);
        EXPECT_EQ(parts.second(), 0);
    }
    // No fixture does this here, and the zone would stay in force for later tests.
    NSTimeZone::setDefaultTimeZone(nullptr);
}

TEST(LocationDateManagerCityTest, CityIsLocalityElseCountyElseName) {
    auto manager = std::make_shared<LocationDateManager>();  // not initialized: no location services
    struct Case {
        const char* locality;
        const char* county;
        const char* name;
        const char* city;
    };
    // The first text that is not empty wins, in the order locality, county, name. With all three
    // empty the city is empty too.
    for (const Case c : {Case{"Springfield", "Sangamon County", "62701", "Springfield"},
                         Case{"", "Sangamon County", "62701", "Sangamon County"}, Case{"", "", "62701", "62701"},
                         Case{"", "", "", ""}}) {
        CLPlacemark::Fields fields;
        fields.locality = c.locality;
        fields.subAdministrativeArea = c.county;
        fields.name = c.name;
        // The placemark has no position, which does not matter here: the city comes from its text
        // fields alone.
        manager->setPlacemark(std::make_shared<CLPlacemark>(nullptr, fields));
        EXPECT_EQ(manager->locationCity(), c.city);
    }
}

}  // namespace

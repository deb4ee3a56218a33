#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "Foundation/NSDate.h"
#include "FavoriteLookupsGuard.h"
#include "Foundation/NSTimeZone.h"
#include "UIKit/UIDeviceSettings.h"

// Fixes what the model reads from its surroundings: the clock (15 June 2026, 19:00 UTC), the time
// zone (Los Angeles), the device (a retina phone) and the favourites (none: no lookups, whatever an
// earlier test or the favourites store installed); resets them afterwards.
class ModelTest : public ::testing::Test {
public:
    static constexpr double kNow1970 = 1781550000;

protected:
    void SetUp() override {
        NSDate::setClock([] { return NSDate::dateWithTimeIntervalSince1970(kNow1970).timeIntervalSinceReferenceDate(); });
        NSTimeZone::setDefaultTimeZone(NSTimeZone::timeZoneWithName("America/Los_Angeles"));
        setDevice(UIUserInterfaceIdiomPhone, 2);
        setFavoriteMovieLookup(nullptr);
        setFavoriteTheaterLookup(nullptr);
    }
    void TearDown() override {
        NSDate::setClock(nullptr);
        NSTimeZone::setDefaultTimeZone(nullptr);
        UIDeviceSettings::reloadFromEnvironment();
    }
    static void setDevice(UIUserInterfaceIdiom idiom, double scale) {
        UIDeviceSettings::setIdiom(idiom);
        UIDeviceSettings::setScreenScale(scale);
    }
    // Local midnight (Los Angeles) of a day, in seconds since 1970.
    static double midnight(int year, int month, int day);

private:
    FavoriteLookupsGuard favoriteLookups_;
};

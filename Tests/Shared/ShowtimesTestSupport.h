/*
 * Gives showtime tests a fixed moment, locale and chosen day, plus builders for the model objects
 * they need. SetUp installs a fresh manager as the shared instance and TearDown removes it again,
 * so no chosen day leaks from one test into the next. The builders go through local(), which ties
 * each time to the same day as the clock. A derived fixture that overrides SetUp must call this
 * one first.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "BasicDetails.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSLocale.h"
#include "LocationDateManager.h"
#include "ModelTestSupport.h"
#include "MovieShowings.h"
#include "MovieSummary.h"
#include "Theater.h"

// Showtimes on Monday 15 June 2026 in Los Angeles, seen at 14:05 that day (en_US), with that day
// chosen in a location and day manager of the test's own.
class ShowtimesTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        NSLocale::setCurrentLocaleIdentifier("en_US");
        // The clock is fixed before the manager exists, so whatever reads the time from here on
        // gets 14:05.
        setNow("2026-06-15 14:05:00");
        manager_ = std::make_shared<LocationDateManager>();
        LocationDateManager::setSharedInstance(manager_);
        manager_->setDate(local("2026-06-15 00:00:00"));
    }
    void TearDown() override {
        LocationDateManager::setSharedInstance(nullptr);
        manager_.reset();
        NSLocale::setCurrentLocaleIdentifier("");
        ModelTest::TearDown();
    }

    // "yyyy-MM-dd HH:mm:ss" in the default time zone.
    static NSDate local(const std::string& text) {
        // The result is unwrapped unchecked, so the text must match the pattern in full, seconds
        // included.
        NSDateFormatter formatter;
        formatter.setDateFormat("yyyy-MM-dd HH:mm:ss");
        return formatter.dateFromString(text).value();
    }
    static void setNow(const std::string& text) {
        const double seconds = local(text).timeIntervalSinceReferenceDate();
        // The seconds are worked out once and captured by value, so the clock stands still until
        // it is set again.
        NSDate::setClock([seconds] { return seconds; });
    }

    struct Time {
        std::string at;  // "HH:mm" or "HH:mm:ss" on 15 June 2026
        bool bargain = false;
    };
    // A showing of a movie of that running time with showtimes on the chosen day; partner code ""
    // (no tickets) unless given.
    static std::shared_ptr<MovieShowing> showing(const std::string& notes, int32_t runtimeMinutes, const std::vector<Time>& times,
                                                 const std::string& partnerCode = "", bool closedCaptioning = false) {
        auto details = std::make_shared<BasicDetails>();
        details->setRuntimeMinutes(runtimeMinutes);
        auto summary = std::make_shared<MovieSummary>();
        summary->setTitle("A Film");
        summary->setDetails(details);
        auto result = std::make_shared<MovieShowing>();
        // Notes "3D", 120 minutes and two times give "3D1202". Showings alike in all three share a
        // uid, so vary one of them where identity matters.
        result->setUid(notes + std::to_string(runtimeMinutes) + std::to_string(times.size()));
        result->setSummary(summary);
        result->setSpecialNotes(notes);
        result->setAa_code(partnerCode);
        result->setFandango_id("184711");
        result->setClosedCaptioning(closedCaptioning);
        std::vector<std::shared_ptr<Showtime>> showtimes;
        for (const auto& t : times) {
            auto showtime = std::make_shared<Showtime>();
            // Five characters mean "HH:mm": "19:30" becomes "2026-06-15 19:30:00". Longer text is
            // used as it is.
            showtime->setTime(local("2026-06-15 " + (t.at.size() == 5 ? t.at + ":00" : t.at)));
            showtime->setIsBargain(t.bargain);
            showtime->setShowing(result);
            showtimes.push_back(showtime);
        }
        // Sorted before being stored, so callers may list the times in any order.
        Showtime::sortShowtimes(showtimes);
        result->setTimes(showtimes);
        return result;
    }
    static std::shared_ptr<Theater> theater(const std::string& name, std::vector<std::shared_ptr<MovieShowing>> showings) {
        auto result = std::make_shared<Theater>();
        // The name doubles as the uid, so theaters that must differ need different names.
        result->setUid(name);
        result->setName(name);
        auto all = std::make_shared<MovieShowings>();
        all->setShowings(showings);
        result->setNowShowing(all);
        return result;
    }

    // The same object as the shared instance, so a test that changes the day here changes it for
    // code that asks the shared manager.
    std::shared_ptr<LocationDateManager> manager_;
};

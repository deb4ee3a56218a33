/*
 * Turns instants into calendar days and into date strings and back, while the process-wide zone
 * and locale keep changing. Results that should be fixed come from objects with an explicit zone,
 * so a change of the defaults must not show in them. The workers count wrong results in one
 * atomic, which is checked after the threads have been joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "Foundation/NSCalendar.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSTimeZone.h"

// One calendar shared by several threads, each with its own formatter, while another thread keeps
// changing the process's default zone and current locale.
TEST(DateSettingsStress, SharedCalendarAndChangingSettings) {
    auto calendar = NSCalendar::calendarWithIdentifier(NSCalendarIdentifierGregorian);
    calendar->setTimeZone(NSTimeZone::timeZoneWithName("America/New_York"));
    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};

    std::thread settings([&] {
        const char* zones[] = {"Europe/Berlin", "Asia/Tokyo", "America/Sao_Paulo"};
        const char* locales[] = {"de_DE", "fr_FR", "en_US"};
        for (int i = 0; !stop; ++i) {
            NSTimeZone::setDefaultTimeZone(NSTimeZone::timeZoneWithName(zones[i % 3]));
            NSLocale::setCurrentLocaleIdentifier(locales[i % 3]);
        }
    });

    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            NSDateFormatter formatter;
            formatter.setLocale(NSLocale::systemLocale());
            formatter.setTimeZone(NSTimeZone::timeZoneWithName("GMT"));
            formatter.setDateFormat("yyyy-MM-dd");
            for (int i = 0; i < 300; ++i) {
                // The instants are an hour apart and differ between threads: thread 1 starts at
                // hour 300, where thread 0 stops. Together they cover 1200 hours, or 50 days.
                const NSDate date = NSDate::dateWithTimeIntervalSince1970(1466000000.0 + (t * 300 + i) * 3600.0);
                const NSDate start = calendar->startOfDayForDate(date);
                const auto next = calendar->dateByAddingUnit_value_toDate_options(NSCalendarUnitDay, 1, start);
                // A day includes its first instant and excludes the next day's, so date may equal
                // start but not next.
                if (!next || !(start <= date && date < *next)) ++mismatches;
                const auto parsed = formatter.dateFromString(formatter.stringFromDate(date));
                // The format drops the time of day and the formatter is set to GMT, so parsing
                // gives GMT midnight: 1466000000 comes back as 16967 * 86400 = 1465948800.
                if (!parsed || parsed->timeIntervalSince1970() != std::floor(date.timeIntervalSince1970() / 86400) * 86400)
                    ++mismatches;
                // Settings read while they change: any consistent value will do.
                NSDateFormatter current;
                (void)current.locale()->countryCode();
                (void)NSCalendar::currentCalendar()->timeZone()->name();
            }
        });
    }
    for (auto& worker : workers) worker.join();
    // Stopped after the workers, so the settings change for as long as they run.
    stop = true;
    settings.join();
    // Reset once the settings thread has ended, which could otherwise overwrite it; later tests
    // share these defaults.
    NSTimeZone::setDefaultTimeZone(nullptr);
    NSLocale::setCurrentLocaleIdentifier("");
    EXPECT_EQ(mismatches, 0);
}

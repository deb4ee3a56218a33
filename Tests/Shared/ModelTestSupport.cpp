/*
 * Turns a calendar day into the epoch seconds of its Los Angeles midnight, so that tests can write
 * expected dates as plain numbers.
 */
#include "ModelTestSupport.h"

#include "Foundation/NSDateFormatter.h"

double ModelTest::midnight(int year, int month, int day) {
    NSDateFormatter formatter;
    formatter.setTimeZone(NSTimeZone::timeZoneWithName("America/Los_Angeles"));
    formatter.setDateFormat("yyyy-MM-dd");
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return formatter.dateFromString(text).value().timeIntervalSince1970();
}

/*
 * Checks the formatter in both directions, text from dates and dates from text, mostly through
 * tables whose rows hold a pattern or a pair of styles, a locale, a zone and the expected result.
 * Two helpers build a ready formatter, one from a pattern and one from styles, and each test then
 * calls it and compares exact text or instants. Instants are written in UTC, so a row shows the
 * shift its zone causes. Tests that change the clock, the current locale or the default zone
 * declare a SettingsGuard before the first change, because those settings live outside the single
 * formatter.
 */
#include <gtest/gtest.h>

#include "DateTestSupport.h"
#include "Foundation/NSCalendar.h"
#include "Foundation/NSDateFormatter.h"

using namespace date_tests;

namespace {

// Takes the locale as an object and not by name, so that a caller can also pass the system locale
// or an autoupdating one.
std::shared_ptr<NSDateFormatter> formatter(const char* pattern, std::shared_ptr<NSLocale> loc, const char* zoneName) {
    auto f = std::make_shared<NSDateFormatter>();
    f->setLocale(std::move(loc));
    f->setTimeZone(zone(zoneName));
    f->setDateFormat(pattern);
    return f;
}

// Sets no pattern on purpose: a pattern overrides the styles, as the style test below checks, and
// the two style arguments would then have no effect.
std::shared_ptr<NSDateFormatter> styled(NSDateFormatterStyle date, NSDateFormatterStyle time, const char* localeName,
                                        const char* zoneName) {
    auto f = std::make_shared<NSDateFormatter>();
    f->setLocale(locale(localeName));
    f->setTimeZone(zone(zoneName));
    f->setDateStyle(date);
    f->setTimeStyle(time);
    return f;
}

}  // namespace

// Each row is formatted in its own zone, and the rows gather where the local day or hour differs
// from UTC. For example, 15:00 UTC on 24 May is already midnight of the 25th in Tokyo, nine hours
// ahead.
TEST(NSDateFormatter, FixedPatternsInLocalesAndZones) {
    struct Case {
        const char* pattern;
        const char* locale;  // "" is the system locale
        const char* zone;
        NSDate date;
        const char* text;
    };
    // The early hour makes the Los Angeles rows sensitive to daylight time. With the summer offset
    // of seven hours 07:05:09 becomes 00:05:09 on the 24th, while the winter offset of eight would
    // give the 23rd.
    const NSDate may24 = utc(2013, 5, 24, 7, 5, 9);
    // New York shows 19:30 for 23:30 UTC in June (four hours behind) and for 00:30 UTC in January
    // (five hours behind, so the day before). In Paris 00:30 and 01:30 UTC on 30 October 2016 both
    // read 02:30, because the clock goes back an hour between them. Text in single quotes and
    // signs such as ~ are copied as they stand.
    const Case cases[] = {
        {"yyyy-MM-dd", "", "GMT", may24, "2013-05-24"},
        {"yyyy-MM-dd", "", "America/Los_Angeles", may24, "2013-05-24"},
        {"yyyy-MM-dd", "", "Asia/Tokyo", utc(2013, 5, 24, 15), "2013-05-25"},
        {"EEE, dd MMM yyyy", "", "GMT", may24, "Fri, 24 May 2013"},
        {"MMMM d, y", "en_US", "GMT", may24, "May 24, 2013"},
        {"MM-dd-yyyy_HH-mm", "en_US", "America/New_York", utc(2016, 6, 15, 23, 30), "06-15-2016_19-30"},
        {"MM-dd-yyyy_HH-mm", "en_US", "America/New_York", utc(2016, 1, 15, 0, 30), "01-14-2016_19-30"},
        {"yyyy-MM-dd hh:mm a", "en_US", "GMT", utc(2013, 5, 24, 19, 5), "2013-05-24 07:05 PM"},
        {"yyyy-MM-dd hh:mm a", "en_US", "GMT", utc(2013, 5, 24, 0, 5), "2013-05-24 12:05 AM"},
        {"MM_dd", "en_US", "Europe/Berlin", utc(2016, 6, 14, 22, 30), "06_15"},
        {"EEE',' dd MMM yyyy HH':'mm':'ss 'GMT'", "en_US", "GMT", may24, "Fri, 24 May 2013 07:05:09 GMT"},
        {"~~~~~HH:mm:ss;yyyy-MM-dd", "en_US", "Europe/Berlin", may24, "~~~~~09:05:09;2013-05-24"},
        {"EEE, dd MMM yyyy HH:mm:ss zzz", "en", "America/Los_Angeles", may24, "Fri, 24 May 2013 00:05:09 PDT"},
        {"EEE, dd MMM yyyy HH:mm:ss zzz", "en", "America/Los_Angeles", utc(2013, 1, 24, 8), "Thu, 24 Jan 2013 00:00:00 PST"},
        {"EEE, dd MMM yyyy", "de_DE", "GMT", may24, "Fr., 24 Mai 2013"},
        {"EEEE d. MMMM y", "de_DE", "Europe/Berlin", utc(2016, 3, 26, 23, 30), "Sonntag 27. März 2016"},
        {"EEEE d MMMM y HH:mm", "fr_FR", "Europe/Paris", utc(2016, 10, 30, 0, 30), "dimanche 30 octobre 2016 02:30"},
        {"EEEE d MMMM y HH:mm", "fr_FR", "Europe/Paris", utc(2016, 10, 30, 1, 30), "dimanche 30 octobre 2016 02:30"},
        // Far from now, both ways.
        {"yyyy-MM-dd HH:mm", "en_US", "America/New_York", utc(2150, 7, 4, 16), "2150-07-04 12:00"},
        {"yyyy-MM-dd HH:mm:ss", "en_US", "GMT", utc(1776, 7, 4, 12), "1776-07-04 12:00:00"},
        {"yyyy-MM-dd", "", "GMT", NSDate::distantFuture(), "4001-01-01"},
        {"G yyyy-MM-dd", "", "GMT", NSDate::distantPast(), "AD 0001-01-01"},
    };
    for (const auto& c : cases) {
        // Tests the first character of the name, so a row must give an empty string and not a null
        // pointer to ask for the system locale.
        auto f = formatter(c.pattern, *c.locale ? locale(c.locale) : NSLocale::systemLocale(), c.zone);
        EXPECT_EQ(f->stringFromDate(c.date), c.text) << c.pattern << " " << c.locale << " " << c.zone;
        // The pattern must read back exactly as it was set, quotes included, even after it has
        // been used for formatting.
        EXPECT_EQ(f->dateFormat(), c.pattern);
    }
}

// The reverse direction: the whole text has to match the pattern, and anything left over or out of
// range yields no date instead of a partial one.
TEST(NSDateFormatter, ReadingFixedPatterns) {
    struct Case {
        const char* pattern;
        const char* locale;
        const char* zone;
        const char* text;
        // Holds no value for a text that must be refused.
        std::optional<NSDate> date;
    };
    // Without a zone in the text the formatter's own applies, so midnight in New York on 4 July is
    // 04:00 UTC. A zone in the text wins over it: 07:00 PDT read by a GMT formatter is 14:00 UTC.
    // The two-digit year 94 must come out as 1994. Among the refused rows, 29 February fails for
    // 2015 but is read for the leap year 2016.
    const Case cases[] = {
        {"yyyy-MM-dd", "", "America/New_York", "2016-07-04", utc(2016, 7, 4, 4)},
        {"yyyy-MM-dd", "", "GMT", "2016-02-29", utc(2016, 2, 29)},
        {"yyy-MM-dd", "", "GMT", "2013-05-24", utc(2013, 5, 24)},
        {"EEE, dd MMM yyyy", "", "America/Los_Angeles", "Fri, 24 May 2013", utc(2013, 5, 24, 7)},
        {"EEE, dd MMM yyyy HH:mm:ss zzz", "en", "GMT", "Fri, 24 May 2013 07:00:00 PDT", utc(2013, 5, 24, 14)},
        {"EEE',' dd MMM yyyy HH':'mm':'ss z", "en_US", "GMT", "Sun, 06 Nov 1994 08:49:37 GMT", utc(1994, 11, 6, 8, 49, 37)},
        {"EEEE',' dd'-'MMM'-'yy HH':'mm':'ss z", "en_US", "GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
         utc(1994, 11, 6, 8, 49, 37)},
        {"EEE MMM d HH':'mm':'ss yyyy", "en_US", "GMT", "Sun Nov 6 08:49:37 1994", utc(1994, 11, 6, 8, 49, 37)},
        {"MM-dd-yyyy_HH-mm", "en_US", "America/New_York", "06-15-2016_19-30", utc(2016, 6, 15, 23, 30)},
        {"yyyy-MM-dd hh:mm a", "en_US", "GMT", "2013-05-24 07:05 PM", utc(2013, 5, 24, 19, 5)},
        // Fields the pattern lacks come from 1 January 2000 in the formatter's zone.
        {"HH:mm", "en_US", "Europe/Berlin", "09:30", utc(2000, 1, 1, 8, 30)},
        {"d MMMM yyyy", "de_DE", "GMT", "3 März 2016", utc(2016, 3, 3)},
        // Not dates in the pattern: nothing.
        {"yyyy-MM-dd", "", "GMT", "", std::nullopt},
        {"yyyy-MM-dd", "", "GMT", "hello", std::nullopt},
        {"yyyy-MM-dd", "", "GMT", "2016-13-01", std::nullopt},
        {"yyyy-MM-dd", "", "GMT", "2015-02-29", std::nullopt},
        {"yyyy-MM-dd", "", "GMT", "2016-07-04 10:00", std::nullopt},
        {"yyyy-MM-dd", "", "GMT", "2016/07/04", std::nullopt},
        {"EEE, dd MMM yyyy", "", "GMT", "Fri, 24 May 2013 07:00:00 PDT", std::nullopt},
        {"EEE, dd MMM yyyy", "", "GMT", "24 May 2013", std::nullopt},
        {"yyyy-MM-dd", "", "GMT", "\xff\xfe garbage", std::nullopt},
        // A fractional-seconds field of 40 digits once made ICU divide by zero.
        {"HH:mm:ss.S", "", "GMT", "10:00:00.1234567890123456789012345678901234567890", std::nullopt},
        {"HH:mm:ss.SSS", "", "GMT", "10:00:00.250", utc(2000, 1, 1, 10, 0, 0).dateByAddingTimeInterval(0.25)},
    };
    for (const auto& c : cases) {
        auto f = formatter(c.pattern, *c.locale ? locale(c.locale) : NSLocale::systemLocale(), c.zone);
        const auto date = f->dateFromString(c.text);
        // Compares two optionals, so a row passes when both are empty or both hold the same
        // instant. The -1.0 only fills the failure message when nothing was read.
        EXPECT_EQ(date, c.date) << c.pattern << " <" << c.text << "> got "
                                << (date ? date->timeIntervalSince1970() : -1.0);
    }
}

// Contrasts two ways of reading: the range call accepts a date at the start of a longer text and
// reports how much it used, while dateFromString refuses the same text because of the words that
// follow.
TEST(NSDateFormatter, ReadingThePrefixOfAText) {
    auto f = formatter("EEE, dd MMM yyyy HH:mm:ss zzz", locale("en"), "GMT");
    size_t length = 0;
    const std::string text = "Fri, 24 May 2013 07:00:00 GMT and then some";
    EXPECT_EQ(f->getObjectValue_forString_range(text, &length), utc(2013, 5, 24, 7));
    // The date part, up to and including GMT, is 29 characters long; the space after it is not
    // counted.
    EXPECT_EQ(length, 29u);
    EXPECT_FALSE(f->dateFromString(text));
    EXPECT_FALSE(f->getObjectValue_forString_range("24 May 2013", &length));
    // The zone read from one text does not stick to the next.
    auto g = formatter("yyyy-MM-dd HH:mm zzz", locale("en_US"), "GMT");
    // Seven hours behind GMT, so 07:00 PDT is 14:00 UTC. The same formatter is then given a
    // pattern without a zone and must fall back to GMT; had PDT stuck, the second reading would
    // also give 14:00.
    EXPECT_EQ(g->dateFromString("2013-05-24 07:00 PDT"), utc(2013, 5, 24, 14));
    g->setDateFormat("yyyy-MM-dd HH:mm");
    EXPECT_EQ(g->dateFromString("2013-05-24 07:00"), utc(2013, 5, 24, 7));
}

// With leniency on, a day past the end of the month rolls into the next one: 29 February 2015
// becomes 1 March. The strict formatter in the reading table refuses this very text.
TEST(NSDateFormatter, LenientReadingCarriesOver) {
    auto f = formatter("yyyy-MM-dd", NSLocale::systemLocale(), "GMT");
    f->setLenient(true);
    EXPECT_EQ(f->dateFromString("2015-02-29"), utc(2015, 3, 1));
}

// Styles leave the order of fields and the punctuation to the locale, so one instant gives a
// different text for each row. The second half uses a single formatter to check which setting wins
// when styles, pattern and locale change in turn.
TEST(NSDateFormatter, DateAndTimeStyles) {
    using S = NSDateFormatterStyle;
    struct Case {
        S date, time;
        const char* locale;
        const char* text;
    };
    const NSDate date = utc(2013, 5, 24, 23, 5);  // 19:05 in New York, 01:05 next day in Berlin
    const Case cases[] = {
        {S::ShortStyle, S::NoStyle, "en_US", "5/24/13"},
        {S::MediumStyle, S::NoStyle, "en_US", "May 24, 2013"},
        {S::LongStyle, S::NoStyle, "en_US", "May 24, 2013"},
        {S::FullStyle, S::NoStyle, "en_US", "Friday, May 24, 2013"},
        {S::NoStyle, S::ShortStyle, "en_US", "7:05\u202FPM"},
        {S::ShortStyle, S::ShortStyle, "en_US", "5/24/13, 7:05\u202FPM"},
        {S::NoStyle, S::NoStyle, "en_US", ""},
        {S::ShortStyle, S::NoStyle, "de_DE", "24.05.13"},
        {S::MediumStyle, S::NoStyle, "de_DE", "24.05.2013"},
        {S::LongStyle, S::NoStyle, "fr_FR", "24 mai 2013"},
        {S::NoStyle, S::ShortStyle, "de_DE", "19:05"},
    };
    for (const auto& c : cases) {
        auto f = styled(c.date, c.time, c.locale, "America/New_York");
        EXPECT_EQ(f->stringFromDate(date), c.text) << c.locale << " " << static_cast<int>(c.date) << "/"
                                                   << static_cast<int>(c.time);
    }
    // A style replaces a pattern; a pattern overrides the styles.
    auto f = styled(S::ShortStyle, S::NoStyle, "en_US", "GMT");
    // A style can be read back as the pattern it stands for in the current locale.
    EXPECT_EQ(f->dateFormat(), "M/d/yy");
    f->setDateFormat("yyyy");
    EXPECT_EQ(f->stringFromDate(date), "2013");
    // Setting a style after a pattern drops the pattern, so "yyyy" no longer counts. The time
    // style is still NoStyle, so the resulting pattern has no time fields.
    f->setDateStyle(S::MediumStyle);
    EXPECT_EQ(f->dateFormat(), "MMM d, y");
    // Styles follow a change of locale.
    f->setLocale(locale("de_DE"));
    // Only the locale was changed since the medium style was set, so the German order shows that
    // the style itself was kept and not just its English pattern.
    EXPECT_EQ(f->stringFromDate(date), "24.05.2013");
}

// Words such as Today depend on the calendar day in the formatter's zone, counted from the clock
// set here, and not on the hours between the two instants.
TEST(NSDateFormatter, RelativeDaysJudgedByTheInjectedClock) {
    SettingsGuard guard;
    setNow(utc(2016, 6, 15, 16));  // 12:00 on 15 June in New York
    using S = NSDateFormatterStyle;
    struct Case {
        const char* locale;
        S time;
        NSDate date;
        const char* text;
    };
    // In New York 15 June runs from 04:00 UTC to 04:00 UTC on the 16th, so 03:59 is still Today
    // and one minute later is Tomorrow. English has words for one day either way, while German
    // also has them for two. Beyond its words a locale falls back to the medium date, as with Jun
    // 13, 2016.
    const Case cases[] = {
        {"en_US", S::NoStyle, utc(2016, 6, 15, 4), "Today"},
        {"en_US", S::NoStyle, utc(2016, 6, 16, 3, 59), "Today"},
        {"en_US", S::NoStyle, utc(2016, 6, 16, 4), "Tomorrow"},
        {"en_US", S::NoStyle, utc(2016, 6, 14, 12), "Yesterday"},
        {"en_US", S::NoStyle, utc(2016, 6, 13, 12), "Jun 13, 2016"},
        {"en_US", S::NoStyle, utc(2016, 6, 17, 12), "Jun 17, 2016"},
        {"en_US", S::ShortStyle, utc(2016, 6, 15, 23, 5), "Today, 7:05\u202FPM"},
        {"de_DE", S::NoStyle, utc(2016, 6, 14, 12), "Gestern"},
        {"de_DE", S::NoStyle, utc(2016, 6, 13, 12), "Vorgestern"},
        {"de_DE", S::NoStyle, utc(2016, 6, 17, 12), "Übermorgen"},
        {"fr_FR", S::NoStyle, utc(2016, 6, 15, 12), "Aujourd’hui"},
    };
    for (const auto& c : cases) {
        auto f = styled(S::MediumStyle, c.time, c.locale, "America/New_York");
        f->setDoesRelativeDateFormatting(true);
        EXPECT_EQ(f->stringFromDate(c.date), c.text) << c.locale << " " << c.date.timeIntervalSince1970();
    }
    // The long style joins with the locale's "at".
    auto longStyle = styled(S::LongStyle, S::ShortStyle, "en_US", "America/New_York");
    longStyle->setDoesRelativeDateFormatting(true);
    // 23:05 UTC on 16 June is 19:05 in New York on the same date, one day after the clock's 15
    // June.
    EXPECT_EQ(longStyle->stringFromDate(utc(2016, 6, 16, 23, 5)), "Tomorrow at 7:05\u202FPM");
    auto german = styled(S::LongStyle, S::ShortStyle, "de_DE", "Europe/Berlin");
    german->setDoesRelativeDateFormatting(true);
    // Berlin is two hours ahead in June: the clock stands at 18:00 there and the date at 19:05,
    // both on the 15th.
    EXPECT_EQ(german->stringFromDate(utc(2016, 6, 15, 17, 5)), "Heute um 19:05");
    // A relative formatter without a date style writes the time only.
    auto timeOnly = styled(S::NoStyle, S::ShortStyle, "en_US", "America/New_York");
    timeOnly->setDoesRelativeDateFormatting(true);
    EXPECT_EQ(timeOnly->stringFromDate(utc(2016, 6, 15, 23, 5)), "7:05\u202FPM");
    // The day moves with the clock.
    setNow(utc(2016, 6, 17, 16));
    auto f = styled(S::MediumStyle, S::NoStyle, "en_US", "America/New_York");
    f->setDoesRelativeDateFormatting(true);
    // The clock now stands at noon on 17 June in New York, so the 16th is Yesterday; under the
    // earlier setting the same date was Tomorrow.
    EXPECT_EQ(f->stringFromDate(utc(2016, 6, 16, 12)), "Yesterday");
}

// A template only names the wanted fields; their order and separators come from the locale. So
// yMMMd becomes "MMM d, y" in English but "d. MMM y" in German.
TEST(NSDateFormatter, FormatsFromTemplates) {
    struct Case {
        const char* dateTemplate;
        const char* locale;
        const char* pattern;
    };
    // The letter j asks for the hour in the locale's own cycle, which gives HH in German and h
    // with an AM/PM mark in English. An explicit hh keeps its two digits. A weekday on its own
    // turns into the standalone form cccc.
    const Case cases[] = {
        {"EEEE", "en_US", "cccc"},      {"MMMMyyyy", "en_US", "MMMM yyyy"}, {"yMMMd", "en_US", "MMM d, y"},
        {"yMMMd", "de_DE", "d. MMM y"}, {"hh:mma", "en_US", "hh:mm\u202Fa"}, {"jjmm", "de_DE", "HH:mm"},
        {"jmm", "en_US", "h:mm\u202Fa"}, {"MMMd", "fr_FR", "d MMM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NSDateFormatter::dateFormatFromTemplate_options_locale(c.dateTemplate, 0, locale(c.locale)), c.pattern)
            << c.dateTemplate << " " << c.locale;

    auto f = formatter("yyyy", locale("de_DE"), "Europe/Berlin");
    f->setLocalizedDateFormatFromTemplate("MMMMyyyy");
    // The month in the result proves that the template replaced the starting pattern, which would
    // have written the year alone.
    EXPECT_EQ(f->stringFromDate(utc(2016, 3, 15)), "März 2016");
}

// A formatter that is given no locale or zone uses the current ones, so both are set before it is
// built.
TEST(NSDateFormatter, SymbolsAndDefaults) {
    SettingsGuard guard;
    NSLocale::setCurrentLocaleIdentifier("de_DE");
    NSTimeZone::setDefaultTimeZone(zone("Europe/Berlin"));
    NSDateFormatter f;
    EXPECT_EQ(f.locale()->localeIdentifier(), "de_DE");
    EXPECT_EQ(f.timeZone()->name(), "Europe/Berlin");
    // With neither a pattern nor a style set there is nothing to write, and the result is empty.
    EXPECT_EQ(f.stringFromDate(utc(2016, 1, 1)), "");
    EXPECT_EQ(f.monthSymbols().front(), "Januar");
    EXPECT_EQ(f.shortWeekdaySymbols().front(), "So.");
    // Weekday lists start at Sunday in every locale used here, so index 1 is Monday even in
    // German.
    EXPECT_EQ(f.standaloneWeekdaySymbols().at(1), "Montag");
    f.setLocale(locale("en_US"));
    // The symbols are looked up in the new locale after the change, though German ones were read
    // from the same formatter before.
    EXPECT_EQ(f.AMSymbol(), "AM");
    EXPECT_EQ(f.PMSymbol(), "PM");
    EXPECT_EQ(f.weekdaySymbols(), (std::vector<std::string>{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday",
                                                            "Friday", "Saturday"}));
    EXPECT_EQ(f.shortMonthSymbols().size(), 12u);
    EXPECT_EQ(f.veryShortWeekdaySymbols().front(), "S");
    // An unterminated quote runs to the end of the pattern.
    f.setDateFormat("yyyy 'unterminated");
    EXPECT_EQ(f.stringFromDate(utc(2016, 6, 1)), "2016 unterminated");
}

TEST(NSDateFormatter, AutoupdatingLocaleFollowsTheSetting) {
    SettingsGuard guard;
    NSLocale::setCurrentLocaleIdentifier("en_US");
    NSDateFormatter f;
    f.setLocale(NSLocale::autoupdatingCurrentLocale());
    f.setTimeZone(zone("GMT"));
    f.setDateFormat("MMMM");
    EXPECT_EQ(f.stringFromDate(utc(2016, 3, 1)), "March");
    NSLocale::setCurrentLocaleIdentifier("fr_FR");
    // No setter was called on the formatter between the two texts; only the current locale
    // changed, and the autoupdating locale has to pass that on.
    EXPECT_EQ(f.stringFromDate(utc(2016, 3, 1)), "mars");
}

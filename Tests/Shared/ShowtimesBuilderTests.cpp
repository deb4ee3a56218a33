/*
 * Checks the builders that turn the theaters JSON into theaters, showings, showtimes and
 * addresses. The helpers assemble small Value trees. Tests of a single object hand such a tree
 * straight to its builder, while the tests of paging and of lookup by id turn it into JSON text
 * first, because those TheaterBuilder functions take the whole document. The cases work outward
 * from showtimes to showings, lists of showings, addresses, theaters and whole documents. A rule
 * that recurs is that a mistyped field falls back to a default and the object is still built,
 * whereas an entry without a movie id gives no showing.
 */
#include <gtest/gtest.h>

#include "AppSettings.h"
#include "ContentHost/FeedContext.h"
#include "Foundation/NSDateFormatter.h"
#include "ModelTestSupport.h"
#include "MovieShowingBuilder.h"
#include "MovieShowingsBuilder.h"
#include "ShowtimesBuilder.h"
#include "TheaterAddressBuilder.h"
#include "TheaterBuilder.h"

namespace {

// The theaters document of the showtime scripts, built from pages of theater objects.
std::string theatersDocument(Value::Array pages) {
    // Gives [{"pages": [[theater, ...], ...]}], a one-element array around the dictionary. The
    // nesting matters: PagesAndLimits expects nothing from the same data wrapped in one more
    // array.
    return FeedJSON(Value::array({Value::dictionary({{"pages", Value(std::move(pages))}})}));
}

Value theaterObject(const std::string& id, const std::string& name = "A Theater") {
    return Value::dictionary({{"id", id}, {"name", name}});
}

// Ids run from first to first + count - 1, so page(10, 14) holds "10" to "23". They are text
// because buildTheater_withId does not match an id given as a number.
Value page(int first, int count) {
    Value::Array theaters;
    for (int i = first; i < first + count; ++i) theaters.push_back(theaterObject(std::to_string(i)));
    return Value(theaters);
}

// Keeps the order of the list, so one comparison checks both which theaters were chosen and how
// they are ordered.
std::vector<std::string> uidsOf(const Theaters& theaters) {
    std::vector<std::string> uids;
    for (const auto& t : theaters) uids.push_back(t->uid());
    return uids;
}

// Uses "film_id", the key that fills a showing's uid; an entry with only "id" is built as well but
// has no uid.
Value showingObject(const std::string& filmId, Value times, const std::string& title = "A Film") {
    return Value::dictionary({{"film_id", filmId}, {"title", title}, {"times", std::move(times)}});
}

// A null bargain leaves the key out, so the Value() case in BargainFlags stands for a missing
// flag, not for an explicit null.
Value timeObject(const std::string& time, Value bargain = Value()) {
    Value t = Value::dictionary({{"time", time}});
    if (!bargain.isNull()) t.set("is_bargain", std::move(bargain));
    return t;
}

// "yyyy-MM-dd HH:mm" in Los Angeles, or "none".
std::string localText(const std::optional<NSDate>& date) {
    // A missing start becomes text too, so showtimes that have none can be compared in the same
    // list as the others.
    if (!date) return "none";
    NSDateFormatter formatter;
    // The zone is set explicitly so that the text does not depend on the formatter's default.
    formatter.setTimeZone(NSTimeZone::timeZoneWithName("America/Los_Angeles"));
    formatter.setDateFormat("yyyy-MM-dd HH:mm");
    return formatter.stringFromDate(*date);
}

using ShowtimesFeed = ModelTest;

TEST_F(ShowtimesFeed, TwelveHourTimesAroundMidnight) {
    const NSDate day = NSDate::dateWithTimeIntervalSince1970(midnight(2016, 6, 15));
    // The times are out of order, so the expected list also proves sorting by start: "1:00 AM"
    // comes first, and "12:05 AM" moves to 16 June and lands after "11:55 PM". The last two, a
    // phrase and a number, are the ones that do not read.
    const Value times = Value::array({timeObject("12:05 AM"), timeObject("11:55 PM"), timeObject("7:30 PM"),
                                      timeObject("12:59 AM"), timeObject("1:00 AM"), timeObject("12:00 PM"),
                                      timeObject("half past seven"), Value::dictionary({{"time", 730}})});
    auto showing = std::make_shared<MovieShowing>();
    const auto showtimes = ShowtimesBuilder::build_forMovieShowing_forDate(times, showing, day);
    std::vector<std::string> starts;
    for (const auto& s : showtimes) {
        starts.push_back(localText(s->time()));
        // Each showtime must refer back to the very showing passed in, including those without a
        // start.
        EXPECT_EQ(s->showing(), showing);
    }
    // A 12 AM show belongs to the night after the listed day; 1 AM and noon stay on it. Times that do
    // not read are kept without a start, after the others.
    EXPECT_EQ(starts, (std::vector<std::string>{"2016-06-15 01:00", "2016-06-15 12:00", "2016-06-15 19:30",
                                                "2016-06-15 23:55", "2016-06-16 00:05", "2016-06-16 00:59", "none",
                                                "none"}));
}

TEST_F(ShowtimesFeed, BargainFlags) {
    struct Case {
        Value flag;
        bool bargain;
    };
    // Text counts by its numeric value, so "2" is a bargain and "0" is not. Words such as "yes"
    // and containers count as no bargain, even an array holding 1.
    const Case cases[] = {{Value(true), true},  {Value(1), true},       {Value("1"), true},  {Value("2"), true},
                          {Value(false), false}, {Value(0), false},     {Value("0"), false}, {Value("yes"), false},
                          {Value(), false},      {Value::array({1}), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag.description());
        // The showing may be null here, since only the flag is examined.
        const auto showtimes = ShowtimesBuilder::build_forMovieShowing_forDate(
            Value::array({timeObject("7:30 PM", c.flag)}), nullptr, NSDate::date());
        // Stops the test on a wrong count, because the next line indexes the first element.
        ASSERT_EQ(showtimes.size(), 1u);
        EXPECT_EQ(showtimes[0]->isBargain(), c.bargain);
    }
}

TEST_F(ShowtimesFeed, FormatLabelsAndClosedCaptions) {
    struct Case {
        Value quals;
        Value title;
        const char* label;
        bool closedCaptions;
    };
    // Closed captioning is reported apart from the label, so "Closed Captioned" alone still gives
    // "Standard". 3D takes the place of "Digital" but is appended to "IMAX" and "XD". It may come
    // from the title even when qualifiers are present: "IMAX" with "Film 3D" gives "IMAX 3D".
    const Case cases[] = {
        {Value("Digital 3D, Closed Captioned"), Value("Plain"), "3D", true},
        {Value("IMAX"), Value("Film 3D"), "IMAX 3D", false},
        {Value("IMAX"), Value("Plain"), "IMAX", false},
        {Value("XD, 3D"), Value("Plain"), "XD 3D", false},
        {Value("XD"), Value("Plain"), "XD", false},
        {Value("Digital"), Value("Plain"), "Digital", false},
        {Value("Closed Captioned"), Value("Plain"), "Standard", true},
        {Value(), Value("Plain"), "Standard", false},
        {Value(), Value(), "Standard", false},
        // Without qualifiers (or with empty ones) the title is read for the format.
        {Value(""), Value("An IMAX Story"), "IMAX", false},
        {Value(42), Value("Plain XD"), "XD", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quals.description() + " / " + c.title.description());
        Value entry = Value::dictionary({{"film_id", "100"}});
        // Null cases leave the key out, so they test absent fields; the number 42 below tests a
        // mistyped one, which is treated like no qualifiers.
        if (!c.quals.isNull()) entry.set("quals", c.quals);
        if (!c.title.isNull()) entry.set("title", c.title);
        auto showing = MovieShowingBuilder::build_forDate(entry, NSDate::date());
        ASSERT_TRUE(showing);
        EXPECT_EQ(showing->specialNotes(), c.label);
        EXPECT_EQ(showing->closedCaptioning(), c.closedCaptions);
    }
}

TEST_F(ShowtimesFeed, ShowingFieldsAndDefaults) {
    // 9 PM is listed before 7 PM; the 19:00 expected at index 0 shows that the builder sorts.
    Value entry = showingObject("100", Value::array({timeObject("9:00 PM"), timeObject("7:00 PM")}));
    entry.set("tms_id", "MV0001");
    entry.set("aa_code", "AABCD");
    entry.set("fandango_id", "123");
    entry.set("mtickets_id", "MT100");
    // Entries that are not "yyyy-MM-dd" text are dropped without leaving a gap: of these four, the
    // first and last remain, so 17 June is at index 1.
    entry.set("showtime_dates", Value::array({"2016-06-15", "June 16", 17, "2016-06-17"}));
    const NSDate day = NSDate::dateWithTimeIntervalSince1970(midnight(2016, 6, 15));
    auto showing = MovieShowingBuilder::build_forDate(entry, day);
    ASSERT_TRUE(showing);
    EXPECT_EQ(showing->uid(), "100");
    EXPECT_EQ(showing->tms_id(), std::vector<std::string>{"MV0001"});
    EXPECT_EQ(showing->aa_code(), "AABCD");
    EXPECT_EQ(showing->fandango_id(), "123");
    EXPECT_EQ(showing->mtickets_id(), "MT100");
    EXPECT_FALSE(showing->flavor());
    EXPECT_EQ(showing->title(), "A Film");
    ASSERT_EQ(showing->times().size(), 2u);
    EXPECT_EQ(localText(showing->times()[0]->time()), "2016-06-15 19:00");
    EXPECT_EQ(showing->times()[0]->showing(), showing);
    ASSERT_EQ(showing->dates().size(), 2u);
    EXPECT_EQ(showing->dates()[1].timeIntervalSince1970(), midnight(2016, 6, 17));

    // Missing or mistyped values take their defaults; the summary may take its id from "id".
    auto bare = MovieShowingBuilder::build_forDate(
        Value::dictionary({{"id", "200"}, {"tms_id", 5}, {"aa_code", Value()}, {"times", "7 PM"}}), day);
    ASSERT_TRUE(bare);
    // The "id" key is enough for the showing to be built, but it is not copied to uid, so callers
    // must expect a showing without one.
    EXPECT_FALSE(bare->uid());
    // A mistyped tms_id still gives a vector of one element, not an empty one, so reading its
    // front stays valid.
    EXPECT_EQ(bare->tms_id(), std::vector<std::string>{""});
    EXPECT_EQ(bare->aa_code(), "");
    EXPECT_EQ(bare->fandango_id(), "");
    EXPECT_TRUE(bare->times().empty());
    EXPECT_TRUE(bare->dates().empty());

    // No movie id at all: no showing.
    EXPECT_FALSE(MovieShowingBuilder::build_forDate(Value::dictionary({{"title", "Nameless"}}), day));
    // A bare id is not an entry; only a dictionary can give a showing.
    EXPECT_FALSE(MovieShowingBuilder::build_forDate(Value("100"), day));
}

TEST_F(ShowtimesFeed, ShowingsOfATheaterCollapseEqualEntries) {
    const Value times = Value::array({timeObject("7:00 PM")});
    // Of the five entries, the second repeats the first and the fourth has no id. The last has the
    // film of the first but another time, so it is kept, which leaves three.
    const Value list = Value::array({showingObject("100", times), showingObject("100", times),
                                     showingObject("200", times), Value::dictionary({{"title", "no id"}}),
                                     showingObject("100", Value::array({timeObject("9:00 PM")}))});
    auto showings = MovieShowingsBuilder::build_forDate(list, Value("2016-06-15"));
    // One film with the same showtimes counts once; another film, or other times, stays.
    EXPECT_EQ(showings->count(), 3u);
    // The day text passed in, not the current day, must date every showtime; the first ten
    // characters of the local text are that date.
    for (const auto& s : showings->showings()) {
        EXPECT_EQ(localText(s->times()[0]->time()).substr(0, 10), "2016-06-15");
    }
    // Without a day text, the shows are on the current day (15 June 2026 here).
    auto today = MovieShowingsBuilder::build_forDate(Value::array({showingObject("100", times)}), Value());
    EXPECT_EQ(localText(today->showings()[0]->times()[0]->time()), "2026-06-15 19:00");
    // Something other than a list gives an empty collection, not a null pointer, so the count can
    // be read without a check.
    EXPECT_EQ(MovieShowingsBuilder::build_forDate(Value("not a list"), Value("2016-06-15"))->count(), 0u);
}

TEST_F(ShowtimesFeed, Addresses) {
    struct Case {
        Value address;
        const char* street;
        const char* city;
    };
    // The extension is added with a space before it even when the street is missing, hence the
    // leading space in " Suite 2". A number in place of the street is ignored, not turned into
    // text.
    const Case cases[] = {
        {Value::dictionary({{"street", "1 Main St"}, {"street_ext", "Suite 2"}, {"city", "Springfield"}}),
         "1 Main St Suite 2", "Springfield"},
        {Value::dictionary({{"street_ext", "Suite 2"}}), " Suite 2", nullptr},
        {Value::dictionary({{"street", "1 Main St"}, {"street_ext", ""}, {"city", Value()}}), "1 Main St", nullptr},
        {Value::dictionary({{"street", 12}, {"city", ""}}), "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.description());
        auto address = TheaterAddressBuilder::build(Value::dictionary({{"address", c.address}}));
        EXPECT_EQ(address->streetAddress(), c.street);
        // A null city in the table means that the built address must have an empty one.
        EXPECT_EQ(address->city(), c.city ? c.city : "");
    }
    // Coordinates are read from beside the "address" dictionary, not from inside it, and have to
    // be text.
    auto full = TheaterAddressBuilder::build(Value::dictionary(
        {{"lat", "38.44"},
         {"long", "-122.71"},
         {"address", Value::dictionary({{"state", "CA"}, {"postal_code", "95401"}, {"country", "USA"}})}}));
    EXPECT_DOUBLE_EQ(full->latitude(), 38.44);
    EXPECT_DOUBLE_EQ(full->longitude(), -122.71);
    EXPECT_EQ(full->state(), "CA");
    EXPECT_EQ(full->zipcode(), "95401");
    EXPECT_EQ(full->country(), "USA");
    // Coordinates given as numbers, or as text that is no number, leave the address at 0, 0.
    for (const Value& lat : {Value(38.44), Value("nan"), Value("north")}) {
        // "nan" needs its own case because common C number parsing accepts it; a NaN let through
        // would fail the comparison with 0.
        auto address = TheaterAddressBuilder::build(Value::dictionary({{"lat", lat}, {"long", lat}}));
        EXPECT_EQ(address->latitude(), 0);
        EXPECT_EQ(address->longitude(), 0);
        EXPECT_EQ(address->streetAddress(), "");
    }
}

TEST_F(ShowtimesFeed, TheaterFields) {
    // The name holds HTML entities, which the builder must decode; the count of screens is text,
    // the form that is read.
    Value object = theaterObject("7001", "Cin&eacute; &amp; Bar");
    object.set("screens", "12");
    object.set("tel", "(707) 555-0100");
    object.set("url", "/theaters/7001/");
    object.set("ticket_type", "FAN");
    object.set("ticket_url", "javascript:alert(1)");
    object.set("show_date", "2016-06-15");
    object.set("now_showing", Value::array({showingObject("100", Value::array({timeObject("7:00 PM")}))}));
    auto theater = TheaterBuilder::build(object);
    ASSERT_TRUE(theater);
    EXPECT_EQ(theater->uid(), "7001");
    EXPECT_EQ(theater->name(), "Ciné & Bar");
    EXPECT_EQ(theater->screensTotal(), 12);
    EXPECT_EQ(theater->telephoneNumber(), "(707) 555-0100");
    ASSERT_TRUE(theater->url());
    // A path without a host is completed with the content host's root.
    EXPECT_EQ(theater->url()->absoluteString(), AppSettings::contentHostRoot() + "/theaters/7001/");
    EXPECT_EQ(theater->ticketType(), "FAN");
    EXPECT_FALSE(theater->ticketURL());  // only web links are kept
    ASSERT_TRUE(theater->nowShowing());
    ASSERT_EQ(theater->nowShowing()->count(), 1u);
    // A showing holds its theater weakly, so this link lasts only while the theater is alive.
    EXPECT_EQ(theater->nowShowing()->showings()[0]->theater(), theater);

    // Unlike a showing, a theater is built even without an id. The numeric screens value is
    // ignored, giving 0 and not 3, and the showings are an empty collection that can be used
    // without a null check.
    auto bare = TheaterBuilder::build(Value::dictionary({{"screens", 3}, {"name", Value()}}));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->uid(), "");
    EXPECT_EQ(bare->name(), "");
    EXPECT_EQ(bare->screensTotal(), 0);
    EXPECT_EQ(bare->nowShowing()->count(), 0u);
    EXPECT_FALSE(TheaterBuilder::build(Value("7001")));
}

TEST_F(ShowtimesFeed, PagesAndLimits) {
    // 3 + 14 = 17 theaters, two more than the limit of 15, so the movie list below takes all of
    // page one and twelve of page two, ending at "21".
    const std::string twoPages = theatersDocument({page(1, 3), page(10, 14)});
    // The list near a place reads the first page only; the list for a movie reads every page up to 15.
    EXPECT_EQ(uidsOf(TheaterBuilder::buildTheaters_limit_sort(twoPages, 0, true)),
              (std::vector<std::string>{"1", "2", "3"}));
    const auto forMovie = TheaterBuilder::buildTheaters_forMovie(twoPages, "100");
    ASSERT_EQ(forMovie.size(), 15u);
    EXPECT_EQ(forMovie[3]->uid(), "10");  // without a device location every theater ties: document order
    EXPECT_EQ(forMovie[14]->uid(), "21");

    const std::string twenty = theatersDocument({page(1, 20)});
    // Zero and negative limits mean the default of 15. A positive limit is taken as given and may
    // exceed that default: 50 returns all 20.
    EXPECT_EQ(TheaterBuilder::buildTheaters_limit_sort(twenty, 0, false).size(), 15u);
    EXPECT_EQ(TheaterBuilder::buildTheaters_limit_sort(twenty, -1, false).size(), 15u);
    EXPECT_EQ(TheaterBuilder::buildTheaters_limit_sort(twenty, 5, false).size(), 5u);
    EXPECT_EQ(TheaterBuilder::buildTheaters_limit_sort(twenty, 50, false).size(), 20u);

    // Elements that are not theater objects are skipped without counting.
    const std::string mixed =
        FeedJSON(Value::array({Value::dictionary({{"pages", Value::array({Value::array({1, theaterObject("5"), "x"})})}})}));
    // With a limit of 1, counting the leading number as an element would leave no room for theater
    // "5".
    EXPECT_EQ(uidsOf(TheaterBuilder::buildTheaters_limit_sort(mixed, 1, false)), std::vector<std::string>{"5"});

    // Each text fails at a different depth, from unreadable JSON to an empty page; the last has
    // the right shape but one array too many. All three functions must answer with an empty list.
    for (std::string_view broken : {"", "not json", "{}", "[]", "[{}]", "[{\"pages\": {}}]", "[{\"pages\": []}]",
                                    "[{\"pages\": [[]]}]", "[[{\"pages\": [[{\"id\": \"1\"}]]}]]"}) {
        SCOPED_TRACE(broken);
        EXPECT_TRUE(TheaterBuilder::buildTheaters_limit_sort(broken, 0, true).empty());
        EXPECT_TRUE(TheaterBuilder::buildTheaters_forMovie(broken, "100").empty());
        EXPECT_TRUE(TheaterBuilder::buildTheater_withId(broken, "1").empty());
    }
}

TEST_F(ShowtimesFeed, TheaterById) {
    Value numbered = Value::dictionary({{"id", 7002}, {"name", "Numbered"}});
    const std::string document = theatersDocument({Value::array({theaterObject("7001"), numbered}),
                                                   Value::array({theaterObject("7003", "Second page")})});
    // The match is on the second page, so the lookup does not stop after the first page as the
    // list near a place does.
    const auto found = TheaterBuilder::buildTheater_withId(document, "7003");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->name(), "Second page");
    // An id given only as a number in the document is not found.
    EXPECT_TRUE(TheaterBuilder::buildTheater_withId(document, "7002").empty());
    EXPECT_TRUE(TheaterBuilder::buildTheater_withId(document, "9999").empty());
}

}  // namespace

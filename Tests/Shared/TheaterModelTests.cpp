/*
 * Exercises the theater model from feed values to what a user gets: ticket, telephone and map
 * links, address texts, showing sets, showtime kinds and the order of a theater list. Small
 * builders make movies, showtimes and showings from seconds since 1970, and the fixture places
 * theaters at chosen distances from a device at 0, 0. The code under test reads process-wide
 * state, such as the default time zone, the ticketing host, the URL scheme handlers, the current
 * location and the favourite lookup. A test therefore sets what it needs before it asks the model,
 * and the fixture's teardown puts several of these back. Ownership matters too: theaters own their
 * showings and command, while showings point back weakly.
 */
#include <gtest/gtest.h>

#include "AppSettings.h"
#include "CoreLocation/CLLocationSettings.h"
#include "CoreLocation/CLPlacemark.h"
#include "Foundation/NSDateFormatter.h"
#include "LocationDateManager.h"
#include "LocationUtil.h"
#include "Support/RunLoopTestSupport.h"
#include "ModelTestSupport.h"
#include "MovieFavorites.h"
#include "MovieShowings.h"
#include "Theater.h"
#include "TheaterShowingsCommand.h"
#include "UIKit/UIApplication.h"

#include <numbers>

namespace {

// Without a release date the summary still gets a details object, just one with no date in it,
// which is how an undated film is set up for the sorting test.
std::shared_ptr<MovieSummary> movie(const std::string& title, std::optional<double> released1970 = std::nullopt) {
    auto summary = std::make_shared<MovieSummary>();
    summary->setTitle(title);
    auto details = std::make_shared<BasicDetails>();
    if (released1970) details->setReleaseDate(NSDate::dateWithTimeIntervalSince1970(*released1970));
    summary->setDetails(details);
    return summary;
}

// An empty start leaves the time unset, which differs from a start of 0: that would be a real date
// in 1970 and so a past show.
std::shared_ptr<Showtime> showtimeAt(std::optional<double> start1970, bool bargain = false) {
    auto showtime = std::make_shared<Showtime>();
    if (start1970) showtime->setTime(NSDate::dateWithTimeIntervalSince1970(*start1970));
    showtime->setIsBargain(bargain);
    return showtime;
}

// The times are stored in the order given, and an empty list makes a showing with no showtimes.
// The default summary is built anew at each call, so two showings made without one do not share a
// summary object.
std::shared_ptr<MovieShowing> showingOf(const std::string& uid, std::vector<double> starts1970,
                                        std::shared_ptr<MovieSummary> summary = movie("A Film")) {
    auto showing = std::make_shared<MovieShowing>();
    showing->setUid(uid);
    std::vector<std::shared_ptr<Showtime>> times;
    for (double start : starts1970) times.push_back(showtimeAt(start));
    showing->setTimes(times);
    showing->setSummary(std::move(summary));
    return showing;
}

// Fixture for the tests below. Its helpers are static because they work on the shared location
// manager or on fresh objects, not on fixture members.
class TheaterModel : public ModelTest {
protected:
    // Undoes global changes so that they cannot leak into the next test: a ticketing handler left
    // behind would turn web links into application links. The location is cleared while the shared
    // manager is still installed, and the manager is dropped after that. The base class tears down
    // last.
    void TearDown() override {
        UIApplication::sharedApplication()->registerURLSchemeHandler(MovieShowing::kTicketingAppScheme, nullptr);
        AppSettings::reloadFromEnvironment();
        LocationDateManager::sharedInstance()->setCurrentLocation(nullptr);
        LocationDateManager::setSharedInstance(nullptr);
        ModelTest::TearDown();
    }

    // Puts the device at 0, 0.
    static void placeDevice() {
        LocationDateManager::sharedInstance()->setCurrentLocation(std::make_shared<CLPlacemark>(
            CLLocation::initWithLatitude_longitude(0, 0), CLPlacemark::Fields{}));
    }
    // A theater due north of 0, 0 at that many miles (negative: no address).
    static std::shared_ptr<Theater> theaterAt(const std::string& uid, const std::string& name, double miles) {
        auto theater = std::make_shared<Theater>();
        theater->setUid(uid);
        theater->setName(name);
        if (miles >= 0) {
            auto address = std::make_shared<TheaterAddress>();
            // Turns a distance along a meridian into degrees: metres divided by the Earth's radius
            // give radians, and 180/pi makes them degrees. With a radius near 6371 km, 1 mile is
            // 1609.34 m, or about 0.0145 degrees of latitude.
            address->setLatitude(miles * 1609.34 / kCLEarthRadiusMeters * 180 / std::numbers::pi);
            theater->setAddress(address);
        }
        return theater;
    }
    // Comparing ids instead of pointers makes a failed order readable in the test output.
    static std::vector<std::string> uidsOf(const Theaters& theaters) {
        std::vector<std::string> uids;
        for (const auto& t : theaters) uids.push_back(t->uid());
        return uids;
    }
};

TEST_F(TheaterModel, TicketLinks) {
    // The zone must be set before the date is parsed, because the formatter reads 19:30 as local
    // time. In June New York is four hours behind UTC, so the instant is 23:30 UTC.
    NSTimeZone::setDefaultTimeZone(NSTimeZone::timeZoneWithName("America/New_York"));
    ASSERT_TRUE(AppSettings::setTicketingHost("https://tickets.example.com"));
    NSDateFormatter formatter;
    formatter.setDateFormat("yyyy-MM-dd HH:mm");
    const NSDate show = *formatter.dateFromString("2016-06-15 19:30");

    auto showing = showingOf("100", {});
    showing->setAa_code("AAXYZ");
    showing->setFandango_id("185000");
    // The application link writes the date with padded month and day and dashes in the time, and
    // names the time zone. The web link below has its own form, with the month unpadded and no
    // zone.
    EXPECT_EQ(showing->fandangoAppLinkForDate(show),
              "fandangobuyshowtimev1://?op=buytix&tms_tid=AAXYZ&mid=185000"
              "&showtime=06-15-2016_19-30_America%2fNew_York&a=09174");
    const std::string web =
        "https://tickets.example.com/redirect.aspx?mid=185000&tid=AAXYZ&dte=0&date=2016-6-15+19:30&a=09174";
    // Without the partner's application the web redirect page; with it, the application's link.
    ASSERT_TRUE(showing->fandangoUrlForDate(show));
    EXPECT_EQ(showing->fandangoUrlForDate(show)->absoluteString(), web);
    // The handler accepts any URL. Registering it is what makes the application count as present,
    // so the same call that gave the web page now gives the application's link.
    UIApplication::sharedApplication()->registerURLSchemeHandler(MovieShowing::kTicketingAppScheme,
                                                                 [](const std::shared_ptr<NSURL>&) { return true; });
    EXPECT_EQ(showing->fandangoUrlForDate(show)->absoluteString(), showing->fandangoAppLinkForDate(show));

    // A copy has no partner movie id and sends "0"; a feed without one sent "" and sends it empty.
    EXPECT_NE(showing->copy()->fandangoAppLinkForDate(show).find("&mid=0&"), std::string::npos);
    // An empty string and a missing value are different states here: the missing id is written as
    // 0, the empty one as nothing between "mid=" and the next "&".
    showing->setFandango_id("");
    EXPECT_NE(showing->fandangoWebLinkForDate(show).find("?mid=&tid="), std::string::npos);

    // Feed values cannot add parameters, and every zone name stays one value.
    showing->setAa_code("A&a=1 #");
    showing->setFandango_id("9/x?");
    // The sign in Etc zone names is inverted, so Etc/GMT+5 is five hours behind UTC. The unchanged
    // instant, 23:30 UTC, therefore reads 18:30 in the next link instead of 19:30.
    NSTimeZone::setDefaultTimeZone(NSTimeZone::timeZoneWithName("Etc/GMT+5"));
    // The reserved characters of "A&a=1 #" come out as %26, %3D, %20 and %23, so the text stays
    // inside tms_tid and the link's own "a" parameter remains the last one. The plus in the zone
    // name becomes %2B, since a bare plus can be read as a space.
    EXPECT_EQ(showing->fandangoAppLinkForDate(show),
              "fandangobuyshowtimev1://?op=buytix&tms_tid=A%26a%3D1%20%23&mid=9%2Fx%3F"
              "&showtime=06-15-2016_18-30_Etc%2fGMT%2B5&a=09174");
    EXPECT_TRUE(showing->fandangoUrlForDate(show));

    // Only a real partner theater code gives a partner link.
    for (const char* code : {"", "0"}) {
        showing->setAa_code(code);
        // The application's handler is still registered at this point, so the absent link comes
        // from the code alone and not from a missing application.
        EXPECT_FALSE(showing->hasFandagoUrl());
        EXPECT_FALSE(showing->fandangoUrlForDate(show));
    }
}

TEST_F(TheaterModel, TheaterTicketPageFallsBackToItsOwn) {
    auto theater = std::make_shared<Theater>();
    theater->setTicketURL(NSURL::URLWithString("http://host/theaters/1/tickets"));
    auto partner = showingOf("100", {});
    partner->setAa_code("AAXYZ");
    auto other = showingOf("200", {});
    other->setAa_code("0");
    const NSDate show = NSDate::date();
    // The showing has a partner code, but the theater has no ticket type yet, so the theater's own
    // page is used.
    EXPECT_EQ(theater->ticketURLForShowing_forDate(*partner, show), theater->ticketURL());  // not a partner theater
    theater->setTicketType("FAN");
    // With the type set, the partner's web page is expected, not the application link, because
    // this test registers no scheme handler.
    EXPECT_NE(theater->ticketURLForShowing_forDate(*partner, show)->absoluteString().find("/redirect.aspx?"),
              std::string::npos);
    // Both conditions are needed: even at a partner theater, a showing with code "0" falls back to
    // the theater's own page.
    EXPECT_EQ(theater->ticketURLForShowing_forDate(*other, show), theater->ticketURL());
}

TEST_F(TheaterModel, TelephoneLinks) {
    struct Case {
        const char* number;
        const char* link;  // nullptr: none
    };
    // The link keeps the digits, a leading plus and the hash, which is escaped as %23; the rest is
    // dropped. Digits are taken from the whole text, so "555-0100 ext. 12#" gives 5550100 followed
    // by 12 and %23, and the 1 inside "alert(1)" ends up behind 5550100. A text with nothing to
    // dial gives no link at all.
    const Case cases[] = {
        {"(707) 555-0100", "tel://7075550100"},
        {"+1 707.555.0100", "tel://+17075550100"},
        {"555-0100 ext. 12#", "tel://555010012%23"},
        {"555-0100\"><script>alert(1)</script>", "tel://55501001"},
        {"555-0100/../?x=1", "tel://55501001"},
        {"call us", nullptr},
        {"", nullptr},
    };
    // A new theater for each row keeps one number from influencing the next, and the trace names
    // the number when a check fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        auto theater = std::make_shared<Theater>();
        theater->setTelephoneNumber(c.number);
        auto link = theater->telephoneAsUrl();
        if (!c.link) {
            EXPECT_FALSE(link);
        } else {
            ASSERT_TRUE(link);
            EXPECT_EQ(link->absoluteString(), c.link);
        }
    }
}

TEST_F(TheaterModel, AddressTexts) {
    auto address = std::make_shared<TheaterAddress>();
    EXPECT_EQ(address->cityAndState(), "");
    EXPECT_EQ(address->getStreetAddress(), "");
    address->setCity("Springfield");
    address->setState("IL");
    EXPECT_EQ(address->cityAndState(), "Springfield, IL");
    address->setZipcode("62701");
    EXPECT_EQ(address->cityAndState(), "Springfield, IL 62701");
    // With no street line the street address is the city line alone, with no leading line break.
    EXPECT_EQ(address->getStreetAddress(), "Springfield, IL 62701");
    address->setStreetAddress("1 Main St");
    // The same two parts are joined by a line break here and by a comma and a space in the full
    // address.
    EXPECT_EQ(address->getStreetAddress(), "1 Main St\nSpringfield, IL 62701");
    EXPECT_EQ(address->getFullAddress(), "1 Main St, Springfield, IL 62701");
    // An explicitly set city line, even an empty one, replaces the text built from city, state and
    // zip code, all of which are still set. The street address then has no trailing line break.
    address->setCityAndState("");
    EXPECT_EQ(address->getStreetAddress(), "1 Main St");

    auto theater = std::make_shared<Theater>();
    theater->setName("The Rialto");
    theater->setAddress(address);
    // The calendar text keeps its separator after the street even when the city line is empty,
    // hence the trailing comma and space.
    EXPECT_EQ(theater->locationForCalendar(), "The Rialto, 1 Main St, ");
    EXPECT_EQ(theater->streetAddress(), "1 Main St");
    EXPECT_EQ(theater->title(), "The Rialto");
    // The address was handed to the theater earlier. Changing it now also changes the theater's
    // coordinate, so the theater shares the address object and does not keep a copy of its
    // position.
    address->setLatitude(38.44);
    address->setLongitude(-122.71);
    EXPECT_EQ(theater->coordinate(), CLLocationCoordinate2DMake(38.44, -122.71));
    EXPECT_EQ(address->getLocation()->coordinate(), theater->coordinate());
}

TEST_F(TheaterModel, RoutesAndDirectionsToTheAddress) {
    // A route starts at the device, so permission, the location service and a position are all
    // simulated first. The cache is emptied so that directions looked up earlier cannot answer for
    // this request.
    CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusAuthorizedWhenInUse);
    CLLocationSettings::setLocationServicesEnabled(true);
    CLLocationSettings::setPosition(CLLocationCoordinate2D{37.7749, -122.4194});
    LocationUtil::clearDirectionsCache();
    auto address = std::make_shared<TheaterAddress>();
    address->setLatitude(37.8044);
    address->setLongitude(-122.2712);
    std::shared_ptr<TheaterAddress> routed;
    std::shared_ptr<MKRoute> route;
    // The block writes to locals by reference, so this function has to stay alive until the block
    // has run. The loop below waits for that.
    address->lookupRoute([&](std::shared_ptr<TheaterAddress> a, std::shared_ptr<MKRoute> r) {
        routed = a;
        route = r;
    });
    // The answer arrives through the main run loop, so the loop has to turn before the result can
    // be checked. A timeout ends the test here, before the null route would be dereferenced.
    ASSERT_TRUE(runMainLoopUntil([&] { return route != nullptr; }));
    EXPECT_EQ(routed, address);
    EXPECT_GT(route->distance(), 0);

    // A failed route does not call the block.
    CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusDenied);
    // Without this the route found above could be served from the cache, and the denied permission
    // would not be put to the test.
    LocationUtil::clearDirectionsCache();
    bool called = false;
    address->lookupRoute([&](auto, auto) { called = true; });
    // The condition is never true, so the loop runs for its full time and a late call of the block
    // would still be noticed.
    runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_FALSE(called);
    CLLocationSettings::reloadFromEnvironment();
    LocationUtil::clearDirectionsCache();

    // The map site gets the parts the address has.
    std::vector<std::string> opened;
    // Records the URL and reports success, so no browser or map application is opened.
    UIApplication::sharedApplication()->setURLOpenerForTesting([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    address->setStreetAddress("1 Main St");
    address->setState("CA");
    EXPECT_TRUE(LocationUtil::displayDirectionsToAddress_withDirectionsMode(address, 0));
    // The opener refers to the local list, so it is removed before the ASSERT below, which can
    // leave the function early.
    UIApplication::sharedApplication()->setURLOpenerForTesting(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    // The address has a street and a state but no city or zip code, so the query reads "1 Main St,
    // CA", with spaces as %20 and the comma as %2C.
    EXPECT_NE(opened[0].find("1%20Main%20St%2C%20CA"), std::string::npos);
}

TEST_F(TheaterModel, ShowingEqualityAndSets) {
    const double t = 1781560000;
    auto a = showingOf("100", {t, t + 3600});
    auto sameFilmSameTimes = showingOf("100", {t, t + 3600});
    auto otherFilm = showingOf("200", {t, t + 3600});
    auto otherTimes = showingOf("100", {t});
    // Two showings are equal when film id and showtimes agree; they need not be the same object.
    // Equal showings must also have equal hashes.
    EXPECT_TRUE(a->isEqual(Value(sameFilmSameTimes)));
    EXPECT_EQ(a->hash(), sameFilmSameTimes->hash());
    EXPECT_FALSE(a->isEqual(Value(otherFilm)));
    EXPECT_FALSE(a->isEqual(Value(otherTimes)));
    // A showing also equals a plain string holding its film id, whatever its times are.
    EXPECT_TRUE(a->isEqual(Value("100")));
    EXPECT_FALSE(a->isEqual(Value(std::make_shared<Theater>())));

    MovieShowings set;
    set.setShowings({a, sameFilmSameTimes, otherFilm, otherTimes});
    // Four go in and three stay: the second equals the first and is dropped, while another film or
    // other times make a separate showing.
    EXPECT_EQ(set.count(), 3u);
    // A showing without film id equals only itself.
    auto noId = showingOf("", {t});
    noId->setUid(std::nullopt);
    EXPECT_TRUE(noId->isEqual(Value(noId)));
    // A missing id is not the same as an empty one, even with identical times.
    EXPECT_FALSE(noId->isEqual(Value(showingOf("", {t}))));
    // Adding an equal showing is refused and reported as false, and the one that came first keeps
    // its place.
    EXPECT_FALSE(set.addShowing(a));
    EXPECT_EQ(set.showings()[0], a);

    // A copy keeps the showtimes and the partner code, not the partner movie id or the dates.
    a->setAa_code("AAXYZ");
    a->setFandango_id("185000");
    a->setDates({NSDate::date()});
    a->setTms_id({"MV1"});
    auto copy = a->copy();
    // The copy lacks the partner movie id and the dates yet is still equal, so neither takes part
    // in the comparison.
    EXPECT_TRUE(copy->isEqual(Value(a)));
    EXPECT_EQ(copy->aa_code(), "AAXYZ");
    EXPECT_FALSE(copy->fandango_id());
    EXPECT_TRUE(copy->dates().empty());
    EXPECT_EQ(a->description(), "Movie Showing. UID 100. Flavor MV1.");
}

TEST_F(TheaterModel, SortedShowingsNewestReleaseFirst) {
    MovieShowings set;
    auto only = showingOf("1", {}, movie("Only"));
    set.setShowings({only});
    EXPECT_EQ(set.sortedShowings(), MovieShowings::Showings{only});

    // The two films of release time 2000 are fed with "banana" before "Apple", so the expected
    // order can come only from the title as tie-breaker and not from the feed. The undated film
    // goes last.
    auto older = showingOf("1", {}, movie("Older", 1000));
    auto newerB = showingOf("2", {}, movie("banana", 2000));
    auto newerA = showingOf("3", {}, movie("Apple", 2000));
    auto undated = showingOf("4", {}, movie("Undated"));
    set.setShowings({older, undated, newerB, newerA});
    EXPECT_EQ(set.sortedShowings(), (MovieShowings::Showings{newerA, newerB, older, undated}));
    // The set now holds these four alone: setting showings replaces the earlier content.
    EXPECT_EQ(set.showings().size(), 4u);
}

TEST_F(TheaterModel, ShowtimesPastBargainAndWithoutStart) {
    const double now = kNow1970;
    // This one is also a bargain, which shows that being past outranks the bargain price when the
    // kind is chosen.
    auto past = showtimeAt(now - 60, true);
    auto bargain = showtimeAt(now + 60, true);
    auto regular = showtimeAt(now + 120);
    auto unknown = showtimeAt(std::nullopt, true);
    EXPECT_EQ(past->kind(), ShowtimeKind::Past);
    EXPECT_EQ(bargain->kind(), ShowtimeKind::Bargain);
    EXPECT_EQ(regular->kind(), ShowtimeKind::Regular);
    // A showtime without a start is never past, so its bargain flag alone decides the kind.
    EXPECT_FALSE(unknown->isPastShow());
    EXPECT_EQ(unknown->kind(), ShowtimeKind::Bargain);

    std::vector<std::shared_ptr<Showtime>> list{unknown, regular, past, bargain};
    // Sorts the list in place by start, with unknown starts at the end.
    Showtime::sortShowtimes(list);
    EXPECT_EQ(list, (std::vector<std::shared_ptr<Showtime>>{past, bargain, regular, unknown}));

    auto showing = showingOf("100", {});
    // Four entries, including one without a start and one equal copy. The two lists below each
    // have three entries for different reasons: showtimes() leaves out the unknown start but keeps
    // the copy, while uniqueTimes() keeps the unknown start and drops the copy.
    showing->setTimes({past, unknown, bargain, bargain->copy()});
    EXPECT_EQ(showing->showtimes().size(), 3u);  // the starts there are
    EXPECT_EQ(showing->uniqueTimes(), (std::vector<std::shared_ptr<Showtime>>{past, unknown, bargain}));
    EXPECT_TRUE(bargain->isEqual(Value(bargain->copy())));
    EXPECT_FALSE(bargain->isEqual(Value(regular)));
}

TEST_F(TheaterModel, TheaterIdentityAndShowingsBackPointers) {
    auto theater = std::make_shared<Theater>();
    theater->setUid("7001");
    auto twin = std::make_shared<Theater>();
    twin->setUid("7001");
    // Theaters are the same when their ids are, and a bare id string matches too. A showing with
    // the same id text does not, because the type counts.
    EXPECT_TRUE(theater->isEqual(Value(twin)));
    EXPECT_TRUE(theater->isEqual(Value("7001")));
    EXPECT_FALSE(theater->isEqual(Value(showingOf("7001", {}))));
    EXPECT_EQ(theater->hash(), twin->hash());

    auto showing = showingOf("100", {});
    auto showings = std::make_shared<MovieShowings>();
    showings->setShowings({showing});
    // Null means that nothing was received, so the theater still has no showings, which is not the
    // same as having an empty set.
    theater->receiveMovieShowings(nullptr);
    EXPECT_FALSE(theater->nowShowing());
    theater->receiveMovieShowings(showings);
    // Receiving the showings is also what points each showing back to its theater.
    EXPECT_EQ(showing->theater(), theater);
    // This was the last strong reference. The local set keeps the showing alive, so the back
    // pointer can be checked after the theater is gone.
    theater.reset();
    EXPECT_FALSE(showing->theater());  // dropping the theater frees it; showings only point back
}

TEST_F(TheaterModel, ShowingsCommandRunsOnlyWhenTheTheaterHasNoShowings) {
    auto theater = std::make_shared<Theater>();
    theater->setUid("7002");
    theater->setupMovieShowingsSynchronously();  // no command: nothing
    EXPECT_FALSE(theater->nowShowing());

    // Showings already there: the command is neither run nor given the theater.
    auto kept = std::make_shared<MovieShowings>();
    kept->setShowings({showingOf("100", {})});
    theater->setNowShowing(kept);
    auto waiting = std::make_shared<TheaterShowingsCommand>();
    theater->setCommand(waiting);
    theater->setupMovieShowingsSynchronously();
    EXPECT_EQ(theater->nowShowing(), kept);
    EXPECT_EQ(theater->command(), waiting);
    EXPECT_FALSE(waiting->delegate());

    // Nothing handed back keeps the command and the showings.
    theater->receiveMovieShowings(nullptr);
    EXPECT_EQ(theater->command(), waiting);
    EXPECT_EQ(theater->nowShowing(), kept);

    // A command only the theater holds is released once the showings came; an empty programme still
    // counts as received.
    auto fresh = std::make_shared<Theater>();
    auto command = std::make_shared<TheaterShowingsCommand>();
    std::weak_ptr<TheaterShowingsCommand> weakCommand = command;
    // An empty array is a valid answer with no films in it, so the command has something to hand
    // back.
    command->setData(Value(Value::Array()));
    command->setDate("2026-06-15");
    // Moving the pointer leaves the theater as sole owner. A reference kept here would hold the
    // command alive and the expiry check below would fail.
    fresh->setCommand(std::move(command));
    fresh->setupMovieShowingsSynchronously();
    EXPECT_TRUE(weakCommand.expired());
    ASSERT_TRUE(fresh->nowShowing());
    EXPECT_EQ(fresh->nowShowing()->count(), 0u);

    // A theater no shared_ptr owns cannot be a weak delegate: its command is left alone.
    Theater unowned;
    auto idle = std::make_shared<TheaterShowingsCommand>();
    unowned.setCommand(idle);
    unowned.setupMovieShowingsSynchronously();
    EXPECT_EQ(unowned.command(), idle);
    EXPECT_FALSE(unowned.nowShowing());
}

TEST_F(TheaterModel, TheaterOrder) {
    placeDevice();
    // One theater of a case. A negative distance means that it gets no address.
    struct Theater_ {
        const char* uid;
        const char* name;
        double miles;
        bool favorite;
    };
    struct Case {
        const char* what;
        std::vector<Theater_> feed;
        std::vector<std::string> order;
    };
    // Order of the rules: favourites first, then theaters under 200 miles by whole miles, then the
    // rest by name. Whole miles are cut off, not rounded: 3.2 and 3.9 both count as 3 and keep
    // feed order, while 4.3 counts as 4. Names compare by character code, so capitals precede
    // small letters: "Alamo", "Zephyr", "alamo", although the last is the nearest at 210 miles.
    const Case cases[] = {
        {"a favourite far away before a near theater", {{"near", "B", 1, false}, {"fav", "A", 500, true}}, {"fav", "near"}},
        {"favourites among themselves by distance", {{"f2", "A", 4.3, true}, {"f1", "B", 3.2, true}}, {"f1", "f2"}},
        {"within the same whole mile, feed order", {{"b", "B", 3.9, false}, {"a", "A", 3.2, false}}, {"b", "a"}},
        {"the next whole mile comes later", {{"far", "A", 4.3, false}, {"near", "B", 3.9, false}}, {"near", "far"}},
        {"ties do not chain: 3.2 and 3.9 tie, 4.3 comes after both",
         {{"c", "C", 4.3, false}, {"b", "B", 3.9, false}, {"a", "A", 3.2, false}},
         {"b", "a", "c"}},
        {"under 200 miles first", {{"far", "A", 250, false}, {"near", "Z", 199.5, false}}, {"near", "far"}},
        {"200 miles and more by name", {{"z", "Zephyr", 250, false}, {"a", "Alamo", 300, false}, {"l", "alamo", 210, false}},
         {"a", "z", "l"}},
        {"no address counts as unknown distance", {{"x", "X", 5.5, false}, {"none", "N", -1, false}}, {"none", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Theaters theaters;
        std::vector<std::string> favorites;
        for (const Theater_& t : c.feed) {
            theaters.push_back(theaterAt(t.uid, t.name, t.miles));
            if (t.favorite) favorites.push_back(t.uid);
        }
        // The list is captured by value because the lookup stays installed after this pass of the
        // loop, when the local list is gone.
        setFavoriteTheaterLookup([favorites](std::string_view uid) {
            return std::find(favorites.begin(), favorites.end(), uid) != favorites.end();
        });
        sortTheaters(theaters);
        EXPECT_EQ(uidsOf(theaters), c.order);
        // The pairwise comparison agrees with the sorted order.
        for (size_t i = 0; i + 1 < theaters.size(); ++i) {
            // Neighbours may tie, so the check rules out only a descending pair.
            EXPECT_NE(compareTheaters(*theaters[i], *theaters[i + 1]), NSOrderedDescending);
        }
    }

    // Without a device location every theater is near and ties: feed order.
    LocationDateManager::sharedInstance()->setCurrentLocation(nullptr);
    // Removes the last case's favourites, so that the location is the only thing left that could
    // change the order.
    setFavoriteTheaterLookup(nullptr);
    // The distances 500, 1 and 250 and the names B, A and C are both out of order, so sorting by
    // either would be noticed.
    Theaters feed{theaterAt("1", "B", 500), theaterAt("2", "A", 1), theaterAt("3", "C", 250)};
    sortTheaters(feed);
    EXPECT_EQ(uidsOf(feed), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(compareTheaters(*feed[0], *feed[1]), NSOrderedSame);
}

TEST_F(TheaterModel, FavouritesComeFirstAndTiesKeepFeedOrder) {
    setFavoriteTheaterLookup([](std::string_view uid) { return uid == "3" || uid == "5"; });
    Theaters theaters;
    for (const char* uid : {"1", "2", "3", "4", "5"}) {
        auto t = std::make_shared<Theater>();
        t->setUid(uid);
        t->setName(std::string("Theater ") + uid);
        theaters.push_back(t);
    }
    sortTheaters(theaters);
    std::vector<std::string> order;
    for (const auto& t : theaters) order.push_back(t->uid());
    EXPECT_EQ(order, (std::vector<std::string>{"3", "5", "1", "2", "4"}));
    // The indexes refer to the sorted list: 0 is the favourite "3", while 2 and 3 are the ordinary
    // "1" and "2". Swapping the arguments must reverse the answer, and two ordinary theaters tie.
    EXPECT_EQ(compareTheaters(*theaters[0], *theaters[2]), NSOrderedAscending);
    EXPECT_EQ(compareTheaters(*theaters[2], *theaters[0]), NSOrderedDescending);
    EXPECT_EQ(compareTheaters(*theaters[2], *theaters[3]), NSOrderedSame);
}

}  // namespace

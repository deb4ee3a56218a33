#include <gtest/gtest.h>

#include <set>

#include "ContentHost/Catalogue.h"
#include "ContentHost/ShowtimeScripts.h"
#include "Support/ContentHostFixture.h"

namespace {

using ScriptsTest = ContentHostTest;

const std::string kTheaters = "/trailers/global/scripts/showtimes.theaters.php";

// The theaters of every page of a theaters document, checking its layout on the way.
std::vector<Value> theatersOf(const Value& doc) {
    std::vector<Value> out;
    EXPECT_TRUE(doc.isArray());
    const Value& pages = doc.at(0)["pages"];
    EXPECT_TRUE(pages.isArray());
    for (size_t p = 0; p < pages.count(); ++p) {
        EXPECT_TRUE(pages.at(p).isArray());
        for (size_t t = 0; t < pages.at(p).count(); ++t) out.push_back(pages.at(p).at(t));
    }
    return out;
}

void expectTheater(const Value& t) {
    SCOPED_TRACE(t["id"].stringValue());
    for (const char* key : {"id", "screens", "tel", "name", "url", "ticket_url", "lat", "long", "show_date"})
        EXPECT_TRUE(t[key].isString()) << key;
    if (!t["ticket_type"].isNull()) {
        EXPECT_EQ(t["ticket_type"], Value("FAN"));
    }
    for (const char* key : {"street", "city", "state", "postal_code", "country"})
        EXPECT_TRUE(t["address"][key].isString()) << key;
    ASSERT_TRUE(t["now_showing"].isArray());
    for (size_t i = 0; i < t["now_showing"].count(); ++i) {
        const Value& s = t["now_showing"].at(i);
        ExpectMovieEntry(s);
        for (const char* key : {"film_id", "tms_id", "aa_code", "fandango_id", "mtickets_id", "quals"})
            EXPECT_TRUE(s[key].isString()) << key;
        ASSERT_TRUE(s["times"].isArray());
        EXPECT_GT(s["times"].count(), 0u);
        for (size_t k = 0; k < s["times"].count(); ++k) {
            const Value& time = s["times"].at(k);
            ASSERT_TRUE(time["time"].isString());
            const std::string_view text = *time["time"].asString();
            EXPECT_TRUE(text.ends_with(" AM") || text.ends_with(" PM")) << text;
            EXPECT_TRUE(time["is_bargain"].isBool());
        }
        ASSERT_TRUE(s["showtime_dates"].isArray());
        EXPECT_GT(s["showtime_dates"].count(), 0u);
    }
}

TEST_F(ScriptsTest, TheatersNearAPlaceOnADay) {
    const Catalogue& catalogue = host().catalogue();
    const CatalogueTheater& first = catalogue.theaters()[0];
    const std::string code = first.postalCode;
    char lat[32];
    char lon[32];
    std::snprintf(lat, sizeof lat, "%f", first.latitude);
    std::snprintf(lon, sizeof lon, "%f", first.longitude);
    const std::string base = kTheaters + "?distance=30&limit=15&items_per_page=15&";

    struct Case {
        std::string query;
        bool expectTheaters;
    };
    const Case cases[] = {
        {"postal_code=" + code + "&show_date=" + kToday, true},
        {std::string("location_lat=") + lat + "&location_long=" + lon + "&show_date=" + kToday, true},
        {"postal_code=" + code + "&show_date=2026-06-19", true},        // the last day of the window
        {"postal_code=" + code + "&show_date=2026-06-25", false},       // beyond it: nothing showing
        {"postal_code=00000&show_date=" + std::string(kToday), false},  // a code no town has
        {"location_lat=0.000000&location_long=0.000000&show_date=" + std::string(kToday), false},  // far away
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const auto theaters = theatersOf(fetchJSON(base + c.query));
        EXPECT_EQ(!theaters.empty(), c.expectTheaters);
        for (const Value& t : theaters) {
            expectTheater(t);
            // Within 30 miles of the place asked for (all theaters here are around one town).
            const double miles = CatalogueDistanceInMiles(first.latitude, first.longitude, t["lat"].doubleValue(),
                                                          t["long"].doubleValue());
            EXPECT_LE(miles, 31.0);
        }
    }
}

TEST_F(ScriptsTest, LimitsPagingAndFilters) {
    const Catalogue& catalogue = host().catalogue();
    const CatalogueTheater& first = catalogue.theaters()[0];
    const std::string where = "&postal_code=" + first.postalCode + "&show_date=" + kToday;

    // Limit 2, two per page: one page of 2. No limit (0): at most 15; pages of 1: as many pages.
    Value two = fetchJSON(kTheaters + "?distance=300&limit=2&items_per_page=2" + where);
    EXPECT_EQ(two.at(0)["pages"].count(), 1u);
    EXPECT_EQ(theatersOf(two).size(), 2u);
    Value paged = fetchJSON(kTheaters + "?distance=300&limit=3&items_per_page=1" + where);
    EXPECT_EQ(paged.at(0)["pages"].count(), 3u);
    EXPECT_LE(theatersOf(fetchJSON(kTheaters + "?distance=3000&limit=0&items_per_page=0" + where)).size(), 15u);

    // One theater by id, whatever its distance.
    const auto one =
        theatersOf(fetchJSON(kTheaters + "?distance=30&limit=15&items_per_page=15&show_date=" + std::string(kToday) +
                             "&theatre_id=" + first.id));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]["id"], Value(first.id));

    // Theaters showing one movie: only that movie's showings, by uid or by TMS id.
    const Value all = fetchJSON(kTheaters + "?distance=3000&limit=15&items_per_page=15" + where);
    const std::string uid(*theatersOf(all).at(0)["now_showing"].at(0)["film_id"].asString());
    const CatalogueMovie* movie = catalogue.movieWithUid(uid);
    ASSERT_NE(movie, nullptr);
    for (const std::string& filter : {"&movie_id=" + uid, "&tribune_id=" + movie->flavors[0].tmsId}) {
        SCOPED_TRACE(filter);
        const auto showing =
            theatersOf(fetchJSON(kTheaters + "?distance=3000&limit=0&items_per_page=0" + where + filter));
        ASSERT_FALSE(showing.empty());
        for (const Value& t : showing) {
            for (size_t i = 0; i < t["now_showing"].count(); ++i)
                EXPECT_EQ(t["now_showing"].at(i)["film_id"], Value(uid));
        }
    }
}

TEST_F(ScriptsTest, RefusesUnknownMoviesAndMalformedParameters) {
    const std::string where = "?distance=30&limit=15&items_per_page=15&postal_code=95401";
    const std::pair<std::string, int> cases[] = {
        {where + "&show_date=" + kToday + "&movie_id=nosuchmovie", 404},
        {where + "&show_date=" + kToday + "&tribune_id=MV0", 404},
        {where + "&show_date=" + kToday + "&theatre_id=1", 404},
        {where + "&show_date=15/06/2026", 400},
        {"?location_lat=north&location_long=1&show_date=" + std::string(kToday), 400},
        {"?distance=30&limit=many&postal_code=95401", 400},
    };
    for (const auto& [query, status] : cases) {
        SCOPED_TRACE(query);
        EXPECT_EQ(fetch(kTheaters + query).status, status);
    }
    // The dates script answers the same document.
    EXPECT_EQ(fetch("/trailers/global/scripts/showtimes.movie_dates.php" + where + "&show_date=" + kToday).status, 200);
}

// A town searched anywhere the gazetteer knows gets theaters near it, with showtimes, the same ones at
// every search; around the host's own towns their own theaters answer; a place the host cannot place
// gets the empty document.
TEST_F(ScriptsTest, TheatersNearAnyPlaceItCanPlace) {
    const std::string base = kTheaters + "?distance=30&limit=15&items_per_page=15&show_date=" + kToday + "&";
    struct Case {
        std::string where;
        double latitude, longitude;  // the place searched
        std::string city;            // of the nearest theater; "" for an empty answer
        bool ownTheaters;
    };
    const Case cases[] = {
        {"location_lat=40.712800&location_long=-74.006000", 40.7128, -74.0060, "New York", false},
        {"postal_code=10001", 40.7128, -74.0060, "New York", false},           // a code of the gazetteer
        {"location_lat=45.515200&location_long=-122.678400", 45.5152, -122.6784, "Portland", false},  // OR
        {"location_lat=43.659100&location_long=-70.256800", 43.6591, -70.2568, "Portland", false},    // ME
        {"location_lat=61.218100&location_long=-149.900300", 61.2181, -149.9003, "Anchorage", false},
        {"postal_code=95401", 37.6125, -121.8870, "Vantor City", true},        // one of the host's towns
        {"location_lat=37.338200&location_long=-121.886300", 37.3382, -121.8863, "", true},  // San Jose: the host's ground
        {"location_lat=30.000000&location_long=-40.000000", 30, -40, "", false},  // mid-ocean: nowhere
        {"postal_code=00000", 0, 0, "", false},                                  // a code nobody knows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const auto first = fetch(base + c.where);
        ASSERT_EQ(first.status, 200);
        // Seeded by the place: the same search answers the same theaters.
        EXPECT_EQ(fetch(base + c.where).body, first.body);
        const auto theaters = theatersOf(fetchJSON(base + c.where));
        if (c.city.empty() && !c.ownTheaters) {
            EXPECT_TRUE(theaters.empty());
            continue;
        }
        ASSERT_GE(theaters.size(), 3u);
        if (!c.city.empty()) {
            EXPECT_EQ(theaters[0]["address"]["city"], Value(c.city));
        }
        // The nearest is one of the host's own (7001...) around its towns, else a placed one
        // (100000...); farther out an answer may hold both.
        EXPECT_EQ(theaters[0]["id"].stringValue().size() == 4, c.ownTheaters) << theaters[0]["id"].stringValue();
        double last = 0;
        for (const Value& t : theaters) {
            expectTheater(t);
            EXPECT_GT(t["now_showing"].count(), 0u);
            const double miles = CatalogueDistanceInMiles(c.latitude, c.longitude, t["lat"].doubleValue(),
                                                          t["long"].doubleValue());
            EXPECT_LE(miles, 30.0);
            EXPECT_GE(miles, last - 0.01);  // nearest first
            last = miles;
        }
        if (!c.ownTheaters) {
            // The nearest is in town, and one asked for by id comes back with its showings.
            const double nearest = CatalogueDistanceInMiles(c.latitude, c.longitude, theaters[0]["lat"].doubleValue(),
                                                            theaters[0]["long"].doubleValue());
            EXPECT_LT(nearest, 10.0);
            const std::string id(*theaters[0]["id"].asString());
            const auto one = theatersOf(fetchJSON(kTheaters + "?show_date=" + std::string(kToday) + "&theatre_id=" + id));
            ASSERT_EQ(one.size(), 1u);
            EXPECT_EQ(one[0]["name"], theaters[0]["name"]);
            EXPECT_EQ(one[0]["now_showing"].count(), theaters[0]["now_showing"].count());
            EXPECT_EQ(fetch("/theaters/" + id + "/").status, 200);
        }
    }
}

TEST_F(ScriptsTest, CitiesAndMovieIdScripts) {
    const Value cities = fetchJSON("/trailers/global/scripts/showtimes.cities.php?city=pine&limit=20");
    ASSERT_TRUE(cities["result"].isArray());
    ASSERT_GT(cities["result"].count(), 0u);
    const Value& city = cities["result"].at(0);
    EXPECT_EQ(city["city"], Value("Pinecrest"));
    for (const char* key : {"state", "country", "postal_code"}) EXPECT_TRUE(city[key].isString()) << key;
    EXPECT_TRUE(city["lat"].isNumber());
    EXPECT_EQ(fetchJSON("/trailers/global/scripts/showtimes.cities.php?city=atlantis&limit=20")["result"].count(), 0u);
    EXPECT_EQ(fetchJSON("/trailers/global/scripts/showtimes.cities.php?city=v&limit=1")["result"].count(), 1u);

    const CatalogueMovie& movie = host().catalogue().movies()[5];
    const std::string page = host().baseURL() + host().catalogue().pagePath(movie);
    // The page URL goes in unencoded, as the application sends it.
    EXPECT_EQ(fetchJSON("/trailers/global/scripts/showtimes.movie_id.php?url=" + page)["movie_id"], Value(movie.uid));
    EXPECT_EQ(
        fetchJSON("/trailers/global/scripts/showtimes.movie_id.php?url=" + page.substr(0, page.size() - 1))["movie_id"],
        Value(movie.uid));
    const Value unknown =
        fetchJSON("/trailers/global/scripts/showtimes.movie_id.php?url=" + host().baseURL() + "/trailers/x/y/", 404);
    EXPECT_TRUE(unknown.isDictionary());
    EXPECT_TRUE(unknown["movie_id"].isNull());
}

TEST(ShowtimeScripts, TimesReadOnATwelveHourClock) {
    const std::pair<int, const char*> cases[] = {
        {11 * 60, "11:00 AM"},      {12 * 60 + 5, "12:05 PM"},  {19 * 60 + 30, "7:30 PM"},
        {23 * 60 + 55, "11:55 PM"}, {24 * 60 + 10, "12:10 AM"}, {0, "12:00 AM"},
    };
    for (const auto& [minutes, text] : cases) EXPECT_EQ(ShowtimeScripts::timeText(minutes), text) << minutes;
}

}  // namespace

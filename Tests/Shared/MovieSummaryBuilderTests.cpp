#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "AppSettings.h"
#include "BuilderSettings.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSJSONSerialization.h"
#include "ModelTestSupport.h"
#include "MovieSummaryBuilder.h"
#include "StoreKit/SKStoreSettings.h"

namespace {

using SummaryBuilder = ModelTest;

std::string summaryFixture(const std::string& name) {
    std::ifstream in(std::string(MB_TEST_DATA_DIR) + "/Feeds/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

std::string link(const std::shared_ptr<Posters>& posters, int size) {
    auto url = posters ? posters->lookupPosterForSize(size) : nullptr;
    return url ? url->absoluteString() : "-";
}

TEST_F(SummaryBuilder, ReadsOddEntriesByTheirTypes) {
    const auto list = MovieSummaryBuilder::buildThumbnails(summaryFixture("odd_entries.json"));
    ASSERT_EQ(list.size(), 4u);  // numeric ids only, a string and a null give nothing

    const MovieSummary& a = *list[0];
    EXPECT_EQ(a.uid(), "12");
    EXPECT_EQ(a.title(), "Numbers & Strings");
    EXPECT_EQ(link(a.posters(), 1), AppSettings::contentHostRoot() + "/images/a.jpg");
    EXPECT_EQ(a.details()->releaseDate()->timeIntervalSince1970(), midnight(2013, 5, 24));
    EXPECT_EQ(a.details()->runtimeMinutes(), 95);
    EXPECT_TRUE(a.details()->runtimeString());
    EXPECT_EQ(a.details()->runtimeAccessibilityLabel(), "1 hour 35 minutes");
    EXPECT_EQ(a.details()->rating(), MovieRatingNotYetRated);
    EXPECT_EQ(a.rottenTomatoesRating(), 87);
    EXPECT_FALSE(a.isExclusive());  // true, then false: the last trailer decides
    EXPECT_FALSE(a.isInTheaters());
    EXPECT_FALSE(a.details()->cast());
    EXPECT_FALSE(a.tms_id());
    EXPECT_FALSE(a.fandango_id());

    const MovieSummary& b = *list[1];
    EXPECT_EQ(b.uid(), "f2");
    EXPECT_EQ(b.title(), "");
    EXPECT_EQ(link(b.posters(), 1), "http://cdn.example/p.jpg");
    EXPECT_EQ(link(b.posters(), 2), "-");  // empty
    EXPECT_EQ(link(b.posters(), 3), "-");  // not a web link
    EXPECT_EQ(link(b.posters(), 4), "-");  // a number
    EXPECT_EQ(b.details()->releaseDate()->timeIntervalSince1970(), midnight(2013, 5, 24));
    EXPECT_EQ(b.details()->runtimeMinutes(), 0);
    EXPECT_FALSE(b.details()->runtimeString());
    EXPECT_EQ(b.rottenTomatoesRating(), 0);  // a number here is ignored
    EXPECT_TRUE(b.isExclusive());
    EXPECT_EQ(b.details()->cast(), "Ann \u00e9, Bo");
    EXPECT_EQ(b.details()->genres(), std::vector<std::string>{"Comedy"});  // "genre" is not an array
    EXPECT_EQ(b.details()->rating(), MovieRatingPG13);
    EXPECT_EQ(b.details()->RodudIrl()->absoluteString(), AppSettings::contentHostRoot() + "/store/f2");
    EXPECT_EQ(b.details()->availability(), StoreAvailabilityPreorder);
    EXPECT_TRUE(b.isInTheaters());
    EXPECT_TRUE(b.isCertifiedFresh());

    const MovieSummary& c = *list[2];
    EXPECT_EQ(c.uid(), "f3");
    EXPECT_EQ(c.title(), "");
    EXPECT_FALSE(c.isExclusive());  // an empty trailers array hides "exclusive"
    EXPECT_FALSE(c.details()->runtimeString());
    EXPECT_FALSE(c.details()->cast());
    EXPECT_FALSE(c.details()->RodudIrl());
    EXPECT_EQ(c.details()->availability(), StoreAvailabilityNone);
    EXPECT_EQ(c.details()->rating(), MovieRatingNotYetRated);
    EXPECT_FALSE(c.isInTheaters());
    EXPECT_FALSE(c.isCertifiedFresh());
    EXPECT_FALSE(c.details()->releaseDate());

    const MovieSummary& d = *list[3];
    EXPECT_TRUE(d.isExclusive());  // no trailers: "hasExclusive"
    EXPECT_FALSE(d.posters()->hasPosters());
    EXPECT_EQ(d.details()->runtimeMinutes(), 0);
    EXPECT_EQ(d.details()->rating(), MovieRatingR);
    EXPECT_EQ(d.details()->availability(), StoreAvailabilityBuy);
}

TEST_F(SummaryBuilder, WrongShapesGiveEmptyLists) {
    // Only a text that is a list at all reads as one (an empty list, or one of unusable entries, is
    // still a list: the feed answered, with nothing to show); anything else is unreadable.
    const std::set<std::string> lists = {"[]", "[1, 2]"};
    for (const char* text : {"", "not json", "{\"a\": 1}", "42", "null", "[]", "[1, 2]"}) {
        bool readable = !lists.count(text);
        EXPECT_TRUE(MovieSummaryBuilder::buildThumbnails(text, &readable).empty()) << text;
        EXPECT_EQ(readable, lists.count(text) == 1) << text;
        EXPECT_TRUE(MovieSummaryBuilder::buildThumbnails(text).empty()) << text;
        EXPECT_TRUE(MovieSummaryBuilder::buildThumbnailsFromSearchResponse(text).empty()) << text;
        EXPECT_TRUE(MovieSummaryBuilder::buildMostPopular(text).asArray()->empty()) << text;
    }
    EXPECT_EQ(MovieSummaryBuilder::buildThumbnailsFromSearchResponse(R"({"results": [{"id": "1"}]})").size(), 1u);
    EXPECT_FALSE(MovieSummaryBuilder::build(Value("x")));
}

TEST_F(SummaryBuilder, PlainListsStopAtOneHundred) {
    Value::Array entries;
    for (int i = 0; i < 150; ++i) entries.push_back(Value::dictionary({{"id", std::to_string(i)}}));
    entries.insert(entries.begin() + 10, Value(7));  // a failing element is skipped, not counted
    const auto list = MovieSummaryBuilder::buildThumbnailsFromDictionaries(Value(entries));
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list.back()->uid(), "99");
}

TEST_F(SummaryBuilder, GenreListsPutUndatedFirstThenNewest) {
    const auto entries = NSJSONSerialization::JSONObjectWithData_options_error(summaryFixture("genre_list.json"));
    ASSERT_TRUE(entries);
    const auto list = MovieSummaryBuilder::buildThumbnails_forGenre(*entries, "Drama");
    std::vector<std::string> titles;
    for (const auto& s : list) titles.push_back(s->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Undated", "", "Gamma", "Beta", "alpha", "Bad date"}));
    EXPECT_TRUE(MovieSummaryBuilder::buildThumbnails_forGenre(*entries, "Horror").empty());
    EXPECT_TRUE(MovieSummaryBuilder::buildThumbnails_forGenre(Value("x"), "Drama").empty());
}

TEST_F(SummaryBuilder, RelatedMoviesOfAGenre) {
    Value::Array entries;
    for (int i = 0; i < 5; ++i) {
        entries.push_back(Value::dictionary({{"id", std::to_string(i)}, {"genre", Value::array({"Drama"})}}));
    }
    auto ids = [](const MovieSummaryBuilder::Summaries& list) {
        std::vector<std::string> out;
        for (const auto& s : list) out.push_back(*s->uid());
        return out;
    };
    const Value all(entries);
    EXPECT_EQ(ids(MovieSummaryBuilder::buildRelatedTrailers_forGenre_excludingMovies_forAmount(all, "Drama", {}, 2)),
              (std::vector<std::string>{"0", "1"}));
    auto excludedSummary = std::make_shared<MovieSummary>();
    excludedSummary->setUid("1");
    EXPECT_EQ(ids(MovieSummaryBuilder::buildRelatedTrailers_forGenre_excludingMovies_forAmount(
                  all, "Drama", {Value("0"), Value(excludedSummary)}, 2)),
              (std::vector<std::string>{"2", "3"}));
    EXPECT_TRUE(MovieSummaryBuilder::buildRelatedTrailers_forGenre_excludingMovies_forAmount(all, "Drama", {}, 0).empty());
}

TEST_F(SummaryBuilder, ChartKeepsCategoriesWithTheirMovies) {
    const Value chart = MovieSummaryBuilder::buildMostPopular(summaryFixture("most_pop.json"));
    ASSERT_EQ(chart.count(), 2u);  // an item without a category and a non-object are left out
    EXPECT_EQ(chart.at(0)["category"], Value("Most Popular Trailers"));
    ASSERT_EQ(chart.at(0)["content"].count(), 2u);
    EXPECT_EQ(chart.at(0)["content"].at(1).asObject<MovieSummary>()->uid(), "2");
    EXPECT_EQ(chart.at(1)["category"], Value(7));
    EXPECT_EQ(chart.at(1)["content"].count(), 0u);
}

TEST_F(SummaryBuilder, EachPosterLinkAndTheCastKeepTheirOwnText) {
    // Four links of different lengths, a rejected one among them, and a cast with elements that are
    // no names: each size must read its own link, and the names must be joined whole.
    const auto list = MovieSummaryBuilder::buildThumbnails(R"json([{"id": "p1", "title": "P",
        "posters": {"poster": "/images/p/small.jpg", "large_poster": "javascript:alert(1)",
                    "xlarge_poster": "https://cdn.example/a/much/longer/path/to/the/extra/large.jpg",
                    "source_poster": "/s.jpg"},
        "actors": ["", 7, "Ann Long-Name-Of-The-Cast", null, "Bo"]}])json");
    ASSERT_EQ(list.size(), 1u);
    const auto& posters = list[0]->posters();
    EXPECT_EQ(link(posters, PosterSizePoster), AppSettings::contentHostRoot() + "/images/p/small.jpg");
    EXPECT_EQ(link(posters, PosterSizeLarge), "-");
    EXPECT_EQ(link(posters, PosterSizeExtraLarge), "https://cdn.example/a/much/longer/path/to/the/extra/large.jpg");
    EXPECT_EQ(link(posters, PosterSizeSource), AppSettings::contentHostRoot() + "/s.jpg");
    EXPECT_EQ(list[0]->details()->cast(), ", Ann Long-Name-Of-The-Cast, Bo");

    const auto nameless = MovieSummaryBuilder::buildThumbnails(R"([{"id": "p2", "actors": [1, null]}])");
    ASSERT_EQ(nameless.size(), 1u);
    EXPECT_FALSE(nameless[0]->details()->cast());
}

}  // namespace

// Builders keep what they have read and written per thread (days, date texts, run-time texts); what
// they keep must follow the device's time zone and the strings' bundle.
TEST_F(SummaryBuilder, KeptTextsFollowTheTimeZoneAndTheBundle) {
    const std::string feed =
        R"([{"id": "m1", "releasedate": "2013-05-24", "runtime": 95},
            {"id": "m2", "release_date": "Fri, 24 May 2013 07:00:00 PDT", "runtime": 95}])";
    auto build = [&feed] { return MovieSummaryBuilder::buildThumbnails(feed); };

    const auto losAngeles = build();
    ASSERT_EQ(losAngeles.size(), 2u);
    for (const auto& movie : losAngeles) {
        EXPECT_EQ(movie->details()->releaseDate()->timeIntervalSince1970(), midnight(2013, 5, 24));
        EXPECT_EQ(movie->details()->releaseDateStringShort().value_or(""), "May 24, 2013");
    }
    const auto runtimeText = losAngeles[0]->details()->runtimeString();
    EXPECT_EQ(losAngeles[0]->details()->runtimeAccessibilityLabel(), "1 hour 35 minutes");

    NSTimeZone::setDefaultTimeZone(NSTimeZone::timeZoneWithName("Asia/Tokyo"));
    const double tokyoMidnight = midnight(2013, 5, 24) - 16 * 3600;  // Tokyo is 16 hours ahead in May
    for (const auto& movie : build()) {
        EXPECT_EQ(movie->details()->releaseDate()->timeIntervalSince1970(), tokyoMidnight);
        EXPECT_EQ(movie->details()->releaseDateStringShort().value_or(""), "May 24, 2013");
    }
    // The same moment written in another zone falls on another day.
    BasicDetails details;
    details.setReleaseDate(NSDate::dateWithTimeIntervalSince1970(midnight(2013, 5, 24)));
    EXPECT_EQ(details.releaseDateStringShort().value_or(""), "May 24, 2013");  // 16:00 in Tokyo
    NSTimeZone::setDefaultTimeZone(NSTimeZone::timeZoneWithName("Pacific/Honolulu"));
    details.setReleaseDate(NSDate::dateWithTimeIntervalSince1970(midnight(2013, 5, 24)));
    EXPECT_EQ(details.releaseDateStringShort().value_or(""), "May 23, 2013");  // 21:00 the day before

    // A bundle without the run-time texts answers their keys.
    NSBundle::setMainBundlePath(std::string(MB_TEST_DATA_DIR) + "/Strings/Bundle");
    const auto elsewhere = build();
    NSBundle::setMainBundlePath({});
    ASSERT_EQ(elsewhere.size(), 2u);
    EXPECT_EQ(elsewhere[0]->details()->runtimeString().value_or(""), "BasicDetailsRuntimeHourMinuteFormat");
    EXPECT_NE(elsewhere[0]->details()->runtimeAccessibilityLabel().value_or(""), "1 hour 35 minutes");
    EXPECT_EQ(build()[0]->details()->runtimeString().value_or(""), runtimeText.value_or("-"));
}

// A list reads the device's settings once: a change while it is built reaches the next list, and a
// thread that builds outside a list follows every change at once.
TEST_F(SummaryBuilder, AListKeepsTheSettingsItBeganWith) {
    const Value entry = Value::dictionary({{"id", "m1"}, {"releasedate", "2013-05-24"}});
    auto day = [&entry] { return MovieSummaryBuilder::build(entry)->details()->releaseDate()->timeIntervalSince1970(); };
    const double losAngeles = midnight(2013, 5, 24);
    const double tokyo = losAngeles - 16 * 3600;
    {
        const BuilderSettings::Scope list;
        EXPECT_EQ(day(), losAngeles);
        NSTimeZone::setDefaultTimeZone(NSTimeZone::timeZoneWithName("Asia/Tokyo"));
        {
            const BuilderSettings::Scope inner;  // a list built inside another one
            EXPECT_EQ(day(), losAngeles);
        }
        EXPECT_EQ(day(), losAngeles);
        EXPECT_EQ(BuilderSettings::current().timeZone->name(), "America/Los_Angeles");
    }
    EXPECT_EQ(day(), tokyo);
    NSTimeZone::setDefaultTimeZone(NSTimeZone::timeZoneWithName("America/Los_Angeles"));
    EXPECT_EQ(day(), losAngeles);
}

namespace {

// Everything a built summary holds, as one line.
std::string describedSummary(const MovieSummary& s) {
    std::string out = s.uid().value_or("(no id)") + "|" + s.title() + "|" + std::to_string(s.rottenTomatoesRating()) +
                      (s.isCertifiedFresh() ? "|fresh" : "|-") + (s.isExclusive() ? "|exclusive" : "|-") +
                      (s.isInTheaters() ? "|in theaters" : "|-");
    for (int size : {PosterSizePoster, PosterSizeLarge, PosterSizeExtraLarge, PosterSizeSource}) {
        out += "|" + link(s.posters(), size);
    }
    const BasicDetails& d = *s.details();
    out += "|" + (d.releaseDate() ? std::to_string(d.releaseDate()->timeIntervalSince1970()) : std::string("-"));
    out += "|" + std::to_string(d.runtimeMinutes()) + "|" + d.runtimeString().value_or("-") + "|" +
           d.runtimeAccessibilityLabel().value_or("-") + "|" + d.cast().value_or("-") + "|";
    if (d.genres()) {
        for (const std::string& genre : *d.genres()) out += genre + ";";
    } else {
        out += "-";
    }
    out += "|" + (d.RodudIrl() ? d.RodudIrl()->absoluteString() : std::string("-")) + "|" +
           std::to_string(d.availability()) + "|" + std::to_string(d.rating());
    return out;
}

// A list feed's entries are read where the parser leaves them; the same entries parsed into values
// first (as a search answer's are) must build the very same summaries.
TEST_F(SummaryBuilder, EntriesReadInPlaceBuildAsTheirValuesDo) {
    const std::vector<std::string> entries = {
        // Ids: the first present string of three keys; equal keys, the last counts.
        R"({"filmId": 5, "film_id": "a", "id": "b", "title": "Ids"})",
        R"({"filmId": "x", "filmId": "y", "id": "z", "title": "first", "title": "second"})",
        R"({"id": 12})",
        R"({"title": "no id at all"})",
        // Escaped texts and entities.
        R"({"id": "e\u0301", "title": "Tom \u0026 Jerry &amp; \"Q\" \ud83c\udfac", "actors": ["A &amp; B", 3, "C\nD", null]})",
        // Posters: in their own object, beside the other keys, escaped, rejected, of other kinds.
        R"({"id": "p1", "posters": {"poster": "\/images\/a.jpg", "large_poster": "ftp://x/y", "xlarge_poster": 7,
            "source_poster": "https://cdn.example/s.jpg", "poster": "/images/b.jpg"}})",
        R"({"id": "p2", "poster": "/images/top.jpg", "large_poster": "", "posters": null})",
        R"({"id": "p3", "poster": "/images/top.jpg", "posters": "not an object"})",
        // Dates, run times, casts and genres of every kind.
        R"({"id": "d1", "releasedate": "2013-05-24", "runtime": "95", "genre": ["Drama", 4, "Comedy"]})",
        R"({"id": "d2", "release_date": "Fri, 24 May 2013 07:00:00 PDT", "runtime": 95.7, "genre": "x", "genres": ["y"]})",
        R"({"id": "d3", "releasedate": 20130524, "release_date": "2013-05-25", "runtime": "", "actors": "not a list"})",
        R"({"id": "d4", "releasedate": "not a day", "runtime": -3, "actors": [], "genre": []})",
        R"({"id": "d5", "runtime": "abc", "genres": "Drama"})",
        R"({"id": "d6", "runtime": 18446744073709551616, "releasedate": null})",
        // Store, ratings, flags.
        R"({"id": "s1", "RodudIRL": "/store/s1", "BrivoAvailability": "buy", "rating": "PG-13", "tomatoRating": "87"})",
        R"({"id": "s2", "RodudIRL": "brivo://item/2", "BrivoAvailability": "preorder", "rating": "X", "tomatoRating": 87})",
        R"({"id": "s3", "RodudIRL": "", "BrivoAvailability": 1, "rating": null, "tomatoRating": "99999999999"})",
        R"({"id": "s4", "RodudIRL": "ftp://nowhere/x", "tomatoRating": "-12abc", "isCertifiedFresh": 1})",
        R"({"id": "f1", "isCertifiedFresh": "true", "showtimes": 2, "exclusive": "1", "hasExclusive": true})",
        R"({"id": "f2", "isCertifiedFresh": 0.5, "showtimes": "yes", "exclusive": 0, "hasExclusive": true})",
        R"({"id": "f3", "exclusive": null, "hasExclusive": 1.0, "showtimes": false})",
        R"({"id": "t1", "trailers": [{"exclusive": true}, {"exclusive": false}], "exclusive": true})",
        R"({"id": "t2", "trailers": [{"exclusive": 1}, {}, "x", {"exclusive": "0"}]})",
        R"({"id": "t3", "trailers": [], "exclusive": true})",
        R"({"id": "t4", "trailers": {"exclusive": true}, "exclusive": true})",
        R"({"id": "t5", "trailers": [{"exclusive": false, "exclusive": true}]})",
        // Elements that are no entries.
        R"(3)", R"("an id")", R"(null)", R"([{"id": "nested"}])", R"({})",
    };
    std::string text = "[";
    for (const std::string& entry : entries) text += (text.size() > 1 ? ", " : "") + entry;
    text += "]";
    const auto parsed = NSJSONSerialization::JSONObjectWithData_options_error(text);
    ASSERT_TRUE(parsed);

    const auto inPlace = MovieSummaryBuilder::buildThumbnails(text);
    const auto fromValues = MovieSummaryBuilder::buildThumbnailsFromDictionaries(*parsed);
    ASSERT_EQ(inPlace.size(), fromValues.size());
    EXPECT_EQ(inPlace.size(), 24u);
    for (size_t i = 0; i < inPlace.size(); ++i) {
        EXPECT_EQ(describedSummary(*inPlace[i]), describedSummary(*fromValues[i]));
    }
    // A few readings that the table must not get wrong both ways at once.
    EXPECT_EQ(describedSummary(*inPlace[1]).substr(0, 9), "y|second|");
    EXPECT_EQ(inPlace[2]->title(), "Tom & Jerry & \"Q\" \U0001F3AC");
    EXPECT_EQ(inPlace[2]->details()->cast(), "A & B, C\nD");
    EXPECT_EQ(link(inPlace[3]->posters(), PosterSizePoster), AppSettings::contentHostRoot() + "/images/b.jpg");
    EXPECT_TRUE(inPlace[23]->isExclusive());
}

}  // namespace

// Links are joined to the content host's root that the list began with, as the other settings are.
TEST_F(SummaryBuilder, AListJoinsItsLinksToTheRootItBeganWith) {
    const Value entry = Value::dictionary({{"id", "m1"}, {"poster", "/p.jpg"}});
    auto poster = [&entry] { return link(MovieSummaryBuilder::build(entry)->posters(), PosterSizePoster); };
    const std::string before = AppSettings::contentHostRoot();
    ASSERT_NE(before, "http://localhost:9000");
    {
        const BuilderSettings::Scope list;
        EXPECT_EQ(poster(), before + "/p.jpg");
        ASSERT_TRUE(AppSettings::setContentHostRoot("http://localhost:9000"));
        EXPECT_EQ(poster(), before + "/p.jpg");
    }
    EXPECT_EQ(poster(), "http://localhost:9000/p.jpg");
    AppSettings::setContentHostRoot("");
    if (AppSettings::contentHostRoot() != before) AppSettings::setContentHostRoot(before);
    EXPECT_EQ(poster(), before + "/p.jpg");
}

// A movie keeps its store link as the text checked when it was built and makes the URL when asked:
// the link asked for after the settings change is still the one the list read, a link refused then
// stays refused, and readers on several threads get one URL.
TEST_F(SummaryBuilder, AStoreLinkAskedForLaterIsTheOneItsListRead) {
    const std::string before = AppSettings::contentHostRoot();
    const std::string storeLink = std::string(SKStoreSettings::kStoreURLScheme) + "://store.example/movie/id7?mt=6";
    struct Case {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"/store/s1", before + "/store/s1"},
        {"https://store.example/s2", "https://store.example/s2"},
        {storeLink, storeLink},
        {"ftp://store.example/s3", std::nullopt},
        {"http://bad host/s4", std::nullopt},
        {"/store/[s5]", std::nullopt},
        {"store/s6", std::nullopt},
    };
    std::vector<std::shared_ptr<MovieSummary>> built;
    {
        const BuilderSettings::Scope list;
        for (const Case& c : cases) {
            built.push_back(MovieSummaryBuilder::build(Value::dictionary({{"id", "m"}, {"RodudIRL", c.in}})));
        }
    }
    ASSERT_TRUE(AppSettings::setContentHostRoot("http://localhost:9000"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].in);
        const auto url = built[i]->details()->RodudIrl();
        EXPECT_EQ(url ? std::optional(url->absoluteString()) : std::nullopt, cases[i].out);
    }
    AppSettings::setContentHostRoot("");
    if (AppSettings::contentHostRoot() != before) AppSettings::setContentHostRoot(before);

    BasicDetails details;
    details.setRodudLink(before + "/store/t");
    std::vector<std::shared_ptr<NSURL>> seen(4);
    {
        std::vector<std::thread> readers;
        for (auto& url : seen) readers.emplace_back([&details, &url] { url = details.RodudIrl(); });
        for (auto& reader : readers) reader.join();
    }
    for (const auto& url : seen) EXPECT_EQ(url, seen[0]);
    ASSERT_TRUE(seen[0]);
    EXPECT_EQ(seen[0]->absoluteString(), before + "/store/t");
    // A URL set replaces the kept text, and an empty text removes the link.
    details.setRodudIrl(NSURL::URLWithString("http://other.example/x"));
    EXPECT_EQ(details.RodudIrl()->absoluteString(), "http://other.example/x");
    details.setRodudLink("");
    EXPECT_FALSE(details.RodudIrl());
}

// Movies of one run time share their texts; changing one movie's text leaves the others' alone.
TEST_F(SummaryBuilder, MoviesOfOneRunTimeShareTextsThatStayTheirOwn) {
    const BuilderSettings::Scope list;
    const auto a = MovieSummaryBuilder::build(Value::dictionary({{"id", "a"}, {"runtime", 95}}));
    const auto b = MovieSummaryBuilder::build(Value::dictionary({{"id", "b"}, {"runtime", "95"}}));
    ASSERT_TRUE(a->details()->runtimeString());
    EXPECT_EQ(a->details()->runtimeString(), b->details()->runtimeString());
    EXPECT_EQ(b->details()->runtimeAccessibilityLabel(), "1 hour 35 minutes");

    a->details()->setRuntimeString("95 min");
    EXPECT_EQ(a->details()->runtimeString(), "95 min");
    EXPECT_EQ(a->details()->runtimeAccessibilityLabel(), "1 hour 35 minutes");
    EXPECT_NE(b->details()->runtimeString(), "95 min");
    a->details()->setRuntimeAccessibilityLabel(std::nullopt);
    EXPECT_FALSE(a->details()->runtimeAccessibilityLabel());
    EXPECT_EQ(b->details()->runtimeAccessibilityLabel(), "1 hour 35 minutes");

    const auto none = MovieSummaryBuilder::build(Value::dictionary({{"id", "c"}}));
    EXPECT_FALSE(none->details()->runtimeString());
    EXPECT_FALSE(none->details()->runtimeAccessibilityLabel());
}

// Movies naming the same genres in the same order share one set of names; any other set is its own,
// and setting a movie's genres leaves the others' alone.
TEST_F(SummaryBuilder, MoviesOfOneSetOfGenresShareTheirNames) {
    using Names = std::vector<std::string>;
    const struct {
        Value entry;
        std::optional<Names> genres;
    } cases[] = {
        {Value::dictionary({{"id", "a"}, {"genre", Value::array({"Drama", "Comedy"})}}), Names{"Drama", "Comedy"}},
        {Value::dictionary({{"id", "b"}, {"genre", Value::array({"Drama", 7, "Comedy"})}}), Names{"Drama", "Comedy"}},
        {Value::dictionary({{"id", "c"}, {"genres", Value::array({"Drama", "Comedy"})}}), Names{"Drama", "Comedy"}},
        {Value::dictionary({{"id", "d"}, {"genre", Value::array({"Comedy", "Drama"})}}), Names{"Comedy", "Drama"}},
        {Value::dictionary({{"id", "e"}, {"genre", Value::array({"DramaComedy"})}}), Names{"DramaComedy"}},
        {Value::dictionary({{"id", "f"}, {"genre", Value::array({"Drama", "", "Comedy"})}}), Names{"Drama", "", "Comedy"}},
        {Value::dictionary({{"id", "g"}, {"genre", Value::array({std::string("Dra\0ma", 6), "Comedy"})}}),
         Names{std::string("Dra\0ma", 6), "Comedy"}},
        {Value::dictionary({{"id", "h"}, {"genre", Value::array({"Documentary about a long subject"})}}),
         Names{"Documentary about a long subject"}},
        {Value::dictionary({{"id", "i"}, {"genre", Value::array({})}}), std::nullopt},
        {Value::dictionary({{"id", "j"}, {"genre", Value::array({1, Value()})}}), std::nullopt},
        {Value::dictionary({{"id", "k"}, {"genre", "Drama"}}), std::nullopt},
        {Value::dictionary({{"id", "l"}}), std::nullopt},
    };
    const BuilderSettings::Scope list;
    std::vector<std::shared_ptr<MovieSummary>> built;
    for (const auto& c : cases) {
        built.push_back(MovieSummaryBuilder::build(c.entry));
        ASSERT_TRUE(built.back());
        EXPECT_EQ(built.back()->details()->genres(), c.genres) << built.back()->uid().value_or("");
    }
    // a, b and c name the same set; d, in another order, and e, the same letters, have theirs.
    EXPECT_EQ(&built[0]->details()->genres(), &built[1]->details()->genres());
    EXPECT_EQ(&built[0]->details()->genres(), &built[2]->details()->genres());
    EXPECT_NE(&built[0]->details()->genres(), &built[3]->details()->genres());
    EXPECT_NE(&built[0]->details()->genres(), &built[4]->details()->genres());
    EXPECT_EQ(built[0]->details()->genreString(), "Drama");

    built[1]->details()->setGenres(Names{"Western"});
    EXPECT_EQ(built[1]->details()->genres(), Names{"Western"});
    EXPECT_EQ(built[0]->details()->genres(), (Names{"Drama", "Comedy"}));
    built[2]->details()->setGenres(std::nullopt);
    EXPECT_FALSE(built[2]->details()->genres());
    EXPECT_FALSE(built[2]->details()->genreString());
    EXPECT_EQ(built[0]->details()->genres(), (Names{"Drama", "Comedy"}));
}

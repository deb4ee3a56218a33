/*
 * Fetches the content host's feeds, pages and images and compares them with the catalogue that the
 * same host holds. A test usually takes a movie from host().catalogue(), builds the path from its
 * uid, signs it where the path needs a token, and checks the answer key by key. ExpectMovieEntry
 * covers the shape shared by list, chart, search and page entries, so the tests add only what is
 * particular to each feed. The image test also asks an ImageRenderer directly, because sizes are
 * easier to read from a drawing than from encoded bytes.
 */
#include <gtest/gtest.h>

#include <set>

#include "ContentHost/TrailerClips.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Support/ContentHostFixture.h"

namespace {

using FeedTest = ContentHostTest;

// Walks the movies in catalogue order and returns the first that passes. The pointer refers to the
// catalogue's own element, so it must not outlive the host's catalogue; it is null when none
// passes, which callers assert against before using it.
const CatalogueMovie* firstMovie(const Catalogue& catalogue, const std::function<bool(const CatalogueMovie&)>& test) {
    for (const CatalogueMovie& m : catalogue.movies()) {
        if (test(m)) return &m;
    }
    return nullptr;
}

TEST_F(FeedTest, ListFeedsAreArraysOfMovieEntries) {
    for (const char* name :
         {"just_added-lite.json", "exclusive-lite.json", "genres-lite.json", "calendar-lite.json", "just_hd.json"}) {
        SCOPED_TRACE(name);
        const Value list = fetchJSON(signedPath(std::string("/iosdata/v2/trailers/") + name));
        ASSERT_TRUE(list.isArray());
        // This list alone may be empty, as a catalogue need not hold an exclusive trailer;
        // whatever entries it has are still checked.
        if (std::string(name) != "exclusive-lite.json") {
            EXPECT_GT(list.count(), 0u);
        }
        for (size_t i = 0; i < list.count(); ++i) ExpectMovieEntry(list.at(i));
    }

    // The calendar: dated entries only, from the latest release to the earliest.
    const Value calendar = fetchJSON(signedPath("/iosdata/v2/trailers/calendar-lite.json"));
    // Starts at 1 because each entry is compared with the one before it. The dates are compared as
    // text, which follows time only while they are written year first with padded months and days.
    // Equal dates pass.
    for (size_t i = 1; i < calendar.count(); ++i) {
        ASSERT_TRUE(calendar.at(i)["releasedate"].isString());
        EXPECT_GE(*calendar.at(i - 1)["releasedate"].asString(), *calendar.at(i)["releasedate"].asString());
    }
    // Just added: newest trailer first.
    const Value added = fetchJSON(signedPath("/iosdata/v2/trailers/just_added-lite.json"));
    for (size_t i = 1; i < added.count(); ++i) {
        EXPECT_GE(*added.at(i - 1)["dateAdded"].asString(), *added.at(i)["dateAdded"].asString());
    }
    // Every exclusive entry reads as exclusive: the last trailer that carries the flag says true.
    const Value exclusive = fetchJSON(signedPath("/iosdata/v2/trailers/exclusive-lite.json"));
    for (size_t i = 0; i < exclusive.count(); ++i) {
        // Each flag found replaces the one before, so the last one decides: false, no flag, true
        // ends as true and passes, while true, false ends as false and fails.
        Value last;
        const Value& trailers = exclusive.at(i)["trailers"];
        for (size_t t = 0; t < trailers.count(); ++t) {
            if (!trailers.at(t)["exclusive"].isNull()) last = trailers.at(t)["exclusive"];
        }
        EXPECT_EQ(last, Value(true));
    }
}

TEST_F(FeedTest, ChartHasTheFourCategories) {
    const Value chart = fetchJSON(signedPath("/iosdata/v2/popular/most_pop.json"));
    const Value& items = chart["items"];
    // Stops the test here on a wrong count, because the loop below indexes four items. The order
    // of the categories is part of the check.
    ASSERT_EQ(items.count(), 4u);
    const char* expected[] = {"Most Popular Trailers", "Weekend Box Office", "Top Reviewed from Rotten Tomatoes",
                              "Brivo Top Movies"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(items.at(i)["category"], Value(expected[i]));
        ASSERT_TRUE(items.at(i)["thumbnails"].isArray());
        EXPECT_GT(items.at(i)["thumbnails"].count(), 0u);
        for (size_t t = 0; t < items.at(i)["thumbnails"].count(); ++t)
            ExpectMovieEntry(items.at(i)["thumbnails"].at(t));
    }
}

TEST_F(FeedTest, FeaturedFilesCarryTheKeysOfTheirDevice) {
    // Each file is paired with its complete set of top-level keys: the count must match and every
    // listed key must be present as an array, so an extra key fails as well as a missing one.
    const std::pair<const char*, std::vector<const char*>> files[] = {
        {"featured_items_iphone.json", {"iPhone"}},
        {"featured_items_iphone_retina.json", {"iPhoneRetina"}},
        {"featured_items.json", {"iPadLandscape", "iPadPortrait"}},
        {"featured_items_ipad_large.json", {"iPadLandscape_Large", "iPadPortrait_Large"}},
    };
    for (const auto& [file, keys] : files) {
        SCOPED_TRACE(file);
        const Value doc = fetchJSON(signedPath(std::string("/iosdata/promos/") + file));
        EXPECT_EQ(doc.count(), keys.size());
        for (const char* key : keys) {
            const Value& slides = doc[key];
            ASSERT_TRUE(slides.isArray()) << key;
            ASSERT_GT(slides.count(), 0u);
            for (size_t i = 0; i < slides.count(); ++i) {
                const Value& s = slides.at(i);
                // Slide numbers count from 1 in array order: the slide at index 0 must say 1, the
                // next 2.
                EXPECT_EQ(s["order"], Value(static_cast<int64_t>(i + 1)));
                EXPECT_TRUE(s["movieID"].isString());
                EXPECT_NE(host().catalogue().movieWithUid(*s["movieID"].asString()), nullptr);
                ASSERT_TRUE(s["image"].isString());
                // The image must be an absolute URL that starts with this host's own base URL.
                EXPECT_EQ(s["image"].asString()->rfind(host().baseURL(), 0), 0u);
                for (const char* k : {"width", "height", "offset"}) EXPECT_TRUE(s[k].isInteger()) << k;
                // The durations are checked for the real type and the layout numbers above for the
                // integer type, so the feed must write each in a form that parses back as that
                // type.
                EXPECT_TRUE(s["holdDuration"].isReal());
                EXPECT_TRUE(s["transitionDuration"].isReal());
                EXPECT_TRUE(s["movieTitle"].isString());
            }
        }
    }
    // The path is properly signed, so the 404 comes from the unknown file name and not from the
    // token check, which answers 403.
    EXPECT_EQ(fetch(signedPath("/iosdata/promos/featured_items_tv.json")).status, 404);
}

TEST_F(FeedTest, MoviePageHasEveryKeyTheMovieBuilderReads) {
    const Catalogue& catalogue = host().catalogue();
    // The movie must have a gallery, a store item and at least two trailers; otherwise the loops
    // below would run over nothing and the trailer order would have no pair to compare.
    const CatalogueMovie* movie = firstMovie(catalogue, [](const CatalogueMovie& m) {
        return m.galleryCount > 0 && !m.storeItems.empty() && m.trailers.size() > 1;
    });
    ASSERT_NE(movie, nullptr);
    const Value page = fetchJSON(signedPath("/iosdata/v2/trailers/" + movie->uid + ".json"));
    ExpectMovieEntry(page);
    EXPECT_EQ(page["id"], Value(movie->uid));
    EXPECT_EQ(page["title"], Value(movie->title));
    for (const char* key : {"directors", "writers"}) {
        ASSERT_TRUE(page[key].isArray()) << key;
        EXPECT_GT(page[key].count(), 0u);
    }
    for (const char* key :
         {"description", "moviesite", "studio", "twitterMessage", "webURL", "fandangoId", "movienotes"}) {
        EXPECT_TRUE(page[key].isString()) << key;
    }
    EXPECT_EQ(page["webURL"], Value(catalogue.pagePath(*movie)));
    EXPECT_TRUE(page["showtimes"].isBool());
    EXPECT_EQ(page["hasGallery"], Value(true));

    const Value& tms = page["tmsIds"];
    // One entry is expected for each flavor of the movie.
    ASSERT_EQ(tms.count(), movie->flavors.size());
    for (size_t i = 0; i < tms.count(); ++i) {
        EXPECT_TRUE(tms.at(i)["id"].isString());
        EXPECT_TRUE(tms.at(i)["label"].isString());
    }
    const Value& info = page["pageInfo"];
    EXPECT_TRUE(info["bodyColor"] == Value("black") || info["bodyColor"] == Value("white"));
    for (const char* key : {"backgroundImages", "backgroundImages_large"}) {
        ASSERT_TRUE(info[key].isArray()) << key;
        ASSERT_GT(info[key].count(), 0u);
        EXPECT_EQ(info[key].at(0).asString()->rfind("http://", 0), 0u);
    }

    const Value& store = page["BrivoFeaturedContent"];
    ASSERT_EQ(store.count(), movie->storeItems.size());
    for (size_t i = 0; i < store.count(); ++i) {
        for (const char* key : {"title", "available", "type", "image", "image_large", "url"})
            EXPECT_TRUE(store.at(i)[key].isString()) << key;
        // The movie's own store item links where the entry's store URL points.
        if (store.at(i)["type"] == Value("Movie")) {
            EXPECT_EQ(store.at(i)["url"], page["RodudIRL"]);
        }
        // Every store link names its item ("/id" and digits) and leads to a page of the host.
        const std::string url(*store.at(i)["url"].asString());
        // The offset serves two purposes: substr(path) drops the scheme and host, leaving what
        // fetch takes, and path + 9 skips the nine characters of "/store/id" to reach the item
        // number.
        const size_t path = url.find("/store/id");
        ASSERT_NE(path, std::string::npos) << url;
        // A result of npos means that digits run to the very end, so no suffix or query follows
        // the number. The ".json" added below relies on that.
        EXPECT_EQ(url.find_first_not_of("0123456789", path + 9), std::string::npos) << url;
        EXPECT_EQ(fetch(url.substr(path)).status, 200) << url;
        // Its store data names the same item, with what the store page shows of it.
        const Value data = fetchJSON(url.substr(path) + ".json");
        EXPECT_EQ(data["url"], store.at(i)["url"]);
        EXPECT_EQ(data["kind"], store.at(i)["type"]);
        EXPECT_EQ(data["title"], store.at(i)["title"]);
        EXPECT_EQ(data["id"], Value(url.substr(path + 9)));
        EXPECT_EQ(data["artwork"], store.at(i)["image_large"]);
        EXPECT_EQ(data["price"].asString()->rfind('$', 0), 0u);
    }
    // Every store item of the catalogue is of a kind the movie page's Related section draws: its
    // artwork's frame and placeholder go by kind, and an item of another kind ("Soundtrack") showed
    // as a blank gap.
    for (const CatalogueMovie& m : catalogue.movies()) {
        for (const CatalogueStoreItem& item : m.storeItems) {
            EXPECT_TRUE(item.kind == "Movie" || item.kind == "Album" || item.kind == "Book") << m.uid << ": " << item.kind;
        }
    }
    // An item number past the movie's items is not found.
    const std::string last = movie->uid + std::to_string(movie->storeItems.size() + 1 + 100).substr(1);
    EXPECT_EQ(fetch("/store/id" + last + ".json").status, 404);

    const Value& trailers = page["trailers"];
    ASSERT_EQ(trailers.count(), movie->trailers.size());
    for (size_t i = 0; i < trailers.count(); ++i) {
        const Value& t = trailers.at(i);
        EXPECT_TRUE(t["name"].isString());
        EXPECT_TRUE(t["thumbnail"].isString());
        // The length of the clip the host plays for it, so the player's and the feed's times agree.
        EXPECT_EQ(t["runtime"].integerValue(), TrailerClips::kSeconds);
        EXPECT_TRUE(t["postdate"].isString());
        const Value& videos = t["videoURLs"];
        for (const char* key : {"ipad_retina_wifi", "ipad_retina_ota", "ipad_retina_hd", "ipad_wifi", "ipad_ota",
                                "ipad_hd", "iphone_retina_wifi", "iphone_retina_ota", "iphone_retina_hd", "iphone_wifi",
                                "iphone_ota", "iphone_hd", "hd", "sd", "iPhone"}) {
            EXPECT_TRUE(videos[key].isString()) << key;
        }
        // Newest first.
        if (i > 0) {
            EXPECT_GE(*trailers.at(i - 1)["postdate"].asString(), *t["postdate"].asString());
        }
    }

    // The gallery lies below the page URL, unsigned.
    const Value gallery = fetchJSON(catalogue.pagePath(*movie) + "gallery/data.json");
    ASSERT_EQ(gallery["gallery"].count(), static_cast<size_t>(movie->galleryCount));
    for (size_t i = 0; i < gallery["gallery"].count(); ++i) {
        const Value& image = gallery["gallery"].at(i);
        ASSERT_TRUE(image["thumb"].isString());
        ASSERT_TRUE(image["image"].isString());
        const std::string thumb(*image["thumb"].asString());
        // The thumbnail is an absolute URL on this host; cutting off the length of the base URL
        // leaves the path that fetch expects.
        Fetched fetched = fetch(thumb.substr(host().baseURL().size()));
        EXPECT_EQ(fetched.status, 200);
        EXPECT_EQ(fetched.contentType, "image/jpeg");
    }

    // The share link's page itself.
    Fetched pageHTML = fetch(catalogue.pagePath(*movie));
    EXPECT_EQ(pageHTML.status, 200);
    EXPECT_NE(pageHTML.body.find("<html"), std::string::npos);
}

TEST_F(FeedTest, ReviewsFeedOfAReleasedMovie) {
    const CatalogueMovie* movie = firstMovie(host().catalogue(), [](const CatalogueMovie& m) { return m.hasReviews; });
    ASSERT_NE(movie, nullptr);
    // The reviews feed lies outside /iosdata but needs a signed path all the same.
    const Value doc = fetchJSON(signedPath("/trailers/feeds/rottentomatoes/" + movie->uid + ".json"));
    EXPECT_EQ(doc["filmID"], Value(movie->uid));
    for (const char* key : {"rtId", "tomatometerPercentage", "numFreshReviews", "numRottenReviews", "numTotalReviews"})
        EXPECT_TRUE(doc[key].isInteger()) << key;
    EXPECT_TRUE(doc["averageRating"].isNumber());
    for (const char* key : {"title", "rtUrl", "consensus"}) EXPECT_TRUE(doc[key].isString()) << key;
    EXPECT_TRUE(doc["isFresh"].isBool());
    EXPECT_TRUE(doc["isCertifiedFresh"].isBool());
    // The three counts must agree: 7 fresh and 3 rotten reviews have to come with a total of 10.
    EXPECT_EQ(doc["numFreshReviews"].integerValue() + doc["numRottenReviews"].integerValue(),
              doc["numTotalReviews"].integerValue());
    const Value& reviews = doc["criticReviews"];
    ASSERT_EQ(reviews.count(), movie->reviews.size());
    for (size_t i = 0; i < reviews.count(); ++i) {
        for (const char* key : {"criticName", "reviewSource", "reviewUrl", "reviewDate", "reviewText"})
            EXPECT_TRUE(reviews.at(i)[key].isString()) << key;
        EXPECT_TRUE(reviews.at(i)["isFresh"].isBool());
        // Compared as text with the day the host is run for, so no review may be dated after it; a
        // review of that same day passes.
        EXPECT_LE(*reviews.at(i)["reviewDate"].asString(), std::string(kToday));
    }

    // A movie still to be released has no review feed.
    const CatalogueMovie* coming =
        firstMovie(host().catalogue(), [](const CatalogueMovie& m) { return m.releaseDay && *m.releaseDay > 0; });
    ASSERT_NE(coming, nullptr);
    EXPECT_EQ(fetch(signedPath("/trailers/feeds/rottentomatoes/" + coming->uid + ".json")).status, 404);
}

TEST_F(FeedTest, QuickFindSearchesTitlesAndCast) {
    // The fixed index needs a catalogue of at least eight movies.
    const CatalogueMovie& movie = host().catalogue().movies()[7];
    struct Case {
        std::string term;
        bool found;
    };
    // A word of the title in another case, an actor's name, and a word nobody has.
    const std::string titleWord =
        movie.title.substr(0, movie.title.find(' ') == std::string::npos ? movie.title.size() : movie.title.find(' '));
    std::string lower = movie.actors[0];
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes outside ASCII can have where char is signed. The lower-cased name then matches only if
    // the search ignores case.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const Case cases[] = {{titleWord, true}, {lower, true}, {"zzqqxx", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        std::string escaped;
        // Only spaces are escaped, so "ann lee" becomes "ann%20lee"; other characters go out as
        // they are. This happens before signing because the token is made over the path with its
        // query.
        for (char ch : c.term) escaped += ch == ' ' ? std::string("%20") : std::string(1, ch);
        const Value doc = fetchJSON(signedPath("/trailers/home/scripts/quickfind_ios.php?q=" + escaped));
        const Value& results = doc["results"];
        ASSERT_TRUE(results.isArray());
        bool found = false;
        for (size_t i = 0; i < results.count(); ++i) {
            ExpectMovieEntry(results.at(i));
            // Keeps an earlier match while going on through the list, so every result still passes
            // through ExpectMovieEntry. The movie may stand anywhere among the results.
            found = found || results.at(i)["id"] == Value(movie.uid);
        }
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(FeedTest, MailTextAndBag) {
    const CatalogueMovie& movie = host().catalogue().movies()[3];
    Fetched mail = fetch("/trailers/includes/sendtoafriend/" + movie.uid + ".inc");
    EXPECT_EQ(mail.status, 200);
    EXPECT_EQ(mail.contentType.rfind("text/html", 0), 0u);
    // Only the first four characters of the title are looked for, so the check doesn't depend on
    // how the rest is written in HTML. A shorter title is used whole.
    EXPECT_NE(mail.body.find(movie.title.substr(0, 4)), std::string::npos);

    Fetched bag = fetch("/trailers");
    ASSERT_EQ(bag.status, 200);
    // Filled in by the parser, so the check below shows that the answer was an XML property list
    // and not merely one that could be read.
    NSPropertyListFormat format{};
    auto plist = NSPropertyListSerialization::propertyListWithData_options_format_error(bag.body, 0, &format);
    ASSERT_TRUE(plist);
    EXPECT_EQ(format, NSPropertyListXMLFormat_v1_0);
    EXPECT_EQ((*plist)["BASE"]["localNotificationsEnabled"], Value(true));
    // Every top-level entry of the bag, not just BASE, has to be a dictionary.
    for (const auto& [key, value] : *plist->asDictionary()) {
        EXPECT_TRUE(value.isDictionary()) << key;
    }
}

TEST_F(FeedTest, ImagesAreDrawnInTheSizesTheFeedsName) {
    const CatalogueMovie& movie = host().catalogue().movies()[0];
    struct Case {
        std::string path;
        const char* type;
    };
    // The expected type goes by the bytes sent and not by the extension: the last path ends in
    // .gif but is answered as a PNG.
    const Case cases[] = {
        {"/images/posters/" + movie.uid + "/poster.jpg", "image/jpeg"},
        {"/images/posters/" + movie.uid + "/source.jpg", "image/jpeg"},
        {"/images/trailers/" + movie.uid + "/1.jpg", "image/jpeg"},
        {"/images/backgrounds/" + movie.uid + "/1-large.jpg", "image/jpeg"},
        {"/images/promos/" + movie.uid + "/ipad-portrait.jpg", "image/jpeg"},
        {"/iosdata/images/showcase/firstshowcase-iphoneretina.jpg", "image/jpeg"},
        {"/trailers/images/share/email_top20080731.gif", "image/png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Fetched f = fetch(c.path);
        EXPECT_EQ(f.status, 200);
        EXPECT_EQ(f.contentType, c.type);
        // Ends the test on a tiny body, since substr(1, 3) below would throw on an empty one.
        ASSERT_GT(f.body.size(), 8u);
        if (std::string(c.type) == "image/jpeg") {
            EXPECT_EQ(f.body.substr(0, 3), "\xFF\xD8\xFF");
        } else {
            // A PNG begins with the byte 0x89 and then the letters "PNG", hence the comparison
            // from index 1.
            EXPECT_EQ(f.body.substr(1, 3), "PNG");
        }
        // Drawn once, then answered from memory: the same bytes.
        EXPECT_EQ(fetch(c.path).body, f.body);
    }
    // One path for each way to miss: a size name that doesn't exist, an unknown uid, a gallery
    // number past the last image, and trailer number 0, as trailer images count from 1.
    for (const std::string& missing : std::vector<std::string>{
             "/images/posters/" + movie.uid + "/huge.jpg", "/images/posters/99999999/poster.jpg",
             "/images/gallery/" + movie.uid + "/999.jpg", "/images/trailers/" + movie.uid + "/0.jpg"}) {
        EXPECT_EQ(fetch(missing).status, 404) << missing;
    }

    // The sizes the paths stand for.
    ImageRenderer renderer(host().catalogue());
    // The posters are multiples of one base size: 134 by 193 doubled is 268 by 386, and tripled
    // 402 by 579. A change to the base has to be carried through all three.
    const std::tuple<std::string, int, int> sizes[] = {
        {"/images/posters/" + movie.uid + "/poster.jpg", 134, 193},
        {"/images/posters/" + movie.uid + "/large.jpg", 268, 386},
        {"/images/posters/" + movie.uid + "/xlarge.jpg", 402, 579},
        {"/images/promos/" + movie.uid + "/iphone.jpg", 320, 135},
        {"/trailers/images/share/email_button20080731.gif", 98, 20},
    };
    for (const auto& [path, width, height] : sizes) {
        auto drawing = renderer.drawingForPath(path);
        ASSERT_TRUE(drawing) << path;
        EXPECT_EQ(drawing->width, width) << path;
        EXPECT_EQ(drawing->height, height) << path;
    }
}

}  // namespace

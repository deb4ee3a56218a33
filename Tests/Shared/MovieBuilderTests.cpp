/*
 * Runs JSON feeds through the builders and checks the model objects that come out. The tests share
 * a fixture that replaces the services the movie builder calls with lambdas, which note each
 * request in member lists and answer from sample data, so a test can check both the result and
 * what was asked for. Those lambdas point into the fixture, so they are installed after the base
 * set-up and taken out again before the fixture goes away. The device idiom and screen scale are
 * global and decide which links a builder picks, so a test sets them before it builds.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "AppSettings.h"
#include "Foundation/NSJSONSerialization.h"
#include "GalleryBuilder.h"
#include "ModelTestSupport.h"
#include "MovieBuilder.h"
#include "MovieBuilderServices.h"
#include "RelatedContentBuilder.h"
#include "RottenTomatoBuilder.h"
#include "TrailerBuilder.h"

namespace {

// Reads in binary mode so that the bytes reach the parser unchanged. A missing or empty file is
// reported by name but does not stop the test: the empty text is still returned, and further
// failures may follow from it.
std::string movieFixture(const std::string& name) {
    std::ifstream in(std::string(MB_TEST_DATA_DIR) + "/Feeds/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

// Text that does not parse gives a default Value instead of an error, so a broken fixture shows up
// in the checks on the built object.
Value parsed(const std::string& text) {
    return NSJSONSerialization::JSONObjectWithData_options_error(text).value_or(Value());
}

// The dash stands for a missing link, so a comparison fails with a readable message instead of
// dereferencing null.
std::string text(const std::shared_ptr<NSURL>& url) { return url ? url->absoluteString() : "-"; }

// Records what the movie builder asks of the fetching side and answers from fixtures.
class MovieBuilding : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        MovieBuilderServices services;
        // The answer is read when the call comes, not when the lambda is installed, so a test can
        // change galleryAnswer between two builds.
        services.galleryText = [this](const std::string& url) -> std::optional<std::string> {
            galleryRequests.push_back(url);
            return galleryAnswer;
        };
        // The uid is only recorded; each call parses the same review fixture again and returns a
        // new object.
        services.tomatoes = [this](const std::string& uid) {
            tomatoRequests.push_back(uid);
            return RottenTomatoBuilder::build(parsed(movieFixture("tomatoes.json")));
        };
        services.dataInvalid = [this] { ++invalid; };
        MovieBuilderServices::set(std::move(services));
    }
    // The installed lambdas hold this, so they must be replaced before the fixture is destroyed.
    void TearDown() override {
        MovieBuilderServices::set({});
        ModelTest::TearDown();
    }

    // GoogleTest makes a new fixture object for each test, so the answer, the request lists and
    // the counter start afresh each time.
    std::optional<std::string> galleryAnswer = movieFixture("gallery.json");
    std::vector<std::string> galleryRequests;
    std::vector<std::string> tomatoRequests;
    int invalid = 0;
};

TEST_F(MovieBuilding, BuildsAPageFromItsFeed) {
    const std::string root = AppSettings::contentHostRoot();
    auto movie = MovieBuilder::build(movieFixture("movie.json"));
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->uid(), "m1");
    EXPECT_EQ(movie->title(), "Movie Title");
    auto details = movie->details();
    ASSERT_TRUE(details);
    EXPECT_EQ(details->director(), "Ann & Bo, Cy");
    EXPECT_EQ(details->writer(), "");
    EXPECT_EQ(details->synopsis(), "A caf\u00e9 story");
    EXPECT_EQ(text(details->websiteLink()), root + "/sites/m1");
    EXPECT_EQ(details->studio(), "Studio &amp; Co");  // not a displayed text of the feed
    EXPECT_TRUE(movie->isInTheaters());
    EXPECT_EQ(movie->twitterMessage(), "Watch \"it\"");
    EXPECT_EQ(text(movie->shareLink()), root + "/trailers/studio/movie/");
    EXPECT_EQ(movie->fandango_id(), "555");
    EXPECT_EQ(movie->movieNotes(), "");

    // Formats: an element without an id is left out of both lists.
    EXPECT_EQ(movie->tms_id(), (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ(movie->flavors(), (std::vector<std::string>{"Movie Title 3D", "Movie Title"}));
    // Both labels stay whole here. In LongFormatLabelsAreShortened the same two stand beside a
    // third, longer label, and there "Movie Title 3D" becomes "3D".
    EXPECT_EQ(movie->shortFlavors(), movie->flavors());

    // Store items: every element gives one.
    ASSERT_EQ(movie->relatedContent().size(), 3u);
    const auto& item = *movie->relatedContent()[0];
    EXPECT_EQ(item.title(), "Movie Title & more");
    EXPECT_EQ(item.subtitle(), "Movie");
    EXPECT_EQ(item.type(), "Movie");
    EXPECT_EQ(item.availability(), StoreAvailabilityPreorder);
    EXPECT_EQ(text(item.imageLink()), root + "/s/1@2x.jpg");  // retina screen: the large image
    EXPECT_EQ(text(item.link()), "http://store.example/m1");
    EXPECT_EQ(movie->relatedContent()[1]->title(), "");
    EXPECT_FALSE(movie->relatedContent()[1]->type());
    EXPECT_FALSE(movie->relatedContent()[2]->link());

    // Page colours and the phone's splash images (the unusable links are skipped).
    EXPECT_EQ(movie->backgroundColor(), UIColor::whiteColor());
    EXPECT_FALSE(movie->hasLargeSplashPages());
    ASSERT_EQ(movie->splashPages().size(), 2u);
    EXPECT_EQ(text(movie->splashPages()[1]->imageUrl()), root + "/bg/3.jpg");
    // Type 1 stands for the normal background images; the tablet test below gets 3 for the large
    // ones and 2 for an image made from a poster.
    EXPECT_EQ(movie->imageType(), 1);

    // Trailers with usable files, newest first; equal days by title.
    std::vector<std::string> titles;
    for (const auto& t : movie->trailers()) titles.push_back(t->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Teaser", "Clip", "Trailer"}));
    EXPECT_EQ(text(movie->trailers()[0]->videos()->wifiURL()), root + "/v/t-wifi.mp4");
    EXPECT_FALSE(movie->trailers()[0]->videos()->hdURL());
    EXPECT_EQ(movie->trailers()[1]->runtimeMinutes(), 135);
    EXPECT_TRUE(movie->trailers()[1]->runtime());
    EXPECT_FALSE(movie->trailers()[2]->runtime());  // a string length is ignored
    // The latest trailer is not simply the first of the sorted list: "Trailer" stands last above
    // and is still chosen, because its title is matched first.
    EXPECT_EQ(movie->getLatestTrailer()->title(), "Trailer");

    // The gallery under the share link; images without both links are skipped whole.
    EXPECT_EQ(galleryRequests, std::vector<std::string>{root + "/trailers/studio/movie/gallery/data.json"});
    ASSERT_TRUE(movie->gallery());
    EXPECT_EQ(movie->galleryThumbnailImages().size(), 2u);
    EXPECT_EQ(movie->galleryImages().size(), 2u);
    EXPECT_EQ(movie->sharingImageLinks().size(), 2u);
    EXPECT_EQ(text(movie->galleryImages()[1]), "http://cdn.example/5.jpg");

    EXPECT_EQ(tomatoRequests, std::vector<std::string>{"m1"});
    ASSERT_TRUE(movie->tomatoes());
    EXPECT_EQ(movie->rottenTomatoesRating(), 91);
    EXPECT_EQ(invalid, 0);
}

TEST_F(MovieBuilding, GivesUpOnFeedsWithoutAMovie) {
    // The inputs fail in different ways: no JSON, an array instead of a dictionary, no title, an
    // empty title, and a title that is a number. Each reports invalid data once, which gives the
    // count of 5 below.
    for (const char* feed : {"not json", "[1]", "{}", R"({"title": ""})", R"({"id": null, "title": 5})"}) {
        EXPECT_FALSE(MovieBuilder::build(feed)) << feed;
    }
    EXPECT_EQ(invalid, 5);
    // A title without an id still gives a movie, without uid and without a review request.
    auto untitled = MovieBuilder::build(R"({"title": "Only a title"})");
    ASSERT_TRUE(untitled);
    EXPECT_FALSE(untitled->uid());
    EXPECT_TRUE(tomatoRequests.empty());
    // With no formats in the feed the title itself becomes the only flavour, while the short list
    // stays unset rather than empty.
    EXPECT_EQ(untitled->flavors(), std::vector<std::string>{"Only a title"});
    EXPECT_FALSE(untitled->shortFlavors());
    // The gallery object exists even when nothing was fetched, so it can be asked directly whether
    // it holds anything.
    EXPECT_FALSE(untitled->gallery()->hasGallery());
    EXPECT_EQ(untitled->backgroundColor(), UIColor::blackColor());
}

TEST_F(MovieBuilding, ReviewsAndGalleryAreAskedOnlyWhenTheyCanExist) {
    // Released tomorrow: no reviews yet. No share link: no gallery, whatever "hasGallery" says.
    auto future = MovieBuilder::build(R"({"id": "f", "title": "F", "releasedate": "2026-06-16", "hasGallery": true,
                                          "webURL": null})");
    ASSERT_TRUE(future);
    EXPECT_TRUE(tomatoRequests.empty());
    EXPECT_TRUE(galleryRequests.empty());
    EXPECT_FALSE(future->tomatoes());

    auto undated = MovieBuilder::build(R"({"id": "u", "title": "U", "webURL": "http://other.example/u/",
                                           "hasGallery": true})");
    ASSERT_TRUE(undated);
    // A movie without a release date counts as one that may have reviews, unlike the one dated a
    // day after the fixed clock.
    EXPECT_EQ(tomatoRequests, std::vector<std::string>{"u"});
    // An absolute share link keeps its own host, and the gallery path is appended to it.
    EXPECT_EQ(galleryRequests, std::vector<std::string>{"http://other.example/u/gallery/data.json"});

    // A failed gallery fetch keeps the empty gallery.
    galleryAnswer = std::nullopt;
    auto failed = MovieBuilder::build(R"({"id": "g", "title": "G", "webURL": "/g/", "hasGallery": 1})");
    ASSERT_TRUE(failed && failed->gallery());
    EXPECT_FALSE(failed->hasGallery());
}

TEST_F(MovieBuilding, ColoursAndSplashImagesByDevice) {
    // This feed holds posters, two colours and both background lists at once, so the checks show
    // which source wins.
    const Value info = parsed(R"({"id": "c", "title": "C",
        "posters": {"xlarge_poster": "/p/3.jpg", "source_poster": "/p/4.jpg"},
        "pageInfo": {"bodyColor": "black", "customBodyColor": "fff",
                     "backgroundImages": ["/bg/small.jpg"], "backgroundImages_large": ["/bg/large.jpg"]}})");
    setDevice(UIUserInterfaceIdiomPad, 2);
    auto tablet = MovieBuilder::buildFromValue(info);
    ASSERT_TRUE(tablet);
    // The custom colour beats the named one: "fff" gives white although bodyColor says black.
    EXPECT_EQ(tablet->backgroundColor(), UIColor::whiteColor());
    EXPECT_TRUE(tablet->hasLargeSplashPages());
    EXPECT_EQ(text(tablet->splashPage()), AppSettings::contentHostRoot() + "/bg/large.jpg");
    EXPECT_EQ(tablet->imageType(), 3);

    // An empty string makes the large list invalid: the normal images, shown as large-screen ones.
    const Value emptyLarge = parsed(R"({"id": "c", "title": "C", "pageInfo": {"backgroundImages": ["/bg/small.jpg"],
                                        "backgroundImages_large": [""]}})");
    auto fallback = MovieBuilder::buildFromValue(emptyLarge);
    EXPECT_FALSE(fallback->hasLargeSplashPages());
    EXPECT_EQ(text(fallback->splashPage()), AppSettings::contentHostRoot() + "/bg/small.jpg");

    // Without background images the poster makes the splash image: the source size on a tablet.
    auto poster = MovieBuilder::buildFromValue(parsed(R"({"id": "p", "title": "P",
        "posters": {"xlarge_poster": "/p/3.jpg", "source_poster": "/p/4.jpg"}})"));
    EXPECT_EQ(text(poster->splashPage()), AppSettings::contentHostRoot() + "/p/4.jpg");
    EXPECT_EQ(poster->imageType(), 2);
    setDevice(UIUserInterfaceIdiomPhone, 2);
    // The same feed is built again after the device changes; a phone takes xlarge_poster,
    // "/p/3.jpg", where the tablet took the source size.
    poster = MovieBuilder::buildFromValue(parsed(R"({"id": "p", "title": "P",
        "posters": {"xlarge_poster": "/p/3.jpg", "source_poster": "/p/4.jpg"}})"));
    EXPECT_EQ(text(poster->splashPage()), AppSettings::contentHostRoot() + "/p/3.jpg");
}

TEST_F(MovieBuilding, LongFormatLabelsAreShortened) {
    // The movie title is cut from the front of each label, along with the punctuation left at
    // either end. "Movie Title 3D" becomes "3D", and the third label loses ": " and "!!". "Movie
    // Title" would have nothing left, so it stays whole.
    auto movie = MovieBuilder::buildFromValue(parsed(R"({"id": "m", "title": "Movie Title", "tmsIds": [
        {"id": "1", "label": "Movie Title 3D"}, {"id": "2", "label": "Movie Title"},
        {"id": "3", "label": "Movie Title: The IMAX Experience in 3D!!"}]})"));
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->shortFlavors(),
              (std::vector<std::string>{"3D", "Movie Title", "The IMAX Experience in 3D"}));
}

TEST_F(MovieBuilding, TrailerExclusiveWindowAndVideoShapes) {
    // Now is 15 June 2026 in Los Angeles.
    struct Case {
        const char* start;
        const char* end;
        bool exclusive;
    } cases[] = {
        {"2026-06-10", "2026-06-15", false},  // the window ended at midnight
        {"2026-06-15", "2026-06-16", true},
        {"2026-06-16", "2026-06-20", false},
        {"2026-06-10", "garbage", false},
    };
    // The start day belongs to the window and the end day does not. The fixed clock reads noon in
    // Los Angeles, so a window ending on 15 June closed twelve hours ago, while one starting that
    // day is open. An unreadable end date means not exclusive, even though the start has passed.
    for (const Case& c : cases) {
        auto t = TrailerBuilder::build(Value::dictionary(
            {{"exclusiveStart", c.start},
             {"exclusiveEnd", c.end},
             {"videoURLs", Value::dictionary({{"hd", "/h"}, {"sd", "/s"}, {"iPhone", "/l"}})}}));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->isExclusive(), c.exclusive) << c.start << " " << c.end;
        EXPECT_EQ(t->datePosted().timeIntervalSince1970(), kNow1970);  // no post date: building time
    }
    // The sd and iPhone links were accepted above together with an hd link; without it they give
    // no trailer at all.
    EXPECT_FALSE(TrailerBuilder::build(Value::dictionary({{"videoURLs", Value::dictionary({{"sd", "/s"}, {"iPhone", "/l"}})}})));
    // On a tablet with a plain screen the two iPad links are enough for a trailer, and the hd link
    // just stays unset.
    setDevice(UIUserInterfaceIdiomPad, 1);
    auto tablet = TrailerBuilder::build(
        Value::dictionary({{"videoURLs", Value::dictionary({{"ipad_wifi", "/w"}, {"ipad_ota", "/o"}})}}));
    ASSERT_TRUE(tablet);
    EXPECT_TRUE(tablet->videos()->wifiURL());
    EXPECT_FALSE(tablet->videos()->hdURL());
}

TEST_F(MovieBuilding, ReviewFeed) {
    auto tomatoes = RottenTomatoBuilder::build(parsed(movieFixture("tomatoes.json")));
    ASSERT_TRUE(tomatoes);
    EXPECT_FALSE(tomatoes->uid());
    EXPECT_EQ(tomatoes->title(), "Up & Away");
    EXPECT_EQ(tomatoes->rtId(), 77);
    EXPECT_FLOAT_EQ(tomatoes->averageRating(), 8.2f);
    // The consensus keeps its entity encoded, so whoever displays it gets "&amp;" as text.
    EXPECT_EQ(tomatoes->consensus(), "Good &amp; fun");
    EXPECT_TRUE(tomatoes->isCertifiedFresh());
    ASSERT_EQ(tomatoes->reviews().size(), 2u);
    const auto& first = *tomatoes->reviews()[0];
    EXPECT_EQ(first.uid(), "12345");
    EXPECT_EQ(first.criticName(), "Ann \u00e9");
    // A review date is a day without a time and is read as midnight in the default time zone,
    // which the base fixture sets to Los Angeles.
    EXPECT_EQ(first.criticDate()->timeIntervalSince1970(), midnight(2013, 5, 24));
    EXPECT_EQ(text(first.criticUrl()), "https://reviews.example/m/up");  // empty review link: the summary's
    // A review holds its summary weakly, so this check needs the local tomatoes pointer to be
    // still alive.
    EXPECT_EQ(first.tomatoes(), tomatoes);
    EXPECT_FALSE(tomatoes->reviews()[1]->criticDate());
    EXPECT_FALSE(tomatoes->reviews()[1]->isCriticFresh());
    // A feed whose top level is an array gives no summary instead of an empty one.
    EXPECT_FALSE(RottenTomatoBuilder::build(Value::array({1})));
}

TEST_F(MovieBuilding, RelatedContentOnAPlainScreen) {
    // At scale 1 the plain image is taken although the feed also offers image_large; the scale
    // must be set before the item is built.
    setDevice(UIUserInterfaceIdiomPhone, 1);
    auto item = RelatedContentBuilder::build(parsed(R"({"image": "/s/1.jpg", "image_large": "/s/1@2x.jpg",
                                                        "available": "buy", "type": "Song &amp; Dance"})"));
    EXPECT_EQ(text(item->imageLink()), AppSettings::contentHostRoot() + "/s/1.jpg");
    EXPECT_EQ(item->availability(), StoreAvailabilityBuy);
    EXPECT_EQ(item->subtitle(), "Song & Dance");
    // The type keeps the raw feed text and only the subtitle is decoded, so comparisons against
    // type must use the encoded form.
    EXPECT_EQ(item->type(), "Song &amp; Dance");
    EXPECT_FALSE(item->link());
}

}  // namespace

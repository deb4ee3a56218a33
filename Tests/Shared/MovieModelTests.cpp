/*
 * Checks the movie model objects directly, building them by hand instead of from feeds. Small
 * helpers make summaries, links and trailers, and a test fills in just the fields its rule depends
 * on. Identity is one thread through the tests: equality, hashing, key lookup and archiving of
 * data objects rest on the uid, and splash images use their type in the same way. Fallback is the
 * other: posters, splash images, video links and review links are picked from several sources in a
 * fixed preference, so the order in which a test sets and clears them matters. The base fixture
 * fixes the clock, time zone, device and favourites these answers depend on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "Foundation/NSKeyedArchiver.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "Movie.h"
#include "ModelTestSupport.h"
#include "PJAXRuntimeDescription.h"

namespace {

using MovieModel = ModelTest;

// The title is optional because identity rests on the uid alone; many tests need nothing more.
std::shared_ptr<MovieSummary> summary(const std::string& uid, const std::string& title = "") {
    auto s = std::make_shared<MovieSummary>();
    s->setUid(uid);
    s->setTitle(title);
    return s;
}

std::shared_ptr<NSURL> url(const std::string& text) { return NSURL::URLWithString(text); }

TEST_F(MovieModel, ObjectsOfOneUidAreTheSame) {
    auto s = summary("123", "Up");
    auto m = std::make_shared<Movie>();
    m->setUid("123");

    EXPECT_TRUE(s->isEqual(Value(m)));   // a summary equals the movie of its uid...
    EXPECT_FALSE(m->isEqual(Value(s)));  // ...but a movie only equals movies
    // The uid's text stands for the object itself, but the number 123 does not: the value must be
    // a string.
    EXPECT_TRUE(s->isEqual(Value("123")));
    EXPECT_FALSE(s->isEqual(Value("124")));
    EXPECT_FALSE(s->isEqual(Value(123)));
    EXPECT_FALSE(s->isEqual(Value(summary("124"))));
    // Objects that compare equal must hash alike to work in hashed containers. The hash therefore
    // comes from the uid only, which makes the summary and the movie of "123" agree.
    EXPECT_EQ(s->hash(), std::hash<std::string>()("123"));
    EXPECT_EQ(s->hash(), m->hash());

    // A list of summaries searched with a uid string.
    std::vector<Value> list{Value(summary("7")), Value(s)};
    // The summary is on the left of the comparison, so its own isEqual decides and accepts a plain
    // string.
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [](const Value& v) { return v.asObject()->isEqual(Value("123")); }));

    // Without a uid an object equals nothing, not even another object without one.
    auto anonymous = std::make_shared<MovieSummary>();
    EXPECT_FALSE(anonymous->isEqual(Value(std::make_shared<MovieSummary>())));
    // A missing uid is not the same as an empty one, so the empty string does not match either.
    EXPECT_FALSE(anonymous->isEqual(Value("")));

    EXPECT_EQ(s->description(), "Data object with UID 123.");
}

TEST_F(MovieModel, KeyValueAccessAnswersOnlyTheOwnUid) {
    auto s = summary("123", "Up");
    // Names of real properties give null. The only key that answers is the object's own uid, and
    // the answer is the object itself, not a copy.
    EXPECT_TRUE(s->valueForKey("title").isNull());
    EXPECT_TRUE(s->valueForKey("uid").isNull());
    EXPECT_EQ(s->valueForKey("123").asObject().get(), s.get());
    EXPECT_TRUE(s->valueForKey("124").isNull());
}

TEST_F(MovieModel, ArchivesKeepTheUidAlone) {
    auto s = summary("123", "Up");
    // Posters and details are set so that their absence after decoding shows that they were not
    // written to the archive.
    s->setPosters(std::make_shared<Posters>());
    s->setDetails(std::make_shared<BasicDetails>());
    auto m = std::make_shared<Movie>();
    m->setUid("m1");
    m->setTitle("Movie");
    auto t = std::make_shared<RottenTomatoes>();
    t->setUid("t1");
    t->setPercentage(90);

    // Three classes go through the same round trip. The class name has to survive along with the
    // uid, since it decides what kind of object comes back.
    for (const Value& original : {Value(s), Value(m), Value(t)}) {
        NSError error;
        const auto data = NSKeyedArchiver::archivedDataWithRootObject(original, &error);
        // Stops the test here, since decoding empty data below would only hide the archiver's
        // error.
        ASSERT_FALSE(data.empty()) << error.localizedDescription();
        const Value back = NSKeyedUnarchiver::unarchiveObjectWithData(data, &error);
        auto object = back.asObject<DataObject>();
        ASSERT_TRUE(object) << error.localizedDescription();
        auto source = original.asObject<DataObject>();
        EXPECT_EQ(object->className(), source->className());
        EXPECT_EQ(object->uid(), source->uid());
        EXPECT_TRUE(source->isEqual(back));
    }
    // The source still has its title, posters and details; the decoded copy has the defaults, so
    // callers must look up the full object by its uid.
    auto decoded = NSKeyedUnarchiver::unarchiveObjectWithData(NSKeyedArchiver::archivedDataWithRootObject(Value(s)))
                       .asObject<MovieSummary>();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->title(), "");
    EXPECT_FALSE(decoded->posters());
    EXPECT_FALSE(decoded->details());
}

TEST_F(MovieModel, PostersFallBackToLargerThenSmaller) {
    Posters posters;
    // With nothing held, each size gives null, including those below 1 and above 4.
    for (int size = -1; size <= 7; ++size) EXPECT_FALSE(posters.getPosterForSize(size));
    posters.setPosterForSize(PosterSizePoster, url("http://h/1"));
    // Only the smallest size is held. Size 1 matches directly; sizes 2 to 4 find nothing larger
    // and come back down to it.
    for (int size = 1; size <= 4; ++size) EXPECT_EQ(posters.getPosterForSize(size)->absoluteString(), "http://h/1");
    posters.setPosterForSize(PosterSizeLarge, url("http://h/2"));
    // With nothing larger held, the search goes down and stops at the nearest smaller size, so
    // Large is found before Poster.
    EXPECT_EQ(posters.getPosterForSize(3)->absoluteString(), "http://h/2");
    EXPECT_EQ(posters.getPosterForSize(7)->absoluteString(), "http://h/2");
    EXPECT_EQ(posters.getPosterForSize(0)->absoluteString(), "http://h/1");  // below 1 still looks upward
    posters.setPosterForSize(PosterSizeLarge, nullptr);
    posters.setPosterForSize(PosterSizeSource, url("http://h/4"));
    // Sizes 1 and 4 are held now. Size 2 goes up to 4 although 1 is nearer, because larger images
    // are tried before smaller ones.
    EXPECT_EQ(posters.getPosterForSize(2)->absoluteString(), "http://h/4");
    // The lookup method matches the exact size and never falls back, so it tells whether an entry
    // really exists.
    EXPECT_FALSE(posters.lookupPosterForSize(2));
    EXPECT_TRUE(posters.hasPosters());
}

TEST_F(MovieModel, PostersListEverySizeTheyHold) {
    Posters posters;
    EXPECT_FALSE(posters.hasPosters());
    EXPECT_TRUE(posters.posters().empty());
    // The four feed sizes and sizes outside them are kept alike.
    posters.setPosterForSize(9, url("http://h/9"));
    EXPECT_TRUE(posters.hasPosters());
    posters.setPosterForSize(PosterSizeSource, url("http://h/4"));
    posters.setPosterForSize(-2, url("http://h/-2"));
    posters.setPosterForSize(PosterSizePoster, url("http://h/1"));
    posters.setPosterForSize(PosterSizePoster, url("http://h/1b"));  // replaces
    std::vector<std::pair<int32_t, std::string>> listed;
    // The entries come out in ascending order of size, although they were set as 9, 4, -2 and 1.
    for (const auto& [size, link] : posters.posters()) listed.emplace_back(size, link->absoluteString());
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {-2, "http://h/-2"}, {1, "http://h/1b"}, {4, "http://h/4"}, {9, "http://h/9"}};
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(posters.lookupPosterForSize(9)->absoluteString(), "http://h/9");
    EXPECT_FALSE(posters.lookupPosterForSize(8));
    // Setting null removes an entry, so after the last one the object reports no posters, just
    // like a new one.
    for (int32_t size : {-2, 1, 4, 9}) posters.setPosterForSize(size, nullptr);
    EXPECT_FALSE(posters.hasPosters());
    EXPECT_TRUE(posters.posters().empty());
}

TEST_F(MovieModel, PosterLinksBecomeOneURLWhenFirstRead) {
    Posters posters;
    posters.setPosterLinkForSize(PosterSizeLarge, "http://h/2");
    posters.setPosterLinkForSize(9, "http://h/9");  // a size outside the four goes aside at once
    EXPECT_TRUE(posters.hasPosters());
    // Read from several threads at once, a link still gives one URL object.
    std::vector<std::shared_ptr<NSURL>> seen(4);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < seen.size(); ++i) {
        // No Poster size is held, so each reader also goes through the fallback to Large while the
        // link is being turned into a URL.
        readers.emplace_back([&posters, &seen, i] { seen[i] = posters.getPosterForSize(PosterSizePoster); });
    }
    // The results may be read only after the joins, and a std::thread destroyed while still
    // joinable would end the program.
    for (std::thread& reader : readers) reader.join();
    ASSERT_TRUE(seen[0]);
    EXPECT_EQ(seen[0]->absoluteString(), "http://h/2");
    // This compares pointers, not text: all the readers must get the very same object.
    for (const auto& url : seen) EXPECT_EQ(url, seen[0]);
    EXPECT_EQ(posters.posters().at(PosterSizeLarge), seen[0]);
    EXPECT_EQ(posters.lookupPosterForSize(9)->absoluteString(), "http://h/9");
    // A URL replaces a link and a link a URL; an empty link removes the entry.
    posters.setPosterForSize(PosterSizeLarge, url("http://h/2b"));
    EXPECT_EQ(posters.lookupPosterForSize(PosterSizeLarge)->absoluteString(), "http://h/2b");
    posters.setPosterLinkForSize(PosterSizeLarge, "http://h/2c");
    EXPECT_EQ(posters.lookupPosterForSize(PosterSizeLarge)->absoluteString(), "http://h/2c");
    posters.setPosterLinkForSize(PosterSizeLarge, "");
    posters.setPosterLinkForSize(9, "");
    EXPECT_FALSE(posters.hasPosters());
    EXPECT_TRUE(posters.posters().empty());
}

TEST_F(MovieModel, PosterLinksGivenTogetherAsPiecesOfOneText) {
    const std::string links = "http://h/4http://h/1http://h/9";
    // A piece is a size, an offset and a length. Each link is 10 characters long, so they start at
    // 0, 10 and 20 in a text of 30. The last piece would run from 25 to 115, past the end, and is
    // dropped without affecting the others.
    const std::vector<Posters::LinkPiece> pieces = {
        {PosterSizeSource, 0, 10},
        {PosterSizePoster, 10, 10},
        {9, 20, 10},                // a size outside the four goes aside at once
        {PosterSizeLarge, 25, 90},  // not within the text: ignored
    };
    Posters posters;
    posters.setPosterLinks(links, pieces);
    EXPECT_EQ(posters.lookupPosterForSize(PosterSizeSource)->absoluteString(), "http://h/4");
    EXPECT_EQ(posters.lookupPosterForSize(PosterSizePoster)->absoluteString(), "http://h/1");
    EXPECT_EQ(posters.lookupPosterForSize(9)->absoluteString(), "http://h/9");
    EXPECT_FALSE(posters.lookupPosterForSize(PosterSizeLarge));

    // Given to posters that hold links already, the earlier links still read as they were, and an
    // empty piece removes its size's entry.
    Posters held;
    // Links set one by one come first, so that the call with a second text has to keep the old
    // Large link readable beside the new one.
    held.setPosterLinkForSize(PosterSizeLarge, "http://h/2");
    held.setPosterLinkForSize(PosterSizePoster, "http://h/1");
    const std::vector<Posters::LinkPiece> more = {{PosterSizeExtraLarge, 0, 10}, {PosterSizePoster, 0, 0}};
    held.setPosterLinks("http://h/3", more);
    EXPECT_EQ(held.lookupPosterForSize(PosterSizeLarge)->absoluteString(), "http://h/2");
    EXPECT_EQ(held.lookupPosterForSize(PosterSizeExtraLarge)->absoluteString(), "http://h/3");
    EXPECT_FALSE(held.lookupPosterForSize(PosterSizePoster));
    // Large and ExtraLarge remain; the Poster piece of length 0 removed the third entry.
    EXPECT_EQ(held.posters().size(), 2u);
}

TEST_F(MovieModel, ReleaseDatesAndComingSoon) {
    BasicDetails details;
    EXPECT_TRUE(details.isComingSoon());
    EXPECT_EQ(details.releaseDateString(), "Coming Soon");
    EXPECT_FALSE(details.releaseDateYear());

    // The date 0, the start of 1970, is treated like no date at all and not as a real release day.
    details.setReleaseDate(NSDate::dateWithTimeIntervalSince1970(0));
    EXPECT_TRUE(details.isComingSoon());
    EXPECT_EQ(details.releaseDateString(), "Coming Soon");

    details.setReleaseDate(NSDate::dateWithTimeIntervalSince1970(midnight(2013, 5, 24)));
    EXPECT_FALSE(details.isComingSoon());
    EXPECT_EQ(details.releaseDateString(), "May 24, 2013");
    EXPECT_EQ(details.releaseDateStringShort(), "May 24, 2013");
    EXPECT_EQ(details.releaseDateYear(), "2013");
    details.setReleaseDate(std::nullopt);
    // Without a date the short form is unset, whereas the long form says "Coming Soon".
    EXPECT_FALSE(details.releaseDateStringShort());
    EXPECT_FALSE(details.genreString());
    details.setGenres(std::vector<std::string>{"Drama", "Comedy"});
    // Only the first genre of the list is used.
    EXPECT_EQ(details.genreString(), "Drama");
}

TEST_F(MovieModel, SortFunctions) {
    auto zoo = summary("1", "The Zoo");
    auto up = summary("2", "Up");
    auto boat = summary("3", "A Boat");
    // Favourites are answered by the store; a stand-in with the same two members shows the order.
    struct Item {
        std::string name;
        bool favorite;
        bool isFavorite() const { return favorite; }
        const std::string& title() const { return name; }
    };
    std::vector<Item> items{{"The Zoo", false}, {"Up", true}, {"A Boat", false}};
    // std::sort needs a yes or no for "comes before", so the three-way result is reduced to a test
    // for ascending. "Up" leads as the only favourite, and the other two follow by title.
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return MovieSummarySortFavoritesFirst(a, b) == NSOrderedAscending; });
    EXPECT_EQ(items[0].name, "Up");
    EXPECT_EQ(items[1].name, "A Boat");
    EXPECT_EQ(items[2].name, "The Zoo");
    // The base fixture installs no favourites lookup, so neither summary is a favourite and the
    // titles decide.
    EXPECT_EQ(MovieSummarySortFavoritesFirst(*zoo, *boat), NSOrderedDescending);

    zoo->setRottenTomatoesRating(40);
    up->setRottenTomatoesRating(90);
    // Higher scores come first: 40 against 90 answers descending, which puts the 90 ahead.
    EXPECT_EQ(MovieSummarySortByRating(*zoo, *up), NSOrderedDescending);
    EXPECT_EQ(MovieSummarySortByRating(*up, *zoo), NSOrderedAscending);
    EXPECT_EQ(MovieSummarySortByRating(*up, *up), NSOrderedAscending);
    EXPECT_FALSE(up->isFavorite());
}

std::shared_ptr<Trailer> trailer(const std::string& title) {
    auto t = std::make_shared<Trailer>();
    t->setTitle(title);
    return t;
}

TEST_F(MovieModel, MoviePageOperations) {
    Movie movie;
    EXPECT_FALSE(movie.getLatestTrailer());
    movie.setTrailers({trailer("Teaser"), trailer("Trailer 2"), trailer("Clip"), trailer("Trailer 1")});
    // Of two matching titles the one earlier in the list wins, so "Trailer 2" is taken before
    // "Trailer 1".
    EXPECT_EQ(movie.getLatestTrailer()->title(), "Trailer 2");
    movie.setTrailers({trailer("Teaser"), trailer("TRAILER"), trailer("Clip")});
    // The match is case-sensitive, so "TRAILER" does not count; without a match the first trailer
    // is taken.
    EXPECT_EQ(movie.getLatestTrailer()->title(), "Teaser");
    EXPECT_FALSE(movie.isExclusive());
    // One exclusive trailer makes the whole movie exclusive. The list holds shared pointers, so
    // changing this trailer changes what the movie sees.
    movie.trailers()[2]->setIsExclusive(true);
    EXPECT_TRUE(movie.isExclusive());

    auto details = std::make_shared<FullDetails>();
    // The movie shares this object with the test, so the cast and store link set on it later take
    // effect without calling setDetails again.
    movie.setDetails(details);
    EXPECT_FALSE(movie.shortCast());
    details->setCast("Ann, Bo, Cy");
    // The short cast keeps the first two names; a list of just two stays as it is.
    EXPECT_EQ(movie.shortCast(), "Ann, Bo");
    details->setCast("Ann, Bo");
    EXPECT_EQ(movie.shortCast(), "Ann, Bo");

    // The store item that is the movie's own page.
    auto item = [](const char* type, const char* link) {
        auto c = std::make_shared<RelatedContent>();
        c->setType(std::string(type));
        c->setLink(url(link));
        return c;
    };
    movie.setRelatedContent({item("Movie", "http://store/a"), item("Movie", "http://store/b")});
    // Without a store link in the details there is nothing to compare with, so no item qualifies,
    // not even one of type "Movie".
    EXPECT_FALSE(movie.equivalentRelatedContent());
    details->setRodudIrl(url("http://store/c"));
    EXPECT_FALSE(movie.equivalentRelatedContent());
    // Both the link and the type must match. The album has the right link and stands first, yet
    // the second item is chosen.
    movie.setRelatedContent({item("Album", "http://store/c"), item("Movie", "http://store/c")});
    EXPECT_EQ(movie.equivalentRelatedContent(), movie.relatedContent()[1]);

    // Splash images: large screen, then phone, then the poster image.
    auto splash = [](int64_t type, const char* link) {
        auto s = SplashImage::splashImageWithType(type);
        s->setImageUrl(url(link));
        return s;
    };
    EXPECT_FALSE(movie.splashPage());
    // Types are preferred in the order 3, 1, 2 and not by number or position: the phone image wins
    // although the poster image stands first.
    movie.setSplashPages({splash(2, "http://h/poster"), splash(1, "http://h/phone")});
    EXPECT_EQ(movie.splashPage()->absoluteString(), "http://h/phone");
    EXPECT_EQ(movie.imageType(), 1);
    // Among images of the same type the first one in the list is used.
    movie.setSplashPages({splash(2, "http://h/p1"), splash(2, "http://h/p2")});
    EXPECT_EQ(movie.splashPage()->absoluteString(), "http://h/p1");
    EXPECT_EQ(movie.imageType(), 2);
    movie.setSplashPages({splash(1, "http://h/phone"), splash(3, "http://h/large")});
    EXPECT_EQ(movie.splashPage()->absoluteString(), "http://h/large");
    EXPECT_EQ(movie.imageType(), 3);

    // Reviews decide the score; the list value is not used for a movie.
    movie.setRottenTomatoesRating(55);
    // The 55 set above is ignored, and without reviews the score is 0 rather than unset.
    EXPECT_EQ(movie.rottenTomatoesRating(), 0);
    auto tomatoes = std::make_shared<RottenTomatoes>();
    tomatoes->setPercentage(87);
    movie.setTomatoes(tomatoes);
    EXPECT_EQ(movie.rottenTomatoesRating(), 87);

    movie.setUid("42");
    movie.setTitle("Up");
    EXPECT_EQ(movie.description(),
              "Data object with UID 42. Movie with title Up. Is not a favorite. Does not have a gallery. Is not in "
              "theaters.");
    // Without a fetcher there is no message, even though the movie already has a uid.
    EXPECT_FALSE(movie.emailMessage());
    // The fetcher is static and serves all movies, so it is cleared again below; otherwise it
    // would stay in place for later tests.
    Movie::setEmailMessageFetcher([](const std::string& uid) { return std::optional<std::string>("Mail " + uid); });
    EXPECT_EQ(movie.emailMessage(), "Mail 42");
    Movie::setEmailMessageFetcher(nullptr);
}

TEST_F(MovieModel, SplashImagesAreTheSameByType) {
    auto a = SplashImage::splashImageWithType(3);
    auto b = SplashImage::splashImageWithType(3);
    // Only one of the two gets an image link, which shows that the link plays no part in equality
    // or hashing.
    b->setImageUrl(url("http://h/x"));
    EXPECT_TRUE(a->isEqual(Value(b)));
    EXPECT_TRUE(a->isEqual(Value("3")));
    // Only the exact decimal text of the type stands for it.
    for (const char* text : {"03", " 3", "3 ", ""}) EXPECT_FALSE(a->isEqual(Value(text))) << '"' << text << '"';
    EXPECT_FALSE(a->isEqual(Value()));
    // As with uids, only text matches: the string "3" equals the image, the number 3 does not.
    EXPECT_FALSE(a->isEqual(Value(3)));
    EXPECT_FALSE(a->isEqual(Value(SplashImage::splashImageWithType(1))));
    EXPECT_EQ(a->hash(), b->hash());
    // The type's decimal text works as the key, as the uid does for data objects, and gives back
    // the same object.
    EXPECT_EQ(a->valueForKey("3").asObject().get(), a.get());
    EXPECT_TRUE(a->valueForKey("imageUrl").isNull());
}

TEST_F(MovieModel, VideoChoiceFollowsNetworkAndScreen) {
    // The flag passed to videoURLForConnection is true for Wi-Fi. Without an hd link, the plain
    // phone gets sd on Wi-Fi and the low link otherwise.
    auto sdLow = Videos::initWithHD_sd_low(nullptr, url("http://v/sd"), url("http://v/low"));
    setDevice(UIUserInterfaceIdiomPhone, 1);
    EXPECT_EQ(sdLow->videoURLForConnection(false)->absoluteString(), "http://v/low");
    EXPECT_EQ(sdLow->videoURLForConnection(true)->absoluteString(), "http://v/sd");

    auto generic = Videos::initWithHD_sd_low(url("http://v/hd"), url("http://v/sd"), url("http://v/low"));
    // On a retina tablet both choices move up one step: hd on Wi-Fi and sd otherwise, leaving the
    // low link unused.
    setDevice(UIUserInterfaceIdiomPad, 2);
    EXPECT_EQ(generic->videoURLForConnection(true)->absoluteString(), "http://v/hd");
    EXPECT_EQ(generic->videoURLForConnection(false)->absoluteString(), "http://v/sd");

    // Links made for the device are already split by network, so each is returned for its own kind
    // of connection.
    auto device = Videos::initWithWifiUrl_otaURL_hdURL(url("http://v/wifi"), url("http://v/ota"), nullptr);
    EXPECT_EQ(device->videoURLForConnection(true)->absoluteString(), "http://v/wifi");
    EXPECT_EQ(device->videoURLForConnection(false)->absoluteString(), "http://v/ota");
    EXPECT_EQ(generic->highestQuailityURL()->absoluteString(), "http://v/hd");
    EXPECT_EQ(generic->lowestQuailityURL()->absoluteString(), "http://v/low");
    // With no links at all the answer is null, so callers have to check it.
    EXPECT_FALSE(Videos().highestQuailityURL());
}

TEST_F(MovieModel, ReviewLinksAndDates) {
    auto tomatoes = std::make_shared<RottenTomatoes>();
    tomatoes->setRtUrlString(std::string("https://reviews.example/m/up"));
    RottenTomatoReview review;
    review.setTomatoes(tomatoes);
    // A review without a link of its own answers with the summary's; once it has one, its own
    // wins.
    EXPECT_EQ(review.criticUrl()->absoluteString(), "https://reviews.example/m/up");
    review.setCriticUrlString(std::string("https://paper.example/up"));
    EXPECT_EQ(review.criticUrl()->absoluteString(), "https://paper.example/up");
    review.setCriticDate(NSDate::dateWithTimeIntervalSince1970(midnight(2013, 5, 24)));
    EXPECT_EQ(review.criticFormattedDate(), "May 24, 2013");
    // This drops the last strong reference to the summary. The review's own link must be cleared
    // as well, or it would still answer and hide the loss of the fallback.
    tomatoes.reset();
    review.setCriticUrlString(std::nullopt);
    EXPECT_FALSE(review.criticUrl());  // the summary is held weakly
}

TEST_F(MovieModel, SpokenRuntimes) {
    // Hours and minutes each take the singular for exactly 1. 95 splits into 1 hour and 35
    // minutes, 121 into 2 hours and 1 minute, and below 60 the hour part is left out.
    EXPECT_EQ(PJAXRuntimeDescription(1), "1 minute");
    EXPECT_EQ(PJAXRuntimeDescription(45), "45 minutes");
    EXPECT_EQ(PJAXRuntimeDescription(61), "1 hour 1 minute");
    EXPECT_EQ(PJAXRuntimeDescription(95), "1 hour 35 minutes");
    EXPECT_EQ(PJAXRuntimeDescription(121), "2 hours 1 minute");
    EXPECT_EQ(PJAXRuntimeDescription(150), "2 hours 30 minutes");
}

}  // namespace

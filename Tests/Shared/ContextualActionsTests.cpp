/*
 * Checks which entries a contextual action sheet offers for its object and what picking one does
 * to the favourites store or the player. A sheet is given all its entries and an action object;
 * reloading leaves those that apply, and performing one acts on the object. The favourites tests
 * run on a store of their own and wait in TearDown for its change notices, which arrive after the
 * change itself. The player tests use a recording player, in the last one installed as the shared
 * instance while the movie page is fetched from the sample host.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Actions/QVActionController.h"
#include "CacheManager.h"
#include "FavoriteLookupsGuard.h"
#include "FavoritesKVSManager.h"
#include "FavoritesStoreInTestFolder.h"
#include "Movie.h"
#include "MovieActionFactory.h"
#include "MovieBuilderServices.h"
#include "MovieSummary.h"
#include "PJPlaybackContext.h"
#include "PJPlayerController.h"
#include "Videos.h"
#include "Support/ContentHostFixture.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "Theater.h"
#include "TheaterActionFactory.h"
#include "Trailer.h"
#include "WebServicesAdaptor.h"

namespace {

// Reloads before reading, so changes made to the store or the object since the last call show up.
// The titles keep the order in which the entries were given to the sheet.
std::vector<std::string> offered(QVActionController& controller) {
    controller.reloadActions();
    std::vector<std::string> titles;
    for (const auto& a : controller.availableActions()) titles.push_back(a->title());
    return titles;
}

// Searches all entries, not just the available ones, so a test can pick one without reloading the
// sheet first. Returns null when no entry has the title.
QVActionRef titled(QVActionController& controller, const std::string& title) {
    for (const auto& a : controller.allActions())
        if (a->title() == title) return a;
    return nullptr;
}

// Holds both favourite entries, although just one of them applies to a movie at a time; reloading
// decides which. The sheet has no object until the caller sets one.
std::shared_ptr<QVActionController> movieSheet() {
    auto controller = std::make_shared<QVActionController>();
    controller->setAllActions({MovieActionFactory::playTrailer(), MovieActionFactory::showtimes(),
                               MovieActionFactory::addToFavorites(), MovieActionFactory::removeFromFavorites()});
    return controller;
}

// Records what it was asked to play.
class ContextualRecordingPlayer : public PJPlayerController {
public:
    std::vector<std::shared_ptr<PJPlaybackContext>> played;
    // Accepts every request, even one without a movie or trailer, so a true result from the base
    // class's play methods shows that the request got this far.
    bool playWithContext(const std::shared_ptr<PJPlaybackContext>& context) override {
        played.push_back(context);
        return true;
    }
};

// The favourites store of the process over a temporary folder (signed out of the cloud), which the
// entries ask through the model's lookups. Each change tells the listeners once its lists are built in
// the background; the tests wait for that, so no background work outlives them.
class ContextualActions : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown removes the listeners through sharedInstance(), so the store they are added to
        // here has to be that same instance.
        auto store = favoritesStoreInTestFolder();
        FavoritesKVSManager::installFavoriteLookups();
        // The counters are shared with the listeners, which run on the store's queue.
        movieListener_ = store->addFavoriteMovieChangeListener([count = movieChanges_](const auto&) { ++*count; });
        // Captures the shared pointer by value, so the counter stays alive even for a notice that
        // is still running when the fixture goes away.
        theaterListener_ = store->addFavoriteTheaterChangeListener([count = theaterChanges_](const auto&) { ++*count; });
    }
    void TearDown() override {
        // The wait has to come before the listeners are removed: once removed they count nothing
        // more, and the expected numbers might not be reached. With both expectations at 0 the
        // condition holds at once.
        EXPECT_TRUE(runMainLoopUntil([&] { return *movieChanges_ >= expectedMovieChanges && *theaterChanges_ >= expectedTheaterChanges; }, 30));
        FavoritesKVSManager::sharedInstance()->removeFavoriteMovieChangeListener(movieListener_);
        FavoritesKVSManager::sharedInstance()->removeFavoriteTheaterChangeListener(theaterListener_);
    }

    // Each test sets these to the number of store changes it made; a test that leaves one at 0
    // does not wait for that kind.
    int expectedMovieChanges = 0, expectedTheaterChanges = 0;

private:
    // Declared first and therefore destroyed last, so the folder outlives the other members.
    TemporaryDirectory directory_;
    FavoriteLookupsGuard favoriteLookups_;
    std::shared_ptr<std::atomic<int>> movieChanges_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> theaterChanges_ = std::make_shared<std::atomic<int>>(0);
    FavoritesKVSManager::ListenerHandle<Movie> movieListener_;
    FavoritesKVSManager::ListenerHandle<Theater> theaterListener_;
};

}  // namespace

TEST_F(ContextualActions, AMoviesFavouriteEntriesExcludeEachOtherAndFollowTheStore) {
    auto controller = movieSheet();
    auto movie = std::make_shared<MovieSummary>();
    movie->setUid("action-movie-1");
    controller->setActionObject(movie);
    EXPECT_EQ(offered(*controller), (std::vector<std::string>{"Play Trailer", "Add to Favorites"}));

    controller->performAction_sender(titled(*controller, "Add to Favorites"), nullptr);
    EXPECT_TRUE(FavoritesKVSManager::sharedInstance()->isMovieAFavorite("action-movie-1"));
    // The store was changed by the entry itself, and the reload inside offered() is what swaps Add
    // for Remove.
    EXPECT_EQ(offered(*controller), (std::vector<std::string>{"Play Trailer", "Remove from Favorites"}));

    controller->performAction_sender(titled(*controller, "Remove from Favorites"), nullptr);
    EXPECT_FALSE(FavoritesKVSManager::sharedInstance()->isMovieAFavorite("action-movie-1"));
    EXPECT_EQ(offered(*controller), (std::vector<std::string>{"Play Trailer", "Add to Favorites"}));

    // In theaters the showtimes entry shows; picking it changes nothing.
    movie->setInTheaters(true);
    // The flag was set on the object the sheet already has, so no new setActionObject call is
    // needed. Showtimes appears second because that is its place in movieSheet().
    EXPECT_EQ(offered(*controller), (std::vector<std::string>{"Play Trailer", "Showtimes", "Add to Favorites"}));
    controller->performAction_sender(titled(*controller, "Showtimes"), nullptr);
    EXPECT_FALSE(FavoritesKVSManager::sharedInstance()->isMovieAFavorite("action-movie-1"));

    // A movie without a uid can be offered the entry, but the store is left alone.
    auto anonymous = std::make_shared<MovieSummary>();
    controller->setActionObject(anonymous);
    controller->performAction_sender(titled(*controller, "Add to Favorites"), nullptr);
    // The first movie was removed from the favourites above, so anything found here would come
    // from the movie without a uid.
    EXPECT_TRUE(FavoritesKVSManager::sharedInstance()->favoriteMovies().empty());
    // One add and one remove. Showtimes and the movie without a uid leave the store unchanged and
    // so add nothing to the count.
    expectedMovieChanges = 2;
}

TEST_F(ContextualActions, ATheatersFavouriteEntriesExcludeEachOtherAndIgnoreOtherObjects) {
    auto controller = std::make_shared<QVActionController>();
    controller->setAllActions({TheaterActionFactory::addToFavorites(), TheaterActionFactory::removeFromFavorites()});
    auto theater = std::make_shared<Theater>();
    theater->setUid("action-theater-7");
    controller->setActionObject(theater);
    EXPECT_EQ(offered(*controller), (std::vector<std::string>{"Add to Favorites"}));
    controller->performAction_sender(controller->availableActions().front(), nullptr);
    EXPECT_TRUE(FavoritesKVSManager::sharedInstance()->isTheaterAFavorite("action-theater-7"));
    EXPECT_EQ(offered(*controller), (std::vector<std::string>{"Remove from Favorites"}));
    // The offered() call above reloaded the sheet, so the front entry is now Remove. Without that
    // reload it might still be the Add entry just performed.
    controller->performAction_sender(controller->availableActions().front(), nullptr);
    EXPECT_FALSE(FavoritesKVSManager::sharedInstance()->isTheaterAFavorite("action-theater-7"));

    // A movie is not a theater, and a theater is not a movie: neither sheet offers the other's entries.
    controller->setActionObject(std::make_shared<MovieSummary>());
    EXPECT_TRUE(offered(*controller).empty());
    auto movies = movieSheet();
    movies->setActionObject(theater);
    // Play Trailer is offered even for a theater, while Showtimes and the two favourite entries
    // are not.
    EXPECT_EQ(offered(*movies), (std::vector<std::string>{"Play Trailer"}));
    // One add and one remove; the object swaps above do not touch the store.
    expectedTheaterChanges = 2;
}

// Goes from the platform's player to the bare base class and then to a recording subclass, which
// separates putting a request together from actually playing it.
TEST(PlayerController, TheBasePlaysNothingAndRequestsCarryTheirTrailer) {
    // The shared instance is the platform's player, once for all; it plays nothing without video files.
    auto shared = PJPlayerController::sharedInstance();
    EXPECT_EQ(shared, PJPlayerController::sharedInstance());
    EXPECT_EQ(shared->className(), "PJPlayerController_iOS");
    auto movie = std::make_shared<Movie>();
    auto older = std::make_shared<Trailer>(), newest = std::make_shared<Trailer>();
    older->setTitle("Trailer 1");
    newest->setTitle("Trailer 2");
    movie->setTrailers({newest, older});
    EXPECT_FALSE(shared->playLatestTrailerForMovie(movie));
    EXPECT_FALSE(shared->playTailer_movie(older, movie));
    EXPECT_FALSE(shared->playLatestTrailerForMovie(nullptr));
    PJPlayerController base;
    // Gives a trailer an HD file, with no SD or low one, before asking the base class, which
    // answers false all the same.
    newest->setVideos(Videos::initWithHD_sd_low(NSURL::URLWithString("http://127.0.0.1/hd.m4v"), nullptr, nullptr));
    EXPECT_FALSE(base.playLatestTrailerForMovie(movie));

    ContextualRecordingPlayer player;
    EXPECT_TRUE(player.playTailer_movie(older, movie));
    EXPECT_TRUE(player.playLatestTrailerForMovie(movie));
    // A null movie does not stop the request: it reaches the player as a context whose movie and
    // trailer are both null.
    EXPECT_TRUE(player.playLatestTrailerForMovie(nullptr));
    // Has to be fatal, because the checks below index the three requests in the order they were
    // made.
    ASSERT_EQ(player.played.size(), 3u);
    EXPECT_EQ(player.played[0]->movie(), movie);
    EXPECT_EQ(player.played[0]->trailer(), older);
    // Compared with getLatestTrailer() and not with a particular trailer, so this test leaves open
    // how the latest one is chosen. The next line rules out that both sides are merely null.
    EXPECT_EQ(player.played[1]->trailer(), movie->getLatestTrailer());
    EXPECT_NE(player.played[1]->trailer(), nullptr);
    EXPECT_EQ(player.played[2]->movie(), nullptr);
    EXPECT_EQ(player.played[2]->trailer(), nullptr);
}

namespace {

// Play Trailer against the sample content host: the movie page is fetched, then played.
class PlayTrailerAction : public ContentHostTest {
protected:
    void SetUp() override {
        ContentHostTest::SetUp();
        // A fatal failure in the base class's SetUp returns from that function alone, so it has to
        // be checked here before host() is used.
        if (HasFatalFailure()) return;  // no host to point at
        WebServicesAdaptor::instance()->setRootUrl(host().baseURL());
        MovieBuilderServices::set(MovieBuilderServices::applicationServices());
        player_ = std::make_shared<ContextualRecordingPlayer>();
        // The player replaced here is kept so that TearDown can put it back for the tests that
        // follow.
        previous_ = PJPlayerController::setSharedInstanceForTesting(player_);
    }
    void TearDown() override {
        PJPlayerController::setSharedInstanceForTesting(previous_);
        MovieBuilderServices::set({});
        // Drops what was fetched from this host, on disk and in memory, so a later test is not
        // answered with its pages.
        CacheManager::instance()->clearCache();
        CacheManager::instance()->clearMemoryCaches();
        ContentHostTest::TearDown();
    }
    // Picks Play Trailer for a movie of that uid and waits for the player to be asked.
    std::shared_ptr<PJPlaybackContext> play(const std::string& uid) {
        auto controller = movieSheet();
        auto summary = std::make_shared<MovieSummary>();
        // The summary carries nothing but the uid, so the title, trailers and everything else on
        // the played movie must come from the fetched page.
        summary->setUid(uid);
        controller->setActionObject(summary);
        // Counted before the action because one test may call play() twice: on the second call
        // this is 1, and the wait ends at the second request and does not return the first again.
        const size_t before = player_->played.size();
        controller->performAction_sender(titled(*controller, "Play Trailer"), nullptr);
        // The player is asked only after the fetch, so the main loop has to run meanwhile. Null
        // here means that the player was not asked in time, which is different from a context
        // without a movie.
        if (!runMainLoopUntil([&] { return player_->played.size() > before; }, 30)) return nullptr;
        return player_->played.back();
    }

    TemporaryDirectory directory_;
    std::shared_ptr<ContextualRecordingPlayer> player_;
    std::shared_ptr<PJPlayerController> previous_;
};

}  // namespace

TEST_F(PlayTrailerAction, PlaysTheFetchedMoviesLatestTrailerAndLetsThePlayerDecideWithoutOne) {
    const std::string uid = host().catalogue().movies().at(2).uid;
    auto context = play(uid);
    ASSERT_TRUE(context);
    ASSERT_TRUE(context->movie());
    EXPECT_EQ(context->movie()->uid(), uid);
    EXPECT_EQ(context->trailer(), context->movie()->getLatestTrailer());

    // A movie the host does not know: the player is still asked, with nothing to play.
    auto missing = play("no-such-movie");
    // A non-null result shows that the player was asked; the null movie inside it shows that the
    // fetch found nothing.
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->movie(), nullptr);
    EXPECT_EQ(missing->trailer(), nullptr);
}

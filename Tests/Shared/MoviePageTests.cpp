/*
 * Opens movie pages in a phone-sized window and checks which sections they offer, how they are
 * laid out, when they prepare a trailer, how they react to a failed fetch and what a screen reader
 * finds. MoviePage points the web services at a local content host, starts an application whose
 * delegate records store requests, and pushes pages on a navigation controller. A test either puts
 * a movie in the cache or names one for the host; the page receives it later through the main
 * loop, so tests wait for movieData before reading anything. Locale, device settings and caches
 * are shared by the process, which is why TearDown resets them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppDelegate_Shared.h"
#include "PJAccessibilitySupport.h"
#include "UIKit/Accessibility/UIAccessibilityReader.h"
#include <algorithm>
#include "AsynchronousImageView.h"
#include "BasicDetails.h"
#include "CacheManager.h"
#include "Dispatch/WorkerPool.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSNotificationCenter.h"
#include "Movie.h"
#include "MovieManager.h"
#include "MovieViewsTestSupport.h"
#include "ObjC/ObjCClass.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "QuartzCore/CAMediaClock.h"
#include "Support/ContentHostFixture.h"
#include "Support/RunLoopTestSupport.h"
#include "ShowtimesView_iPhone.h"
#include "Support/TemporaryDirectory.h"
#include "TrailersViewController_iPad.h"
#include "TrailersViewController_iPhone.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIApplicationMain.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UITableView.h"
#include "WebServicesAdaptor.h"
#include "UnfinishedRetrievals.h"
#include "Videos.h"

// An application delegate that only records the store pages it is asked to open.
class StoreRecordingDelegate : public AppDelegate_Shared {
public:
    // This and the next override do not call the base class, so its launch and activation work
    // stays out of the tests.
    bool application_didFinishLaunchingWithOptions(UIApplication&, const Value&) override { return true; }
    void applicationDidBecomeActive(UIApplication&) override {}
    void openStoreUrl_withTitle(const std::shared_ptr<NSURL>& url, const std::string& title) override {
        // Entries are appended without looking for duplicates, so the size of the list tells how
        // often a store page was asked for.
        openedStores.push_back(url->absoluteString() + " " + title);
    }
    std::vector<std::string> openedStores;
};
// The application set-up is given its delegate by class name as a string, so the class has to be
// registered under that name.
OBJC_REGISTER_CLASS(StoreRecordingDelegate, AppDelegate_Shared);

namespace {

// A movie page pushed on a navigation controller in a 320 x 568 phone window, fetching from the
// content host; movies of the test's own are put in the movie cache beforehand.
class MoviePage : public ContentHostTest {
protected:
    // The order matters: the idiom and screen size are set before the application and window are
    // made, and the caches are emptied before a page can look for its movie there. A fatal failure
    // in the base SetUp only returns from that function, so it has to be asked about here.
    void SetUp() override {
        ContentHostTest::SetUp();
        if (HasFatalFailure()) return;  // no host to point at
        NSLocale::setCurrentLocaleIdentifier("en_US");
        UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPhone);
        UIDeviceSettings::setScreenSize(CGSizeMake(320, 568));
        WebServicesAdaptor::instance()->setRootUrl(host().baseURL());
        CacheManager::instance()->clearMemoryCaches();
        ASSERT_TRUE(UIApplicationMainSetUp(0, nullptr, "UIApplication", "StoreRecordingDelegate", Value()));
        // The cast yields null if the application runs with some other delegate, and the check
        // below then stops the test before openedStores is used.
        delegate = std::dynamic_pointer_cast<StoreRecordingDelegate>(AppDelegate_Shared::sharedDelegate());
        ASSERT_NE(delegate, nullptr);
        fixture = std::make_unique<ViewFixture>(CGSize{320, 568});
        navigation = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
        fixture->window->setRootViewController(navigation);
    }
    void TearDown() override {
        // The window and the controllers go first, so that pages are released before the wait for
        // background work. The caches are cleared only after the workers are idle, or a late
        // answer could fill them again for the next test. GoogleTest also runs TearDown after a
        // failed SetUp, when these pointers are still null; resetting them is then harmless.
        fixture.reset();
        navigation.reset();
        EXPECT_TRUE(WorkerPool::shared().waitUntilIdle(std::chrono::seconds(20)));
        EXPECT_TRUE(finishUnfinishedRetrievals()) << "a retrieval was still unfinished when the test ended";
        UIApplicationMainFinish();
        CacheManager::instance()->clearMemoryCaches();
        NSLocale::setCurrentLocaleIdentifier("");
        UIDeviceSettings::reloadFromEnvironment();
        ContentHostTest::TearDown();
    }

    // Tests fill this by position, as in {"column", true, 1, false, ...}, so the order of the
    // fields matters. The defaults describe a movie with nothing but details, whose page has no
    // section control.
    struct MovieFixture {
        std::string uid = "page1";
        bool inTheaters = false;
        size_t storeItems = 0;
        bool storeURL = false;
        int64_t splashType = SplashImage::PhoneBackground;
    };
    // Puts the movie in the movie cache, so that its page is filled from there.
    static std::shared_ptr<Movie> cacheMovie(const MovieFixture& f) {
        // The returned pointer is the one handed to the cache. The trailer test relies on this: it
        // adds trailers to the movie after this call and before opening a page.
        auto movie = std::make_shared<Movie>();
        movie->setUid(f.uid);
        movie->setTitle("Up");
        movie->setInTheaters(f.inTheaters);
        auto details = std::make_shared<FullDetails>();
        // Without storeURL no store address is set, and a request to open the store then leads to
        // no store page.
        if (f.storeURL) details->setRodudIrl(NSURL::URLWithString("http://127.0.0.1/store/" + f.uid));
        movie->setDetails(details);
        std::vector<std::shared_ptr<RelatedContent>> items;
        for (size_t i = 0; i < f.storeItems; ++i) {
            auto item = std::make_shared<RelatedContent>();
            item->setTitle("Item " + std::to_string(i));
            item->setType("Movie");
            items.push_back(item);
        }
        movie->setRelatedContent(items);
        auto splash = SplashImage::splashImageWithType(f.splashType);
        splash->setImageUrl(NSURL::URLWithString("http://127.0.0.1:1/splash.jpg"));
        movie->setSplashPages({splash});
        CacheManager::instance()->movieCache().setObject_forKey(movie, f.uid);
        return movie;
    }

    // Creating the page is enough to start getting the movie, but the data arrives through the
    // main loop. Callers must wait for movieData before they read sections or views.
    std::shared_ptr<TrailersViewController_iPhone> openPage(const std::string& uid, TrailersViewSection section,
                                                            bool animated = false) {
        auto page = TrailersViewController_iPhone::create(uid, section);
        navigation->pushViewController_animated(page, animated);
        return page;
    }

    // Moves the animation clock just past the end of a push or pop, so the transition completes
    // without waiting in real time.
    static void finishTransition() { CAMediaClock::step(UINavigationController::kTransitionDuration + 0.01); }

    std::shared_ptr<StoreRecordingDelegate> delegate;
    TemporaryDirectory home_;
    // Held by pointer so that the window can be made after the device settings in SetUp and
    // destroyed at the start of TearDown.
    std::unique_ptr<ViewFixture> fixture;
    std::shared_ptr<UINavigationController> navigation;
};

TEST_F(MoviePage, TheFirstSectionFollowsWhatTheMovieHasAndWhatWasAsked) {
    using S = TrailersViewController::Section;
    struct Case {
        bool inTheaters;
        size_t storeItems;
        bool storeURL;
        TrailersViewSection asked;
        std::vector<S> segments;
        long selected;
        int storePagesOpened;
    };
    // Details comes first, Showtimes is added for a movie in theaters and Related for one with
    // store items; with Details alone there is no control. The index therefore depends on the
    // movie: Related is 1 without showtimes and 2 with them. A section that was asked for but is
    // missing gives 0. A store page opens only when there are both related items and a store
    // address, as in the seventh row.
    const std::vector<Case> cases = {
        {false, 0, true, TrailersViewSectionShowtimes, {}, 0, 0},
        {false, 0, true, TrailersViewSectionRelatedOpenStore, {}, 0, 0},  // no control: no store page either
        {false, 2, false, TrailersViewSectionShowtimes, {S::Details, S::Related}, 0, 0},
        {true, 0, false, TrailersViewSectionShowtimes, {S::Details, S::Showtimes}, 1, 0},
        {false, 2, false, TrailersViewSectionRelated, {S::Details, S::Related}, 1, 0},
        {true, 2, false, TrailersViewSectionRelated, {S::Details, S::Showtimes, S::Related}, 2, 0},
        {true, 2, true, TrailersViewSectionRelatedOpenStore, {S::Details, S::Showtimes, S::Related}, 2, 1},
        {false, 2, false, TrailersViewSectionRelatedOpenStore, {S::Details, S::Related}, 1, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        // Each case has its own uid, so its page cannot pick up the movie cached for an earlier
        // case.
        const std::string uid = "first" + std::to_string(index++);
        cacheMovie({uid, c.inTheaters, c.storeItems, c.storeURL});
        delegate->openedStores.clear();
        auto page = openPage(uid, c.asked);
        ASSERT_TRUE(runMainLoopUntil([&] { return page->movieData() != nullptr; }));
        EXPECT_EQ(page->navigationItem()->title(), "Up");
        EXPECT_NE(page->navigationItem()->rightBarButtonItem(), nullptr);
        EXPECT_EQ(page->segments(), c.segments);
        EXPECT_EQ(page->segmentedControl() != nullptr, !c.segments.empty());
        if (page->segmentedControl()) {
            EXPECT_EQ(page->segmentedControl()->selectedSegmentIndex(), c.selected);
        }
        // The section shown is the one of the selected segment.
        const S shown = c.segments.empty() ? S::Details : c.segments[static_cast<size_t>(c.selected)];
        // Each section has its own view, and the one under the bar must be that very object, not
        // just one of the same kind.
        const auto& expected = shown == S::Details     ? page->detailsView()
                               : shown == S::Showtimes ? page->showtimesView()
                                                       : page->relatedView();
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(page->controlBarView()->bottomView(), expected);
        EXPECT_EQ(static_cast<int>(delegate->openedStores.size()), c.storePagesOpened);
        // Back to the root, so that the next case starts from the same stack.
        navigation->popToRootViewControllerAnimated(false);
    }
}

TEST_F(MoviePage, ThePhoneColumnHoldsTheSplashImageAndTheSectionBar) {
    // The control is the page width less 30 points, but at most 345: 374 gives 344, 375 gives 345,
    // and 414 would give 384 but stays at 345.
    const std::vector<std::pair<CGFloat, CGFloat>> widths = {{320, 290}, {374, 344}, {375, 345}, {414, 345}};
    for (const auto& [page, control] : widths)
        EXPECT_EQ(TrailersViewController_iPhone::segmentedControlWidthForPageWidth(page), control) << page;

    cacheMovie({"column", true, 1, false, SplashImage::PhoneBackground});
    auto page = openPage("column", TrailersViewSectionDetails);
    ASSERT_TRUE(runMainLoopUntil([&] { return page->movieData() != nullptr; }));
    const auto& column = page->controlBarView();
    EXPECT_EQ(column->tableView()->contentInset(), (UIEdgeInsets{64, 0, 49, 0}));
    // A phone background: 30 points of it lie above its row, under the navigation bar.
    auto splash = std::dynamic_pointer_cast<AsynchronousImageView>(column->topView());
    ASSERT_NE(splash, nullptr);
    // The frame ends at -30 + 212 = 182, the same height that the poster further down fills from
    // 0. The row is thus equally tall for both kinds, and only the phone background reaches above
    // it.
    EXPECT_EQ(splash->frame(), CGRectMake(0, -30, 320, 212));
    EXPECT_EQ(splash->contentMode(), UIViewContentModeScaleAspectFill);
    ASSERT_NE(column->barView(), nullptr);
    EXPECT_EQ(column->barView()->frame().size.height, 54);
    // The 290 point control is centred, which leaves (320 - 290) / 2 = 15 points on either side.
    EXPECT_EQ(page->segmentedControl()->frame(), CGRectMake(15, 14.5, 290, 29.5));
    EXPECT_EQ(page->segmentedControl()->superview(), column->barView().get());
    // The section control looks the same on a tablet page.
    EXPECT_EQ(page->segmentedControl()->tintColor(), UIColor_PJTheme::segmentedControlTintColor());
    // The tablet page shows the same cached movie on top of the phone page. It is popped again
    // before the switching below, so that the phone page is back on screen.
    auto tabletPage = TrailersViewController_iPad::create("column", TrailersViewSectionDetails);
    navigation->pushViewController_animated(tabletPage, false);
    ASSERT_TRUE(runMainLoopUntil([&] { return tabletPage->segmentedControl() != nullptr; }));
    EXPECT_EQ(tabletPage->segmentedControl()->tintColor(), page->segmentedControl()->tintColor());
    navigation->popViewControllerAnimated(false);

    // Switching sections swaps the view under the bar; each section view is made once.
    page->segmentedControl()->setSelectedSegmentIndex(2);
    // In UIKit, setting the index from code sends no change event, so the handler is called by
    // hand. This movie is in theaters and has a store item, so index 2 is Related.
    page->onSegmentChange();
    EXPECT_EQ(column->bottomView(), page->relatedView());
    // The pointer is kept across the switch, so the comparison below fails if going back to
    // Details makes a new view.
    const auto details = page->detailsView();
    page->segmentedControl()->setSelectedSegmentIndex(0);
    page->onSegmentChange();
    EXPECT_EQ(column->bottomView(), details);

    // A poster as splash image fits inside, with nothing above its row.
    cacheMovie({"poster", false, 0, false, SplashImage::PosterImage});
    auto posterPage = openPage("poster", TrailersViewSectionDetails);
    ASSERT_TRUE(runMainLoopUntil([&] { return posterPage->movieData() != nullptr; }));
    EXPECT_EQ(posterPage->controlBarView()->topView()->frame(), CGRectMake(0, 0, 320, 182));
    EXPECT_EQ(posterPage->controlBarView()->topView()->contentMode(), UIViewContentModeScaleAspectFit);
    // This movie has neither showtimes nor store items, which leaves one section and so no bar.
    EXPECT_EQ(posterPage->controlBarView()->barView(), nullptr);
}

// The page gets its movie's trailer ready as it shows, so that a tap on it plays at once: whether the
// movie is there before the page is on screen or comes while it slides in; it lets go of it when it
// leaves the screen; a page pushed without being shown does nothing of the kind.
TEST_F(MoviePage, APageOnScreenGetsItsMoviesTrailerReady) {
    RecordingPlayerScope scope;
    auto movie = cacheMovie({"ready"});
    auto trailer = makeTrailer("Teaser");
    trailer->setVideos(Videos::initWithHD_sd_low(NSURL::URLWithString("http://127.0.0.1:1/teaser.m4v"), nullptr, nullptr));
    movie->setTrailers({trailer});
    // The unanimated push puts the page on screen at once; the animated one leaves it sliding in
    // until finishTransition, so the movie can arrive in between.
    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "sliding in" : "pushed at once");
        scope.player->prerolled.clear();
        auto page = openPage("ready", TrailersViewSectionDetails, animated);
        ASSERT_TRUE(runMainLoopUntil([&] { return page->movieData() != nullptr; }));
        finishTransition();
        // The page may prepare the trailer more than once, so only the last entry is looked at.
        // The cancel further down, by contrast, must come exactly once.
        ASSERT_FALSE(scope.player->prerolled.empty());
        const auto& ready = scope.player->prerolled.back();
        ASSERT_NE(ready->trailer(), nullptr);
        EXPECT_EQ(ready->trailer()->title(), "Teaser");
        EXPECT_TRUE(scope.player->played.empty());
        EXPECT_TRUE(scope.player->cancelled.empty());
        navigation->popViewControllerAnimated(false);
        finishTransition();
        ASSERT_EQ(scope.player->cancelled.size(), 1u);
        ASSERT_NE(scope.player->cancelled.back()->trailer(), nullptr);
        EXPECT_EQ(scope.player->cancelled.back()->trailer()->title(), "Teaser");
        // Emptied here because the next round expects no cancel before its page leaves.
        scope.player->cancelled.clear();
    }
    scope.player->prerolled.clear();
    // This page is created but never pushed. It still receives its movie, which shows that having
    // the data is not enough to prepare a trailer.
    auto hidden = TrailersViewController_iPhone::create("ready", TrailersViewSectionDetails);
    ASSERT_TRUE(runMainLoopUntil([&] { return hidden->movieData() != nullptr; }));
    EXPECT_TRUE(scope.player->prerolled.empty());
}

TEST_F(MoviePage, APageActsOnlyOnAnswersForItsOwnMovie) {
    // Not in the cache, unknown to the host: the fetch fails.
    auto page = openPage("nosuchmovie", TrailersViewSectionDetails, true);
    // The clock has not been stepped since the animated push, so the page is still in its
    // transition.
    ASSERT_TRUE(page->viewIsAppearing());
    // Another page's movie and another page's failure change nothing.
    auto other = std::make_shared<Movie>();
    other->setUid("someotherone");
    auto center = NSNotificationCenter::defaultCenter();
    // The uid in the user info says whose answer it is. The first notification carries a movie,
    // the second a null object, which stands for a failed fetch.
    center->postNotificationName_object_userInfo(MovieManager::kMovieName, other,
                                                 Value::dictionary({{MovieManager::kMovieUidKey, "someotherone"}}));
    center->postNotificationName_object_userInfo(MovieManager::kMovieName, nullptr,
                                                 Value::dictionary({{MovieManager::kMovieUidKey, "someotherone"}}));
    EXPECT_EQ(page->movieData(), nullptr);
    EXPECT_FALSE(page->needsPop());

    // Its own failure while it is still being pushed: it goes as soon as it has appeared.
    ASSERT_TRUE(runMainLoopUntil([&] { return page->needsPop(); }, 10));
    // The failure has arrived but the page is still on top: during a transition it only notes in
    // needsPop that it has to go.
    EXPECT_EQ(navigation->topViewController(), page);
    // Two steps are needed: the first ends the push, which lets the waiting pop begin, and the
    // second ends that pop. Only the root controller is left.
    finishTransition();
    finishTransition();
    EXPECT_EQ(navigation->viewControllers().size(), 1u);

    // Already on screen: it goes at once.
    auto shown = openPage("nosuchmovie", TrailersViewSectionDetails);
    EXPECT_FALSE(shown->viewIsAppearing());
    ASSERT_TRUE(runMainLoopUntil([&] { return navigation->topViewController() != shown; }, 10));
    // With no transition running the page leaves directly and needsPop is never set.
    EXPECT_FALSE(shown->needsPop());
}

TEST_F(MoviePage, AHostMovieFillsItsPageAndTheTheaterToDiscloseComesFromAWorker) {
    // The loop runs to the end, so the last match is used. Playing today and having store items
    // gives the page its three sections.
    const CatalogueMovie* playing = nullptr;
    for (const CatalogueMovie& m : host().catalogue().movies())
        if (m.inTheatersOn(0) && !m.storeItems.empty()) playing = &m;
    ASSERT_NE(playing, nullptr);
    const CatalogueTheater& theater = host().catalogue().theaters().front();
    // Created directly because openPage has no parameter for a theater.
    auto page = TrailersViewController_iPhone::create(playing->uid, TrailersViewSectionShowtimes, theater.id);
    navigation->pushViewController_animated(page, false);
    ASSERT_TRUE(runMainLoopUntil([&] { return page->movieData() != nullptr; }, 10));
    EXPECT_EQ(page->navigationItem()->title(), playing->title);
    EXPECT_EQ(page->segments().size(), 3u);
    EXPECT_EQ(page->controlBarView()->bottomView(), page->showtimesView());
    // The theater comes separately from the movie and may arrive later, so it gets a wait of its
    // own.
    ASSERT_TRUE(runMainLoopUntil([&] { return page->disclosedTheater() != nullptr; }, 10));
    EXPECT_EQ(page->disclosedTheater()->uid(), theater.id);
    // The showtimes list opens that theater's timeline.
    auto list = std::dynamic_pointer_cast<ShowtimesView_iPhone>(page->showtimesView());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->theaterDisclosureMap().at(theater.id));
}

TEST_F(MoviePage, TheScreenReaderFindsTheInformationRowsAndTheTrailersAsButtons) {
    PJAccessibilityInstallSafeCategories();
    // Takes the first movie with a director and at least two trailers, so that both the strip and
    // the Director row have something to show.
    const CatalogueMovie* movie = nullptr;
    for (const CatalogueMovie& m : host().catalogue().movies())
        if (!movie && m.trailers.size() > 1 && !m.directors.empty()) movie = &m;
    ASSERT_NE(movie, nullptr);
    auto page = openPage(movie->uid, TrailersViewSectionDetails);
    ASSERT_TRUE(runMainLoopUntil([&] { return page->movieData() != nullptr; }, 10));
    std::vector<std::string> buttons, texts;
    std::string splashHint;
    // Looks for part of a label, since a spoken label may hold more than the name searched for.
    auto has = [](const std::vector<std::string>& labels, const std::string& part) {
        return std::any_of(labels.begin(), labels.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    // Layout comes before reading, because the reader works on the elements as they stand in the
    // window.
    fixture->window->layoutIfNeeded();
    for (const auto& element : UIAccessibilityReadScreen(fixture->window.get())) {
        ((element.traits & UIAccessibilityTraitButton) ? buttons : texts).push_back(element.label);
        // The match is on the start of the label only, so the rest of it may vary with the movie.
        if (element.label.rfind("Featured movie", 0) == 0) splashHint = element.hint;
    }
    // The back button speaks the title below it, not the chevron it draws.
    EXPECT_TRUE(has(buttons, "Back"));
    for (const std::string& label : buttons) EXPECT_EQ(label.find("\u2039"), std::string::npos) << label;
    // The first trailer in the strip is a button.
    EXPECT_TRUE(has(buttons, movie->trailers.front().name)) << movie->trailers.front().name;
    // The Information section: its heading and rows.
    for (const char* part : {"Information", "Director", "Genre"}) EXPECT_TRUE(has(texts, part)) << part;
    EXPECT_TRUE(has(texts, movie->directors.front()));
    // The picture at the top plays the latest trailer, as a tap on it does.
    EXPECT_EQ(splashHint, "Double tap to play the latest trailer");
}

}  // namespace

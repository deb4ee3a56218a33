/*
 * Drives the phone and tablet featured screens against a local content host and checks what they
 * show, what they request and what they ignore. A test shows a screen, turns the main loop until
 * the movie list or the slideshow has arrived, then picks genres, rotates, searches or opens
 * pages. Picking a genre empties the list at once, which lets the same wait serve for the next
 * answer. The host's request log is the evidence for what was fetched. Device settings, the cache,
 * the application delegate and the URL opener are shared by the process, so a test that changes
 * them has to mind what it leaves behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AppDelegate_iPhone.h"
#include "BrowsingScreenTestSupport.h"
#include "FeaturedViewController_iPad.h"
#include "FeaturedViewController_iPhone.h"
#include "FilterViewController.h"
#include "GenreSelectionViewController.h"
#include "Foundation/NSNotificationCenter.h"
#include "ObjC/AssociatedObjects.h"
#include "QuartzCore/CAMediaClock.h"
#include "BasicDetails.h"
#include "Foundation/ValueObject.h"
#include "MovieSummary.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UIWindow.h"
#include "Views/QVBackdropContentViewController.h"

namespace {

// Upper limit in seconds for a wait on the host. A wait ends as soon as its condition holds, so a
// generous limit costs time only when something fails.
constexpr double kFeaturedWait = 30;

// Adds two helpers to the browsing fixture. The inherited `navigation_` and `fixture_` keep the
// shown screen alive, so a test that needs a screen gone before its end resets them itself.
class FeaturedScreen : public BrowsingScreenTest {
protected:
    // Requests so far whose log line holds `part`.
    size_t requestsFor(const std::string& part) {
        // One copy of the log is taken so that both iterators belong to the same container. The
        // count is cumulative: a test that wants just its own requests compares with an earlier
        // count.
        const auto lines = logLines();
        return static_cast<size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
    // Answers at once if the list already holds movies. It therefore proves that a new list came
    // only when the old one has been emptied first, as setSelectedGenre() does.
    static bool listArrives(FeaturedViewController& screen) {
        return runMainLoopUntil([&] { return !screen.featuredCollectionView()->movieSummaries().empty(); }, kFeaturedWait);
    }
};

// Asks the screens for their height and placeholder without showing them, so nothing needs to
// arrive from the host.
TEST_F(FeaturedScreen, AreaHeightAndPlaceholderFollowDeviceAndOrientation) {
    struct Case {
        UIUserInterfaceIdiom idiom;
        UIInterfaceOrientation orientation;
        CGFloat height;
        const char* placeholder;
    };
    const Case cases[] = {
        {UIUserInterfaceIdiomPhone, UIInterfaceOrientationPortrait, 135, "/iosdata/images/showcase/firstshowcase-iphone.jpg"},
        {UIUserInterfaceIdiomPad, UIInterfaceOrientationPortrait, 228, "/iosdata/images/showcase/firstshowcase.jpg"},
        {UIUserInterfaceIdiomPad, UIInterfaceOrientationLandscapeLeft, 214, "/iosdata/images/showcase/firstshowcase-large.jpg"},
        {UIUserInterfaceIdiomPad, UIInterfaceOrientationLandscapeRight, 214, "/iosdata/images/showcase/firstshowcase-large.jpg"},
    };
    UIDeviceSettings::setScreenSize(CGSizeMake(768, 1024));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.idiom << " " << c.orientation);
        UIDeviceSettings::setIdiom(c.idiom);
        // Idiom and orientation are set before the screen is made, so it can't pick up the values
        // of the previous case.
        UIApplication::sharedApplication()->setStatusBarOrientation(c.orientation);
        std::shared_ptr<FeaturedViewController> screen;
        if (c.idiom == UIUserInterfaceIdiomPad) screen = std::make_shared<FeaturedViewController_iPad>();
        else screen = std::make_shared<FeaturedViewController_iPhone>();
        EXPECT_EQ(screen->heightForFeaturedArea(), c.height);
        // Stops here when there is no URL, because the next line reads through the pointer.
        ASSERT_TRUE(screen->featuredAreaPlaceholderUrl());
        EXPECT_EQ(screen->featuredAreaPlaceholderUrl()->absoluteString(), host().baseURL() + c.placeholder);
    }
}

TEST_F(FeaturedScreen, PhoneShowsTheSlideshowOverJustAddedAndEachGenreItsOwnList) {
    auto screen = std::make_shared<FeaturedViewController_iPhone>();
    show(UIUserInterfaceIdiomPhone, screen);
    auto collection = screen->featuredCollectionView();
    auto slideshow = collection->featuredSlideshow();
    // The list and the slideshow come as separate answers, so each has its own wait; either may be
    // the later one.
    ASSERT_TRUE(listArrives(*screen));
    ASSERT_TRUE(runMainLoopUntil([&] { return !slideshow->featuredItems().empty(); }, kFeaturedWait));
    EXPECT_EQ(screen->title(), "Trailers");
    EXPECT_TRUE(collection->isFeaturedAreaShown());
    expectFrameNear(slideshow->frame(), CGRectMake(0, 0, 320, 135), "slideshow");
    EXPECT_EQ(slideshow->featuredItemViews().size(), FeaturedSlideshow::kItemViewCount);
    // The bar: Genres on the left, Search (identified as such) on the right.
    const auto& item = screen->navigationItem();
    ASSERT_TRUE(item->leftBarButtonItem() && item->rightBarButtonItem());
    EXPECT_EQ(item->leftBarButtonItem()->title(), "Genres");
    EXPECT_EQ(item->rightBarButtonItem()->systemItem(), UIBarButtonSystemItemSearch);
    // The button carries its name as an associated object, found by the key the phone screen hands
    // out. The lookup needs that very key.
    EXPECT_EQ(objc_getAssociatedObject(item->rightBarButtonItem().get(), FeaturedViewController_iPhone::identificationKey()),
              Value(std::string("Search")));

    struct Case {
        const char* genre;
        const char* title;
        const char* feed;
    };
    // Comedy has to stay last: the loop over the movies further down checks the list that the
    // final case leaves on screen.
    const Case cases[] = {{"Exclusive", "Exclusive", "exclusive-lite"}, {"Comedy", "Comedy", "genres-lite"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.genre);
        screen->setSelectedGenre(c.genre);
        EXPECT_TRUE(collection->movieSummaries().empty()) << "the list empties at once";
        EXPECT_FALSE(collection->isFeaturedAreaShown());
        // With the featured area hidden the slideshow must not go on advancing, so its timer is
        // gone as soon as the genre changes.
        EXPECT_FALSE(slideshow->slideshowTimer());
        EXPECT_EQ(screen->title(), c.title);
        ASSERT_TRUE(listArrives(*screen));
        // The list can be on screen before the request is in the log, so the count is waited for
        // and not read once.
        EXPECT_TRUE(runMainLoopUntil([&] { return requestsFor(c.feed) > 0; }, kFeaturedWait));
    }
    for (const auto& movie : collection->movieSummaries()) {
        // A movie without genres counts as having an empty list, so it fails the check below
        // instead of stopping the test with an exception.
        const auto genres = movie->details()->genres().value_or(std::vector<std::string>{});
        EXPECT_NE(std::find(genres.begin(), genres.end(), "Comedy"), genres.end()) << movie->title();
    }
}

// Plays late answers by calling retrieved() directly. The test turns no main loop after picking
// the genres, so the host's real answers have no chance to fill the list between the steps.
TEST_F(FeaturedScreen, AnAnswerForAnEarlierGenreIsDropped) {
    auto screen = std::make_shared<FeaturedViewController_iPhone>();
    show(UIUserInterfaceIdiomPhone, screen);
    ASSERT_TRUE(listArrives(*screen));
    // Copied before the genre changes, since that empties the screen's own list. These movies then
    // serve as the content of each answer.
    const auto justAdded = screen->featuredCollectionView()->movieSummaries();
    Value::Array late;
    for (const auto& movie : justAdded) late.push_back(Value(movie));
    const auto payload = ValueObject::objectForValue(Value(late));

    screen->setSelectedGenre("Comedy");
    screen->setSelectedGenre("Drama");
    // The expected name is the list's name followed by the genre, and the second pick replaces the
    // first: after Comedy and then Drama, only "Genre ThumbsDrama" will do.
    EXPECT_EQ(screen->expectedListName(), "Genre ThumbsDrama");
    screen->retrieved(NSNotification("Genre ThumbsComedy", payload));
    screen->retrieved(NSNotification("Just Added Thumbs", payload));
    EXPECT_TRUE(screen->featuredCollectionView()->movieSummaries().empty());
    // The content is the same as in the two dropped answers, so the name alone decides. The full
    // count also shows that the screen takes the answer as it is and doesn't filter it by genre
    // again.
    screen->retrieved(NSNotification("Genre ThumbsDrama", payload));
    EXPECT_EQ(screen->featuredCollectionView()->movieSummaries().size(), justAdded.size());
}

TEST_F(FeaturedScreen, AFirstVisitAsksForTheJustAddedListAndTheSlideshowOnly) {
    // The feeds a first visit fetches are the ones the featured screen's benchmark measures: the
    // exclusive list and the genres wait until the user picks them.
    for (const UIUserInterfaceIdiom idiom : {UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad}) {
        SCOPED_TRACE(idiom);
        // A first visit: nothing held from the last one.
        CacheManager::instance()->clearCache();
        // Both clearing calls come before the screen is made: anything still held could answer in
        // place of the host, and the expected request would then be absent from the log.
        CacheManager::instance()->clearMemoryCaches();
        // Marks the end of the log so far. Just the lines after it belong to this visit, which
        // matters on the second pass, when the phone's requests are already there.
        const size_t before = logLines().size();
        std::shared_ptr<FeaturedViewController> screen;
        if (idiom == UIUserInterfaceIdiomPad) screen = std::make_shared<FeaturedViewController_iPad>();
        else screen = std::make_shared<FeaturedViewController_iPhone>();
        show(idiom, screen);
        auto slideshow = screen->featuredCollectionView()->featuredSlideshow();
        ASSERT_TRUE(listArrives(*screen));
        ASSERT_TRUE(runMainLoopUntil([&] { return !slideshow->featuredItems().empty(); }, kFeaturedWait));
        // Lets open retrievals finish before the log is compared, so that a feed which shouldn't
        // have been requested has its chance to show up.
        ASSERT_TRUE(finishUnfinishedRetrievals());
        // Asked for inside the loop, after the idiom is set, so the expected names are those for
        // the device of this pass.
        const auto adaptor = WebServicesAdaptor::instance();
        // One transaction: the just-added list, then the slideshow.
        const std::vector<std::string> expected = {adaptor->rootUrlLive() + "just_added-lite.json",
                                                   adaptor->rootUrlFeatured() + WebServicesAdaptor::featuredFileName()};
        // The host logs a request just after answering it.
        std::vector<std::string> feeds;
        ASSERT_TRUE(runMainLoopUntil(
            [&] {
                // The condition runs many times and reads the log afresh each time. Without the
                // clearing, the same requests would be added again and again.
                feeds.clear();
                const auto lines = logLines();
                for (size_t i = before; i < lines.size(); ++i) {
                    // "address GET /path?token 200 bytes Nms"
                    const size_t from = lines[i].find(' ', lines[i].find(' ') + 1) + 1;
                    // The path starts after the second space and ends at the first question mark
                    // or space. In "host GET /a.json?t 200" the spaces are at 4 and 8, so `from`
                    // is 9; the question mark is at 16, and the seven characters between give
                    // "/a.json".
                    const std::string path = lines[i].substr(from, lines[i].find_first_of("? ", from) - from);
                    // Requests for images and other files are left out; their number and order
                    // aren't under test.
                    if (path.ends_with(".json")) feeds.push_back(path);
                }
                // "At least" and not "exactly": a surplus feed then ends the wait and fails in the
                // comparison below, which prints both lists, instead of running into the time
                // limit.
                return feeds.size() >= expected.size();
            },
            kFeaturedWait));
        EXPECT_EQ(feeds, expected);
        // The members outlive a pass of the loop, so the phone's controllers and window are
        // dropped by hand before the tablet's turn.
        navigation_.reset();
        fixture_.reset();
    }
}

TEST_F(FeaturedScreen, TabletReloadsTheSlideshowOnlyWhenTheOrientationChanges) {
    auto screen = std::make_shared<FeaturedViewController_iPad>();
    show(UIUserInterfaceIdiomPad, screen);
    auto collection = screen->featuredCollectionView();
    auto slideshow = collection->featuredSlideshow();
    ASSERT_TRUE(runMainLoopUntil([&] { return !slideshow->featuredItems().empty(); }, kFeaturedWait));
    EXPECT_EQ(screen->featuredOrientation(), UIInterfaceOrientationPortrait);
    // The tablet's data is a pair of lists: element 0 is for landscape and element 1 for portrait,
    // as the comparisons before and after the rotation show.
    const auto lists = screen->featuredData().asArray();
    ASSERT_TRUE(lists && lists->size() == 2);
    ASSERT_EQ(slideshow->featuredItems().front(), (*lists)[1].asArray()->front().asObject<FeaturedThumbnail>());
    expectFrameNear(slideshow->frame(), CGRectMake(0, 0, 768, 228), "portrait slideshow");
    // The bar: Genres on the left, the search bar on the right.
    EXPECT_EQ(screen->navigationItem()->leftBarButtonItem(), screen->genreButton());
    ASSERT_TRUE(screen->navigationItem()->rightBarButtonItem());
    EXPECT_EQ(screen->navigationItem()->rightBarButtonItem()->customView(), std::static_pointer_cast<UIView>(screen->searchBar()));

    // This view is the marker for a reload, which makes new views. Holding the pointer keeps the
    // old view alive, so a new one can't get the same address and pass for it.
    const auto firstView = slideshow->featuredItemViews().front();
    // Going to Exclusive and back hides the featured area and shows it again, which is the moment
    // when a needless reload could happen.
    screen->setSelectedGenre("Exclusive");
    ASSERT_TRUE(listArrives(*screen));
    screen->setSelectedGenre("All");
    ASSERT_TRUE(listArrives(*screen));
    // The condition is never true, so the loop runs for the whole 0.2 seconds. That gives an
    // unwanted reload time to happen before the check that none did.
    runMainLoopUntil([] { return false; }, 0.2);  // the slideshow's answer and the deferred reload
    EXPECT_EQ(slideshow->featuredItemViews().front(), firstView) << "same orientation: the slideshow goes on";
    EXPECT_TRUE(collection->isFeaturedAreaShown());

    fixture_->window->rotateToInterfaceOrientation_duration(UIInterfaceOrientationLandscapeLeft, 0.3);
    EXPECT_EQ(screen->featuredOrientation(), UIInterfaceOrientationLandscapeLeft);
    // Read right after the rotation call, with no wait: the reload has to be done by the time that
    // call returns.
    EXPECT_NE(slideshow->featuredItemViews().front(), firstView);
    // Compares with the slide from the data held before the rotation. Being the very same object,
    // it shows that the other list was taken from that data and not from a new answer.
    EXPECT_EQ(slideshow->featuredItems().front(), (*lists)[0].asArray()->front().asObject<FeaturedThumbnail>());
    EXPECT_EQ(slideshow->frame().size.height, 214);
}

// The tablet's genre popover offers the same filters grouped: a pick there filters the screen and
// closes the popover, as a pick in the plain list does.
TEST_F(FeaturedScreen, TabletPopoverOffersTheGroupedFilters) {
    auto screen = std::make_shared<FeaturedViewController_iPad>();
    show(UIUserInterfaceIdiomPad, screen);
    screen->showGenrePopover();
    ASSERT_TRUE(screen->genrePopover());
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(screen->genrePopover()->contentViewController());
    ASSERT_TRUE(navigation);
    auto picker = navigation->topViewController();
    ASSERT_TRUE(std::dynamic_pointer_cast<GenreSelectionViewController>(picker));
    ASSERT_TRUE(picker->navigationItem()->leftBarButtonItem());
    EXPECT_EQ(picker->navigationItem()->leftBarButtonItem()->title(), "Groups");
    picker->navigationItem()->leftBarButtonItem()->sendAction();
    // Moves the animation clock on by a second so that a transition started by the button is over
    // before the top controller is read.
    CAMediaClock::step(1);
    auto grouped = std::dynamic_pointer_cast<FilterViewController>(navigation->topViewController());
    ASSERT_TRUE(grouped);
    ASSERT_EQ(grouped->filterGroups().size(), 2u);
    EXPECT_EQ(grouped->filterGroups()[0], (std::vector<std::string>{"All", "Exclusive"}));
    // Row 0 of section 0 is "All", the filter a new screen starts with.
    EXPECT_EQ(grouped->previousIndexPath(), NSIndexPath::indexPathForRow_inSection(0, 0)) << "the genre in use";

    // Horror's row is looked up, so genres may be reordered without breaking the test. The
    // separate begin and end calls are valid only as long as filterGroups() refers to one stored
    // list and doesn't return a copy.
    const auto horror = std::find(grouped->filterGroups()[1].begin(), grouped->filterGroups()[1].end(), "Horror");
    ASSERT_NE(horror, grouped->filterGroups()[1].end());
    // The distance from the start of the group is the row; the group's own index, 1, is the
    // section.
    const auto path = NSIndexPath::indexPathForRow_inSection(horror - grouped->filterGroups()[1].begin(), 1);
    grouped->tableView_didSelectRowAtIndexPath(grouped->tableView().get(), path);
    EXPECT_EQ(screen->selectedGenre(), "Horror");
    EXPECT_FALSE(screen->genrePopover());
    // The pick has emptied the list, so this wait shows that the Horror list itself came.
    ASSERT_TRUE(listArrives(*screen));
}

// A phone screen leaves while its slideshow is still on its way from a slow host; the next test's
// tablet screen asks for the slideshow too. The phone's answer (a single list) must neither reach the
// tablet screen, which would take it as its own and stop listening, nor be cached for it.
TEST_F(FeaturedScreen, AnAnswerStillOnItsWayWhenATestEndsNeverReachesTheNext) {
    ContentHostOptions slow = smallOptions();
    // The delay of 300 ms makes sure the phone's requests are still unanswered when its screen is
    // taken down right after being shown.
    slow.latencyMs = 300;
    startHost(slow);
    // The content root and the adaptor keep separate addresses; both have to follow the host that
    // has just been started.
    AppSettings::setContentHostRoot(host().baseURL());
    WebServicesAdaptor::instance()->setRootUrl(host().baseURL());
    // The test keeps no pointer to this screen, so taking down the fixture isn't held up by a
    // local variable.
    show(UIUserInterfaceIdiomPhone, std::make_shared<FeaturedViewController_iPhone>());

    // Calling the two by hand puts the boundary between two tests inside one. The closing
    // TearDown() that gtest makes then pairs with this SetUp().
    TearDown();
    SetUp();
    auto screen = std::make_shared<FeaturedViewController_iPad>();
    show(UIUserInterfaceIdiomPad, screen);
    auto slideshow = screen->featuredCollectionView()->featuredSlideshow();
    ASSERT_TRUE(runMainLoopUntil([&] { return !slideshow->featuredItems().empty(); }, kFeaturedWait));
    const auto lists = screen->featuredData().asArray();
    ASSERT_TRUE(lists && lists->size() == 2) << "the tablet's slideshow: a landscape and a portrait list";
    const Value cached = CacheManager::instance()->getFeaturedSlideshow();
    EXPECT_TRUE(cached.asArray() && cached.asArray()->size() == 2) << "the cache holds the tablet's slideshow";
}

TEST_F(FeaturedScreen, AReconnectWithAnEmptyListAsksAgain) {
    // The delegate is installed before the screen is shown, so the screen can find it when it
    // starts to listen for the connection.
    auto delegate = std::make_shared<AppDelegate_iPhone>();
    UIApplication::sharedApplication()->setDelegate(delegate);
    auto screen = std::make_shared<FeaturedViewController_iPhone>();
    show(UIUserInterfaceIdiomPhone, screen);
    // Offline then online before the first answer: the list is still empty, so it asks again.
    delegate->setIsOnline(false);
    delegate->setIsOnline(true);
    ASSERT_TRUE(listArrives(*screen));
    // Two requests are expected: the one made on showing the screen and the one made on
    // reconnecting. The first may still be answered, which is why the list alone wouldn't prove
    // the second.
    ASSERT_TRUE(runMainLoopUntil([&] { return requestsFor("just_added") >= 2; }, kFeaturedWait));
    // With a list on screen a reconnect changes nothing.
    delegate->setIsOnline(false);
    delegate->setIsOnline(true);
    // A full 0.3 seconds pass, so that a third request would be in the log before the exact count
    // is taken.
    runMainLoopUntil([] { return false; }, 0.3);
    EXPECT_EQ(requestsFor("just_added"), 2u);
    // A screen that has gone hears nothing more.
    navigation_.reset();
    // The navigation controller, the window and the local pointer each keep the screen alive, and
    // all three have to let go. If the weak pointer hasn't expired after that, something else,
    // such as a listener, still owns the screen.
    fixture_->window->setRootViewController(nullptr);
    std::weak_ptr<FeaturedViewController> gone = screen;
    screen.reset();
    EXPECT_TRUE(gone.expired());
    // Another change of connection with the screen gone: a listener left behind would now run on a
    // destroyed object.
    delegate->setIsOnline(false);
    delegate->setIsOnline(true);
    // The application object is shared by the process and must not keep this test's delegate.
    UIApplication::sharedApplication()->setDelegate(nullptr);
}

TEST_F(FeaturedScreen, AWebPageOpensItsMovieOrIsOfferedToTheBrowser) {
    auto screen = std::make_shared<FeaturedViewController_iPhone>();
    show(UIUserInterfaceIdiomPhone, screen);
    ASSERT_TRUE(listArrives(*screen));
    const auto application = UIApplication::sharedApplication();
    std::vector<std::string> browser;
    // Catches the addresses meant for the browser; answering true reports them as opened. The
    // function refers to the local `browser`, so it has to be taken out again before the test
    // returns, as the last line does.
    application->setURLOpenerForTesting([&](const std::string& url) {
        browser.push_back(url);
        return true;
    });

    // Only web pages are looked up.
    const size_t lookups = requestsFor("movie_id.php");
    screen->openTrailerWithWebUrl("javascript:alert(1)");
    screen->openTrailerWithWebUrl("file:///etc/passwd");
    runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(requestsFor("movie_id.php"), lookups);

    struct Case {
        std::string page;
        std::string encoded;  // as the look-up sends it
        std::string opened;
    };
    const std::string root = host().baseURL();
    // The page is sent inside a query, so its own special characters must be encoded. In the
    // second case the percent sign of "%25" becomes "%25" again, giving "%2525", and "?x=1"
    // becomes "%3Fx%3D1". The address for the browser isn't encoded again: it gains "forceweb=1",
    // joined with "&" because a query is already there, and with "?" in the first case, where
    // there is none.
    const Case cases[] = {
        {root + "/nowhere/a&b", "a%26b", root + "/nowhere/a&b?forceweb=1"},
        {root + "/nowhere/50%25off?x=1", "50%2525off%3Fx%3D1", root + "/nowhere/50%25off?x=1&forceweb=1"},
        {root + "/nowhere/c#d", "c%23d", root + "/nowhere/c#d?forceweb=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        screen->openTrailerWithWebUrl(c.page);
        // The alert goes up from the screen's container, the navigation controller.
        ASSERT_TRUE(runMainLoopUntil([&] { return navigation_->presentedViewController() != nullptr; }, kFeaturedWait));
        // The host logs a request just after answering it.
        EXPECT_TRUE(runMainLoopUntil([&] {
            const auto lines = logLines();
            return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
                // Both parts have to stand in the same log line; a look-up left from an earlier
                // case doesn't contain this case's page.
                return l.find("movie_id.php") != std::string::npos && l.find(c.encoded) != std::string::npos;
            });
        }, kFeaturedWait));
        auto alert = std::dynamic_pointer_cast<UIAlertController>(navigation_->presentedViewController());
        ASSERT_TRUE(alert);
        ASSERT_EQ(alert->actions().size(), 2u);
        // Runs the first action's handler directly, as a tap on its button would; this is the one
        // that hands the page to the browser.
        alert->actions()[0]->handler()(*alert->actions()[0]);
        ASSERT_FALSE(browser.empty());
        EXPECT_EQ(browser.back(), c.opened);
        CAMediaClock::step(1);  // the alert's presentation ends
        // The alert has to be gone before the next case, whose wait would otherwise be satisfied
        // at once by the old one.
        navigation_->dismissViewControllerAnimated_completion(false);
        ASSERT_FALSE(navigation_->presentedViewController());
    }

    // A page of the host opens its movie.
    const auto& movie = host().catalogue().movies().front();
    screen->openTrailerWithWebUrl(root + host().catalogue().pagePath(movie));
    // Two controllers on the stack mean that the movie's screen was pushed over the featured one,
    // with no alert in between.
    ASSERT_TRUE(runMainLoopUntil([&] { return navigation_->viewControllers().size() == 2; }, kFeaturedWait));
    application->setURLOpenerForTesting(nullptr);
}

TEST_F(FeaturedScreen, SearchOverlayComesAndGoesOverTheGrid) {
    auto screen = std::make_shared<FeaturedViewController_iPhone>();
    show(UIUserInterfaceIdiomPhone, screen);
    ASSERT_TRUE(listArrives(*screen));
    auto slideshow = screen->featuredCollectionView()->featuredSlideshow();
    screen->displaySearch();
    EXPECT_TRUE(screen->isSearching());
    EXPECT_EQ(screen->searchBackdropViewController()->parentViewController().get(), screen.get());
    EXPECT_EQ(screen->searchBackdropViewController()->backdropViewPrivateStyle(), 2030);
    EXPECT_EQ(screen->navigationItem()->titleView(), std::static_pointer_cast<UIView>(screen->searchBar()));
    EXPECT_EQ(screen->navigationItem()->rightBarButtonItem()->systemItem(), UIBarButtonSystemItemCancel);
    // The slideshow stands still while the results cover it.
    EXPECT_FALSE(slideshow->slideshowTimer());
    // A screen reader reads the results, not the grid they cover; the grid is read again once they go.
    EXPECT_TRUE(screen->featuredCollectionView()->accessibilityElementsHidden());

    // Leaves a text in the field, so the checks after closing can tell that it was cleared and not
    // just empty from the start.
    screen->searchBar()->setText("abc");
    screen->dismissSearch();
    // The overlay fades out; its controller is checked for removal after the clock has passed the
    // end of that animation.
    CAMediaClock::step(0.3);
    EXPECT_FALSE(screen->featuredCollectionView()->accessibilityElementsHidden());
    EXPECT_FALSE(screen->isSearching());
    EXPECT_EQ(screen->searchBackdropViewController()->parentViewController(), nullptr);
    EXPECT_EQ(screen->searchBar()->text(), "");
    // No search term at all, which is different from an empty one.
    EXPECT_FALSE(screen->searchViewController()->searchTerm());
    EXPECT_EQ(screen->navigationItem()->leftBarButtonItem()->title(), "Genres");
}

TEST_F(FeaturedScreen, TabletClearingTheFieldWithTheKeyboardDownClosesTheOverlayWithoutRaisingIt) {
    auto screen = std::make_shared<FeaturedViewController_iPad>();
    show(UIUserInterfaceIdiomPad, screen);
    const auto bar = screen->searchBar();
    // Focusing the field is what opens the overlay on a tablet; there is no separate call to
    // display it as on the phone.
    ASSERT_TRUE(bar->becomeFirstResponder());
    EXPECT_TRUE(screen->isSearching());
    EXPECT_TRUE(bar->isFirstResponder()) << "opening the overlay keeps the keyboard up";
    EXPECT_EQ(screen->navigationItem()->leftBarButtonItem(), screen->cancelSearchButton());
    bar->setText("abc");
    // The delegate method is called directly, with the new text, to stand for typing.
    screen->searchBar_textDidChange(bar.get(), "abc");
    bar->resignFirstResponder();
    EXPECT_TRUE(screen->isSearching()) << "the keyboard goes down, the results stay";

    // The clear button: the text empties while the bar is not editing.
    bar->setText("");
    // An empty text closes the overlay here because the field isn't being edited. The order of the
    // steps matters: the keyboard has to be down before the text is emptied.
    screen->searchBar_textDidChange(bar.get(), "");
    CAMediaClock::step(0.3);
    EXPECT_FALSE(screen->isSearching());
    EXPECT_EQ(screen->navigationItem()->leftBarButtonItem(), screen->genreButton());
    // The tap that clears the field also asks for the keyboard. The screen turns down that one
    // request, or the overlay would open again at once, and lets the following one through.
    EXPECT_FALSE(bar->becomeFirstResponder()) << "the tap on the clear button raises no keyboard";
    EXPECT_TRUE(bar->becomeFirstResponder()) << "the next tap does";
    EXPECT_TRUE(screen->isSearching());
}

}  // namespace

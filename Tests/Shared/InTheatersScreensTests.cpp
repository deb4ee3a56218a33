#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "FavoritesKVSManager.h"
#include "Foundation/NSNotificationCenter.h"
#include "InTheatersContainerViewController_iPad.h"
#include "InTheatersContainerViewController_iPhone.h"
#include "InTheatersMovieListViewController_iPad.h"
#include "InTheatersMovieShowtimesRightViewController_iPad.h"
#include "InTheatersTheaterShowtimesRightViewController_iPad.h"
#include "InTheatersViewController_iPad.h"
#include "MovieFavorites.h"
#include "MovieShowing.h"
#include "NavigationUtil.h"
#include "ShowtimesKeyboardInsets.h"
#include "TheaterScreensTestSupport.h"
#include "TheaterShowtimesViewController_iPhone.h"
#include "UIKit/NSValue.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIKeyboard.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UISegmentedControl.h"
#include "UIKit/UITabBarController.h"

namespace {

struct LoadingRecorder : InTheatersContainerViewControllerDelegate {
    std::vector<bool> calls;
    void theaterContainerViewControllerDidStartLoading(InTheatersContainerViewController&) override { calls.push_back(true); }
    void theaterContainerViewControllerDidFinishLoading(InTheatersContainerViewController&) override { calls.push_back(false); }
};

}  // namespace

class InTheatersScreensTest : public TheaterScreensTest {
protected:
    void TearDown() override {
        NavigationUtil::setMoviePageFactory(nullptr);
        UIApplication::sharedApplication()->setStatusBarOrientation(UIInterfaceOrientationPortrait);
        TheaterScreensTest::TearDown();
    }
    // T1 shows "Zed" (m1), T2 shows "Alpha" (m2) and "Zed" again in another showing object.
    Theaters theaters() {
        auto zed = showing("Digital", 95, {{"15:00"}}), alpha = showing("IMAX", 120, {{"18:00"}});
        zed->summary()->setUid("m1");
        zed->summary()->setTitle("Zed");
        alpha->summary()->setUid("m2");
        alpha->summary()->setTitle("Alpha");
        auto zedAgain = showing("3D", 100, {{"20:00"}});
        zedAgain->summary()->setUid("m1");
        zedAgain->summary()->setTitle("Zed");
        return {theaterAt("T1", kTownLatitude + 0.01, kTownLongitude, {zed}),
                theaterAt("T2", kTownLatitude + 0.02, kTownLongitude, {alpha, zedAgain})};
    }
};

// One entry per movie (the first theater's summary object), favourites first, then by title; the
// delegate hears a change of loading, never a repeat.
TEST_F(InTheatersScreensTest, TheMovieListHoldsEachMovieOnceAndLoadingIsToldOnChange) {
    auto container = std::make_shared<InTheatersContainerViewController>();
    const auto list = theaters();
    container->updateMoviesWithTheaters(list);
    const auto& movies = container->movieViewController()->collectionView()->movieSummaries();
    ASSERT_EQ(movies.size(), 2u);
    EXPECT_EQ(movies[0]->title(), "Alpha");
    EXPECT_EQ(movies[1], list[0]->nowShowing()->sortedShowings()[0]->summary());

    setFavoriteMovieLookup([](std::string_view uid) { return uid == "m1"; });
    container->updateMoviesWithTheaters(list);
    EXPECT_EQ(container->movieViewController()->collectionView()->movieSummaries()[0]->title(), "Zed");

    auto recorder = std::make_shared<LoadingRecorder>();
    container->setContainerDelegate(recorder);
    for (bool loading : {true, true, false, false, true}) container->setLoading(loading);
    EXPECT_EQ(recorder->calls, (std::vector<bool>{true, false, true}));
}

// A theater chosen while another's page is up replaces it: pop without animation, push with it.
TEST_F(InTheatersScreensTest, ThePhonePopsToTheListBeforePushingAnotherTheater) {
    auto container = std::make_shared<InTheatersContainerViewController_iPhone>();
    auto navigation = std::make_shared<UINavigationController>(container);
    fixture_->window->setRootViewController(navigation);
    fixture_->window->layoutIfNeeded();
    const auto list = theaters();
    container->theaterSelected(list[0]);
    CAMediaClock::stepInFrames(0.6);
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    container->theaterSelected(list[1]);
    CAMediaClock::stepInFrames(0.6);
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    auto page = std::dynamic_pointer_cast<TheaterShowtimesViewController_iPhone>(navigation->topViewController());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->theater(), list[1]);
}

// The tablet's right pane: a theater's showtimes with its favourites link, or a movie's showtimes
// at every listed theater that shows it; choosing what is shown changes nothing; a movie of the
// theater pane opens its page over the split view.
TEST_F(InTheatersScreensTest, TheTabletRightPaneShowsTheChosenTheaterOrMovie) {
    setDevice(UIUserInterfaceIdiomPad, 2);
    fixture_ = std::make_unique<ViewFixture>(CGSize{1024, 768});
    std::vector<std::string> opened;
    NavigationUtil::setMoviePageFactory([&](const std::string& uid, TrailersViewSection, const std::optional<std::string>&) {
        opened.push_back(uid);
        return std::make_shared<UIViewController>();
    });
    auto screen = std::make_shared<InTheatersViewController_iPad>();
    auto tab = std::make_shared<UINavigationController>(screen);
    fixture_->window->setRootViewController(tab);
    fixture_->window->layoutIfNeeded();
    const auto list = theaters();
    auto left = screen->leftViewController();
    left->updateTheaters(list);

    screen->theaterSelected(list[1]);
    auto theaterPane = std::dynamic_pointer_cast<InTheatersTheaterShowtimesRightViewController_iPad>(
        screen->rightNavController()->topViewController());
    ASSERT_NE(theaterPane, nullptr);
    EXPECT_EQ(theaterPane->theater(), list[1]);
    // The theater's name, address and telephone end inside the pane (made before the split view
    // gave the pane its width, they follow it).
    fixture_->window->layoutIfNeeded();
    const CGRect pane = theaterPane->view()->convertRect_toView(theaterPane->view()->bounds(), nullptr);
    const auto& details = theaterPane->detailsLabel();
    const std::pair<const char*, const UIView*> parts[] = {
        {"name", details->titleLabel().get()}, {"address", details->addressLabel().get()}, {"telephone", details->phoneNumber().get()}};
    for (const auto& [name, part] : parts) {
        const CGRect r = part->convertRect_toView(part->bounds(), nullptr);
        EXPECT_LE(CGRectGetMaxX(r), CGRectGetMaxX(pane) - 15) << name;
        EXPECT_GT(r.size.width, 200) << name;
    }
    screen->theaterSelected(list[1]);
    EXPECT_EQ(screen->rightNavController()->topViewController(), theaterPane);

    // A movie row of the theater pane opens the movie page on the tab's navigation controller.
    screen->collectionView_didSelectMovie(theaterPane->collectionView().get(), list[0]->nowShowing()->sortedShowings()[0]->summary());
    EXPECT_EQ(opened, std::vector<std::string>{"m1"});
    EXPECT_EQ(tab->viewControllers().size(), 2u);
    tab->popToRootViewControllerAnimated(false);

    // A movie is taken only while the Movies segment shows.
    auto movieList = left->movieViewController()->collectionView();
    const auto zed = movieList->movieSummaries()[1];
    ASSERT_EQ(zed->uid(), "m1");
    screen->collectionView_didSelectMovie(movieList.get(), zed);
    EXPECT_EQ(screen->rightNavController()->topViewController(), theaterPane);
    left->segmentedControl()->setSelectedSegmentIndex(1);
    left->segmentSelectionChange();
    screen->collectionView_didSelectMovie(movieList.get(), zed);
    auto moviePane = std::dynamic_pointer_cast<InTheatersMovieShowtimesRightViewController_iPad>(
        screen->rightNavController()->topViewController());
    ASSERT_NE(moviePane, nullptr);
    EXPECT_EQ(screen->selectedItem(), zed);
    EXPECT_EQ(moviePane->title(), "Showtimes");
    // Both theaters show it, in the list's order, each with only this movie's showings.
    const auto& shown = moviePane->showtimes()->theaters();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->size(), 2u);
    EXPECT_EQ((*shown)[0]->uid(), "T1");
    EXPECT_EQ((*shown)[1]->nowShowing()->sortedShowings().size(), 1u);
    EXPECT_FALSE(moviePane->showtimes()->allowsSelection());
    EXPECT_EQ(moviePane->showtimes()->headerView()->navController(), tab);
    screen->collectionView_didSelectMovie(movieList.get(), zed);
    EXPECT_EQ(screen->rightNavController()->topViewController(), moviePane);
}

// The favourites link reads what a tap will do, and follows a change made elsewhere (another
// thread, as the key-value store's) once the main queue has run.
TEST_F(InTheatersScreensTest, TheTheaterPaneFavouritesLinkFollowsTheStore) {
    setDevice(UIUserInterfaceIdiomPad, 2);
    FavoritesKVSManager::installFavoriteLookups();
    auto store = FavoritesKVSManager::sharedInstance();
    auto theater = theaters()[0];
    store->removeFavoriteTheater(theater->uid());
    auto pane = std::make_shared<InTheatersTheaterShowtimesRightViewController_iPad>(theater);
    fixture_->window->setRootViewController(std::make_shared<UINavigationController>(pane));
    fixture_->window->layoutIfNeeded();
    auto title = [&] { return pane->favoritesButton()->titleForState(UIControlStateNormal); };
    EXPECT_EQ(title(), "Add to Favorites");
    pane->favoriteButtonClick();
    EXPECT_TRUE(theater->isFavorite());
    EXPECT_EQ(title(), "Remove from Favorites");

    std::thread elsewhere([&] { store->removeFavoriteTheater(theater->uid()); });
    elsewhere.join();
    ASSERT_TRUE(runMainLoopUntil([&] { return title() == "Add to Favorites"; }));

    // A listener call after the pane has gone does nothing.
    std::weak_ptr<InTheatersTheaterShowtimesRightViewController_iPad> weak = pane;
    fixture_->window->setRootViewController(nullptr);
    pane.reset();
    store->addFavoriteTheater(theater->uid());
    runMainLoopTurns();
    EXPECT_EQ(weak.lock(), nullptr);
    store->removeFavoriteTheater(theater->uid());
}

// With the keyboard up the list ends above it: in landscape the keyboard's height on screen is its
// rectangle's width.
TEST_F(InTheatersScreensTest, KeyboardInsetsFollowTheOrientation) {
    setDevice(UIUserInterfaceIdiomPad, 2);
    const CGRect keyboard = CGRectMake(0, 0, 352, 1024);
    NSNotification shown(UIKeyboardDidShowNotification, nullptr,
                         Value::dictionary({{UIKeyboardFrameBeginUserInfoKey, Value(NSValue::valueWithCGRect(keyboard))}}));
    struct Case {
        int orientation;
        bool shown;
        CGFloat bottom;
    };
    for (const Case& c : {Case{1, true, 1024 + 54}, Case{2, true, 1024 + 54}, Case{3, true, 352 + 54}, Case{4, true, 352 + 54},
                          Case{3, false, 54}}) {
        UIApplication::sharedApplication()->setStatusBarOrientation(static_cast<UIInterfaceOrientation>(c.orientation));
        const UIEdgeInsets insets = ShowtimesKeyboardInsets::insetsForKeyboardNotification(shown, c.shown);
        EXPECT_EQ(insets.bottom, c.bottom) << c.orientation << " " << c.shown;
        EXPECT_EQ(insets.top, 64);
    }

    // The theater pane applies them to its list.
    UIApplication::sharedApplication()->setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
    auto pane = std::make_shared<InTheatersTheaterShowtimesRightViewController_iPad>(theaters()[0]);
    fixture_->window->setRootViewController(std::make_shared<UINavigationController>(pane));
    fixture_->window->layoutIfNeeded();
    NSNotificationCenter::defaultCenter()->postNotification(shown);
    EXPECT_EQ(pane->collectionView()->contentInset().bottom, 352 + 54);
}

// In the tab, one hairline parts the tablet's panes (the split view adds no gutter beside it), from
// the top of the screen down to the tab bar's top edge; the bar spans both panes.
TEST_F(InTheatersScreensTest, TheTabletPanesArePartedByOneHairlineDownToTheTabBar) {
    setDevice(UIUserInterfaceIdiomPad, 2);
    fixture_ = std::make_unique<ViewFixture>(CGSize{768, 1024});
    auto screen = std::make_shared<InTheatersViewController_iPad>();
    auto tabs = std::make_shared<UITabBarController>();
    tabs->setViewControllers({std::make_shared<UINavigationController>(screen)});
    fixture_->window->setRootViewController(tabs);
    fixture_->window->layoutIfNeeded();
    const auto list = theaters();
    screen->leftViewController()->updateTheaters(list);
    screen->theaterSelected(list[0]);
    fixture_->window->layoutIfNeeded();

    auto inWindow = [](const UIView& v) { return v.convertRect_toView(v.bounds(), nullptr); };
    const CGRect bar = inWindow(*tabs->tabBar());
    const CGRect left = inWindow(*screen->leftViewController()->view());
    const CGRect hairline = inWindow(*screen->leftViewController()->separator());
    EXPECT_EQ(screen->splitViewController()->gutterWidth(), 0);
    EXPECT_TRUE(!screen->splitViewController()->divider() || screen->splitViewController()->divider()->isHidden());
    EXPECT_EQ(CGRectGetMaxX(hairline), CGRectGetMaxX(left));
    EXPECT_EQ(hairline.origin.y, 0);
    EXPECT_EQ(CGRectGetMaxY(hairline), CGRectGetMinY(bar));
    // The right pane starts where the hairline ends.
    const auto& right = screen->rightNavController()->view();
    EXPECT_EQ(CGRectGetMinX(inWindow(*right)), CGRectGetMaxX(hairline));
}

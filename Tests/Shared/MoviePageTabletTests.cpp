/*
 * Checks two pages by turning, tapping and leaving them in a test window, then reading back frames
 * and flags. TabletDetails covers the tablet details page, whose poster shows beside the text in
 * landscape and is hidden in portrait. Gallery covers a picture pager that takes the navigation
 * bar and the tab bar away while it is open and must give them back. Both fixtures set the idiom
 * and screen size before a page is made. Turns take a duration of 0 and pushes and pops are not
 * animated, so their results can be read straight away.
 */
#include <gtest/gtest.h>

#include <memory>

#include "AsynchronousImageView.h"
#include "DetailsView.h"
#include "DetailsViewController_iPad.h"
#include "DisplayUtil.h"
#include "Movie.h"
#include "MovieListTestSupport.h"
#include "PJGalleryViewController.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIApplicationMain.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITabBar.h"
#include "UIKit/UITabBarController.h"
#include "UIKit/UITouchSynthesizer.h"

namespace {

// A tablet of 768 x 1024 points whose window starts in landscape.
class TabletDetails : public MovieListTest {
protected:
    void SetUp() override {
        MovieListTest::SetUp();
        setScreen(UIUserInterfaceIdiomPad, {768, 1024});
    }
    void TearDown() override {
        // The orientation belongs to the shared application, so a turn could outlast its test. It
        // goes back to portrait before the base class tears down, and the step is skipped when
        // there is no application.
        if (auto application = UIApplication::sharedApplication()) application->setStatusBarOrientation(UIInterfaceOrientationPortrait);
        MovieListTest::TearDown();
    }
};

TEST_F(TabletDetails, ThePosterStandsBesideTheDetailsInLandscapeOnly) {
    ViewFixture fixture{{768, 1024}, 2};
    ASSERT_EQ(DisplayUtil::displayRatioValue(), 1);
    auto movie = std::make_shared<Movie>();
    movie->setUid("m1");
    auto details = DetailsViewController_iPad::initWithMovie(movie);
    fixture.window->setRootViewController(details);
    // No poster: the placeholder is the cover art.
    EXPECT_EQ(details->coverArt()->image(), DetailsViewController_iPad::placeholder());
    // Without this check the comparison above would also pass on two nulls.
    ASSERT_NE(DetailsViewController_iPad::placeholder(), nullptr);

    // Landscape as the window turns.
    fixture.window->rotateToInterfaceOrientation_duration(UIInterfaceOrientationLandscapeLeft, 0);
    // The numbers hang together: the image starts at -98 and is 683 high, so it ends at 585, where
    // the separator sits, and the details begin half a point lower at 585.5. In portrait the same
    // sum is 511 - 74 = 437, with the details at 437.5.
    EXPECT_EQ(details->splashImage()->frame(), CGRectMake(0, -98, 1024, 683));
    EXPECT_EQ(details->separator()->frame().origin.y, 585);
    EXPECT_FALSE(details->coverArt()->isHidden());
    // The poster spans x 30 to 241, and 15 points further on the details start at 256. Its top is
    // also 15 points below theirs: 585.5 + 15 = 600.5.
    EXPECT_EQ(details->coverArt()->frame(), CGRectMake(30, 600.5, 211, 317));
    EXPECT_EQ(details->detailsView()->frame().origin, CGPointMake(256, 585.5));
    EXPECT_EQ(details->scrollView()->contentSize().height, CGRectGetMaxY(details->detailsView()->frame()));

    // Portrait: the poster goes, the details move to the left edge.
    fixture.window->rotateToInterfaceOrientation_duration(UIInterfaceOrientationPortrait, 0);
    EXPECT_EQ(details->splashImage()->frame(), CGRectMake(0, -74, 768, 511));
    EXPECT_TRUE(details->coverArt()->isHidden());
    EXPECT_EQ(details->detailsView()->frame().origin, CGPointMake(0, 437.5));
    EXPECT_EQ(details->scrollView()->contentSize(), CGSizeMake(768, CGRectGetMaxY(details->detailsView()->frame())));
    EXPECT_EQ(details->scrollView()->contentInset(), (UIEdgeInsets{64, 0, 54, 0}));
}

// The gallery pushed in a tab bar controller's navigation controller, in a 320 x 568 window.
class Gallery : public MovieListTest {
protected:
    void SetUp() override {
        MovieListTest::SetUp();
        setScreen(UIUserInterfaceIdiomPhone, {320, 568});
        navigation = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
        tabs = std::make_shared<UITabBarController>();
        tabs->setViewControllers({navigation});
        fixture.window->setRootViewController(tabs);
        fixture.window->layoutIfNeeded();
        // Five addresses give the chosen images, 2 and 3, a neighbour on both sides. The checks
        // read positions and flags, so they do not depend on a picture arriving.
        for (int i = 0; i < 5; ++i) urls.push_back(NSURL::URLWithString("http://127.0.0.1:1/g" + std::to_string(i) + ".jpg"));
    }
    // The addresses are set before the index, so the index has a list to refer to. The caller
    // still has to lay out the view before reading the pages.
    std::shared_ptr<PJGalleryViewController> openGallery(long index) {
        auto gallery = std::make_shared<PJGalleryViewController>();
        navigation->pushViewController_animated(gallery, false);
        gallery->setImageURLs(urls);
        gallery->selectImageAtIndex(index);
        return gallery;
    }

    ViewFixture fixture{{320, 568}};
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<UITabBarController> tabs;
    std::vector<std::shared_ptr<NSURL>> urls;
};

TEST_F(Gallery, OpensAtTheChosenImageWithTheBarsAwayAndPutsThemBackOnLeaving) {
    // Copied before the gallery opens, since the bar's own frame changes while it is away.
    const CGRect restingBar = tabs->tabBar()->frame();
    auto gallery = openGallery(3);
    // The pages are made on appearance, so the first one shown is the fourth.
    ASSERT_NE(gallery->scroller(), nullptr);
    gallery->view()->layoutIfNeeded();
    EXPECT_EQ(gallery->scroller()->selectedIndex(), 3);
    EXPECT_EQ(gallery->scroller()->scroller()->contentOffset().x, 3 * 320);
    EXPECT_TRUE(gallery->barsHidden());
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    EXPECT_TRUE(tabs->tabBar()->isHidden());
    // While away, the tab bar is parked exactly one bar height below its resting place.
    EXPECT_EQ(tabs->tabBar()->frame().origin.y, restingBar.origin.y + restingBar.size.height);

    // A tap on the picture brings both back (the tab bar slides up), another sends them away. The
    // pages are a list whose own selection must not keep the tap from the gallery.
    UITouchSynthesizer touch(fixture.window);
    touch.tap(CGPointMake(160, 284));
    EXPECT_FALSE(gallery->barsHidden());
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    EXPECT_FALSE(tabs->tabBar()->isHidden());
    // The flags above change with the tap itself; the bar's place on screen is read only after the
    // slide has had time to end.
    touch.wait(0.5);
    EXPECT_EQ(shownFrame(tabs->tabBar().get()).origin.y, restingBar.origin.y);
    touch.tap(CGPointMake(160, 284));
    touch.wait(0.5);
    EXPECT_TRUE(gallery->barsHidden());
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    EXPECT_TRUE(tabs->tabBar()->isHidden());

    // Leaving with the bars away puts them back at once.
    navigation->popViewControllerAnimated(false);
    // The local pointer keeps the gallery alive after the pop, so its flag can still be read.
    EXPECT_FALSE(gallery->barsHidden());
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    EXPECT_FALSE(tabs->tabBar()->isHidden());
    EXPECT_EQ(tabs->tabBar()->frame(), restingBar);

    // Opened at the first image: no selection needed, the first page shows.
    auto first = openGallery(0);
    first->view()->layoutIfNeeded();
    EXPECT_EQ(first->scroller()->selectedIndex(), 0);
    navigation->popViewControllerAnimated(false);
}

TEST_F(Gallery, TurningKeepsThePageInView) {
    auto gallery = openGallery(2);
    gallery->view()->layoutIfNeeded();
    ASSERT_EQ(gallery->scroller()->selectedIndex(), 2);
    fixture.window->rotateToInterfaceOrientation_duration(UIInterfaceOrientationLandscapeLeft, 0);
    gallery->view()->layoutIfNeeded();
    EXPECT_EQ(gallery->scroller()->cellBounds(), CGSizeMake(568, 320));
    // Keeping the old scroll offset would not be enough: page 2 began at 2 * 320 = 640, which is
    // no page boundary once pages are 568 wide.
    EXPECT_EQ(gallery->scroller()->selectedIndex(), 2);

    // The landscape case swaps the sides and upside-down portrait does not. An unknown orientation
    // falls back to the screen's current bounds, which are read here while the window is still
    // turned.
    const std::vector<std::pair<UIInterfaceOrientation, CGRect>> rects = {
        {UIInterfaceOrientationLandscapeRight, CGRectMake(0, 0, 568, 320)},
        {UIInterfaceOrientationPortraitUpsideDown, CGRectMake(0, 0, 320, 568)},
        {UIInterfaceOrientationUnknown, UIScreen::mainScreen()->bounds()},
    };
    for (const auto& [orientation, rect] : rects)
        EXPECT_EQ(PJGalleryViewController::screenRectWithOrientation(orientation), rect) << orientation;
    // This fixture has no TearDown of its own, so the test undoes its turn itself.
    fixture.window->rotateToInterfaceOrientation_duration(UIInterfaceOrientationPortrait, 0);
    navigation->popViewControllerAnimated(false);
}

}  // namespace

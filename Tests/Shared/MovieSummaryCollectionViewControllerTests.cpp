/*
 * Drives the movie list screen as its users would, checking the loading spinner against the lists
 * it is given and the page that a tapped movie opens. Time is simulated: a test moves the
 * monotonic clock on and then runs the main run loop, so delayed work fires at a known moment. The
 * page factory in NavigationUtil is shared by the whole process, which is why the fixture clears
 * it after each test.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSRunLoop.h"
#include "MovieListTestSupport.h"
#include "MovieSummaryCollectionViewController.h"
#include "NavigationUtil.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/UINavigationController.h"

namespace {

// Moving the clock fires nothing by itself; work that has come due runs only when the run loop is
// turned, so call this after each advance.
void runDueCollectionWork() { NSRunLoop::mainRunLoop()->runOnceBefore(MonotonicClock::now()); }

class MovieListScreen : public MovieListTest {
protected:
    void TearDown() override {
        // The factory installed by a test captures that test's locals by reference, and they are
        // gone by now, so it must not outlive the test.
        NavigationUtil::setMoviePageFactory(nullptr);
        MovieListTest::TearDown();
    }
    ViewFixture fixture_{{320, 568}};
};

TEST_F(MovieListScreen, TheSpinnerShowsWhileTheListIsLoadingAndFollowsWhatArrives) {
    auto screen = std::make_shared<MovieSummaryCollectionViewController>();
    const auto& spinner = screen->loadingIndicator();
    EXPECT_EQ(screen->collectionView()->superview(), screen->view().get());
    EXPECT_EQ(screen->collectionView()->contentInset(), (UIEdgeInsets{64, 0, 49, 0}));
    // No data yet: the spinner shows once its delay has run out, and keeps going.
    EXPECT_TRUE(spinner->willOrIsAnimating());
    // A start still waiting for its delay counts as "will animate" but not as animating, which
    // tells the two queries apart.
    EXPECT_FALSE(spinner->isAnimating());
    MonotonicClock::advanceSeconds(PJActivityIndicatorView::kStartDelaySeconds);
    runDueCollectionWork();
    EXPECT_TRUE(spinner->isAnimating());

    SummaryFixture f;
    screen->setMovieSummaries(std::vector<std::shared_ptr<MovieSummary>>{f.make()});
    EXPECT_FALSE(spinner->willOrIsAnimating());
    screen->setMovieSummaries(std::vector<std::shared_ptr<MovieSummary>>{});  // empty after a list: starts again
    EXPECT_TRUE(spinner->willOrIsAnimating());
    screen->setMovieSummaries(std::vector<std::shared_ptr<MovieSummary>>{});  // empty again: stops
    EXPECT_FALSE(spinner->willOrIsAnimating());
    screen->setMovieSummaries(std::nullopt);  // loading again
    EXPECT_TRUE(spinner->willOrIsAnimating());
    // Leaves no delayed start pending when the test ends.
    spinner->stopAnimating();
}

TEST_F(MovieListScreen, ATappedMovieOpensItsPageAtTheListsSection) {
    struct Opened {
        std::string uid;
        TrailersViewSection section;
    };
    std::vector<Opened> opened;
    // Stands in for the real movie page: it notes the arguments and returns a plain controller
    // that can be pushed.
    NavigationUtil::setMoviePageFactory([&](const std::string& uid, TrailersViewSection section, const std::optional<std::string>&) {
        opened.push_back({uid, section});
        return std::make_shared<UIViewController>();
    });
    auto screen = std::make_shared<MovieSummaryCollectionViewController>();
    auto navigation = std::make_shared<UINavigationController>(screen);
    fixture_.window->setRootViewController(navigation);
    SummaryFixture f;
    f.uid = "abc";
    screen->setMovieSummaries(std::vector<std::shared_ptr<MovieSummary>>{f.make()});
    screen->collectionView()->setDefaultSection(TrailersViewSectionShowtimes);
    // Calls the delegate method directly, so no layout or touch is needed.
    screen->collectionView()->collectionView_didSelectItemAtIndexPath(screen->collectionView().get(),
                                                                      NSIndexPath::indexPathForItem_inSection(0, 0));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].uid, "abc");
    EXPECT_EQ(opened[0].section, TrailersViewSectionShowtimes);
    // The list screen itself plus the page pushed on top of it.
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    screen->loadingIndicator()->stopAnimating();
}

}  // namespace

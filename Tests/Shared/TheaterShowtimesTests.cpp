#include <gtest/gtest.h>

#include <vector>

#include "MovieShowing.h"
#include "TheaterDetailViewController_iPhone.h"
#include "TheaterScreensTestSupport.h"
#include "TheaterShowtimesViewController_iPhone.h"
#include "UIKit/UINavigationController.h"
#include "Utilities/QVGeometry.h"

class TheaterShowtimesTest : public TheaterScreensTest {
protected:
    std::shared_ptr<Theater> rialto() {
        auto digital = showing("Digital", 95, {{"12:00"}, {"21:40"}}), imax = showing("IMAX 3D", 120, {{"18:00"}});
        auto other = showing("Standard", 100, {{"15:00"}});
        digital->summary()->setUid("m1");
        digital->summary()->setTitle("Zed");
        imax->setSummary(digital->summary());
        other->summary()->setUid("m2");
        other->summary()->setTitle("Alpha");
        return theaterAt("Rialto", kTownLatitude, kTownLongitude, {digital, imax, other});
    }
};

TEST_F(TheaterShowtimesTest, OneRowPerMovieWithEveryShowingOnOneScale) {
    auto screen = std::make_shared<TheaterShowtimesViewController_iPhone>(rialto());
    auto navigation = std::make_shared<UINavigationController>(screen);
    fixture_->window->setRootViewController(navigation);
    fixture_->window->layoutIfNeeded();
    auto list = screen->theaterCollectionView();
    ASSERT_EQ(list->movieSummaries().size(), 2u);
    EXPECT_EQ(list->movieSummaries()[0]->title(), "Alpha");
    EXPECT_EQ(list->movieToShowingMap().at("m1").size(), 2u);
    EXPECT_EQ(screen->title(), "Showtimes");

    // The row of the movie with two formats holds one bar per showing, under the facts.
    auto cell = std::dynamic_pointer_cast<ShowtimesMovieSummaryCollectionViewCell>(
        list->cellForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(1, 0)));
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->showtimesView(), nullptr);
    EXPECT_EQ(cell->showtimesView()->movieShowings().size(), 2u);
    EXPECT_EQ(cell->showtimesView()->frame().origin, CGPointMake(20, 78));
    EXPECT_EQ(cell->showtimesView()->coordinator(), list->showtimesCoordinator());
    // Its height: the plain row, the timeline and 23 points.
    const CGFloat height = list->heightForMovieSummary(cell->summary().get());
    EXPECT_EQ(height, MovieSummaryCollectionViewCell::heightForSummary_withStyle_withOptions(cell->summary().get(), 4, list->options()) +
                          2 * 40 + 23);

    // The header: the theater's row, the day picker between two lines (the second on the bottom edge).
    ASSERT_NE(list->headerView(), nullptr);
    EXPECT_EQ(list->headerView()->frame().size.height, 116);
    EXPECT_EQ(screen->datePicker()->frame().origin.y, 62 + 15);
    EXPECT_EQ(screen->datePicker()->dates().size(), 9u);

    // Opening a row is remembered; a fresh theater object closes every row again.
    cell->showtimesView()->showtimeTap();
    CAMediaClock::stepInFrames(0.5);
    EXPECT_TRUE(list->theaterDisclosureMap().at("m1"));
    EXPECT_GT(list->heightForMovieSummary(cell->summary().get()), height);
    screen->setTheater(rialto());
    EXPECT_TRUE(list->theaterDisclosureMap().empty());
    EXPECT_EQ(list->heightForMovieSummary(list->movieSummaries()[1].get()), height);

    // The theater's row opens its details.
    screen->theaterTapped();
    CAMediaClock::stepInFrames(0.6);
    EXPECT_NE(std::dynamic_pointer_cast<TheaterDetailViewController_iPhone>(navigation->topViewController()), nullptr);
}

TEST_F(TheaterShowtimesTest, ATheaterWithoutShowingsIsAnEmptyList) {
    auto screen = std::make_shared<TheaterShowtimesViewController>(theaterAt("Empty", kTownLatitude, kTownLongitude));
    fixture_->window->setRootViewController(std::make_shared<UINavigationController>(screen));
    fixture_->window->layoutIfNeeded();
    EXPECT_TRUE(screen->collectionView()->movieSummaries().empty());
    EXPECT_EQ(screen->theaterCollectionView()->headerView(), nullptr);
}

// A movie's timeline starts at the poster's left edge and is the list's width less 30, on a phone and
// in the tablet's narrower pane width alike; its bars stay inside it.
TEST_F(TheaterShowtimesTest, TheTimelineStartsAtThePosterAndIsTheWidthLess30) {
    for (const CGFloat width : {375.0, 447.0}) {
        SCOPED_TRACE(width);
        fixture_ = std::make_unique<ViewFixture>(CGSize{width, 667});
        auto screen = std::make_shared<TheaterShowtimesViewController_iPhone>(rialto());
        fixture_->window->setRootViewController(std::make_shared<UINavigationController>(screen));
        fixture_->window->layoutIfNeeded();
        auto list = screen->theaterCollectionView();
        auto cell = std::dynamic_pointer_cast<ShowtimesMovieSummaryCollectionViewCell>(
            list->cellForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(1, 0)));
        ASSERT_NE(cell, nullptr);
        cell->layoutIfNeeded();
        auto inWindow = [](const UIView& v) { return v.convertRect_toView(v.bounds(), nullptr); };
        const CGRect timeline = inWindow(*cell->showtimesView());
        EXPECT_EQ(CGRectGetMinX(timeline), CGRectGetMinX(inWindow(*cell->image())));
        EXPECT_EQ(CGRectGetWidth(timeline), width - 30);
        EXPECT_EQ(CGRectGetMaxX(timeline), width - 10);
        // Every bar ends with the timeline.
        for (const auto& bar : cell->showtimesView()->subviews())
            EXPECT_LE(CGRectGetMaxX(inWindow(*bar)), CGRectGetMaxX(timeline));
    }
}

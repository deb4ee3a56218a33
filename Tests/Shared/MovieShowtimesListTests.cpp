#include <gtest/gtest.h>

#include <vector>

#include "BasicDetails.h"
#include "DatePickerView.h"
#include "MovieShowing.h"
#include "ShowtimesView.h"
#include "ShowtimesView_iPad.h"
#include "ShowtimesView_iPhone.h"
#include "TheaterScreensTestSupport.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UIPopoverPresentationController.h"
#include "UIKit/UITouchSynthesizer.h"

namespace {

CGPoint centreInWindow(const UIView& view) {
    const CGRect r = view.convertRect_toView(view.bounds(), nullptr);
    return CGPointMake(CGRectGetMidX(r), CGRectGetMidY(r));
}

}  // namespace

// One movie's theaters with hand-made showings: the list's states, rows, scale and memory of open
// theaters, without any fetch.
class MovieShowtimesListTest : public TheaterScreensTest {
protected:
    void SetUp() override {
        TheaterScreensTest::SetUp();
        movie_ = std::make_shared<MovieSummary>();
        movie_->setUid("m1");
        movie_->setTitle("A Film");
    }
    // Two theaters showing the movie: three showings in all (seven upcoming showtimes at the first).
    Theaters twoTheaters() {
        return {theaterAt("T1", kTownLatitude + 0.01, kTownLongitude,
                          {showing("Digital", 95, {{"15:00"}, {"16:00"}, {"17:00"}, {"18:00"}}),
                           showing("IMAX", 120, {{"19:00"}, {"20:00"}, {"21:00"}})}),
                theaterAt("T2", kTownLatitude + 0.02, kTownLongitude, {showing("Standard", 100, {{"12:00"}, {"22:00"}})})};
    }
    std::shared_ptr<ShowtimesView> list(CGFloat width = 320) {
        auto view = ShowtimesView::create(CGRectMake(0, 0, width, 600), movie_);
        fixture_->window->addSubview(view);
        return view;
    }
    static CGFloat rowHeight(ShowtimesView& view, int64_t row) {
        return view.tableView_heightForRowAtIndexPath(&view, NSIndexPath::indexPathForRow_inSection(row, 0));
    }

    std::shared_ptr<MovieSummary> movie_;
};

// nullopt is "still fetching" (a spinner only with a place), empty is the message, a list is rows on
// one scale 30 points narrower than the list, with the legend under them.
TEST_F(MovieShowtimesListTest, TheListFollowsItsTheaters) {
    deviceAtTown();
    auto view = list();
    EXPECT_EQ(view->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(view->noShowtimes()->isHidden());
    EXPECT_EQ(view->showtimesCoordinator(), nullptr);

    view->setTheaters(Theaters{});
    EXPECT_FALSE(view->noShowtimes()->isHidden());
    EXPECT_NE(view->tableFooterView(), view->showtimesKey());
    EXPECT_EQ(view->noShowtimes()->textView()->text(), "No showtimes found near Vantor City on this day.");

    const auto theaters = twoTheaters();
    view->setTheaters(theaters);
    fixture_->window->layoutIfNeeded();
    EXPECT_TRUE(view->noShowtimes()->isHidden());
    EXPECT_EQ(view->tableFooterView(), view->showtimesKey());
    ASSERT_NE(view->showtimesCoordinator(), nullptr);
    EXPECT_EQ(view->showtimesCoordinator()->viewWidth(), 290);
    ASSERT_EQ(view->numberOfRowsInSection(0), 2);
    // A 290-point timeline lists one showtime per row: 7 upcoming showtimes give 330 points.
    EXPECT_EQ(rowHeight(*view, 0), TheaterTableViewCell::kHeight + 2 * 40);
    auto cell = std::dynamic_pointer_cast<TheaterTableViewCellWithShowtimes>(
        view->cellForRowAtIndexPath(NSIndexPath::indexPathForRow_inSection(0, 0)));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->theater(), theaters[0]);
    EXPECT_EQ(cell->showtimes()->coordinator(), view->showtimesCoordinator());
    EXPECT_EQ(cell->delegate(), view);

    // A wider list rescales before its rows are measured again.
    view->setFrame(CGRectMake(0, 0, 420, 600));
    EXPECT_EQ(view->showtimesCoordinator()->viewWidth(), 390);
    EXPECT_EQ(view->noShowtimes()->frame().size.width, 420);
}

// A theater opened before the list arrives is open as soon as it shows; opening is remembered across
// new lists (the same theaters on another day), and closing too.
TEST_F(MovieShowtimesListTest, OpenTheatersAreRememberedAcrossLists) {
    deviceAtTown();
    auto view = list();
    auto theaters = twoTheaters();
    view->showtimesDisclosedForTheater(nullptr);
    view->showtimesDisclosedForTheater(theaters[1]);
    view->setTheaters(theaters);
    fixture_->window->layoutIfNeeded();
    const CGFloat closed0 = rowHeight(*view, 0);
    const CGFloat open1 = rowHeight(*view, 1);
    EXPECT_EQ(open1, TheaterTableViewCellWithShowtimes::heightForTheater_withViewWidth_disclosed(*theaters[1], 290, true));
    EXPECT_GT(open1, TheaterTableViewCellWithShowtimes::heightForTheater_withViewWidth_disclosed(*theaters[1], 290, false));

    // The user opens the first theater's timeline.
    auto cell = std::dynamic_pointer_cast<TheaterTableViewCellWithShowtimes>(
        view->cellForRowAtIndexPath(NSIndexPath::indexPathForRow_inSection(0, 0)));
    ASSERT_NE(cell, nullptr);
    UITouchSynthesizer touch(fixture_->window);
    touch.tap(centreInWindow(*cell->showtimes()));
    EXPECT_TRUE(view->theaterDisclosureMap().at("T1"));
    EXPECT_GT(rowHeight(*view, 0), closed0);

    // A new list with new theater objects keeps both open.
    view->setTheaters(twoTheaters());
    fixture_->window->layoutIfNeeded();
    EXPECT_GT(rowHeight(*view, 0), closed0);
    EXPECT_EQ(rowHeight(*view, 1), open1);
    cell = std::dynamic_pointer_cast<TheaterTableViewCellWithShowtimes>(
        view->cellForRowAtIndexPath(NSIndexPath::indexPathForRow_inSection(1, 0)));
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->disclosed());
}

// A failed fetch stops the spinner and says so; a tap asks again; the next list takes the text away.
TEST_F(MovieShowtimesListTest, AFailedFetchSaysSoAndATapRetries) {
    deviceAtTown();
    auto view = list();
    int retries = 0;
    view->setRetryHandler([&] { ++retries; });
    view->setLoadFailed(true);
    fixture_->window->layoutIfNeeded();
    ASSERT_NE(view->loadFailure(), nullptr);
    EXPECT_EQ(view->loadFailure()->text(), "Showtimes could not be loaded.");
    EXPECT_FALSE(view->loadingIndicator()->isAnimating());
    EXPECT_TRUE(view->noShowtimes()->isHidden());

    UITouchSynthesizer touch(fixture_->window);
    touch.tap(centreInWindow(*view->loadFailure()));
    EXPECT_EQ(retries, 1);

    view->setTheaters(twoTheaters());
    EXPECT_EQ(view->loadFailure(), nullptr);
    EXPECT_FALSE(view->loadFailed());
    // The next fetch starting: no rows, and no legend under nothing.
    view->setTheaters(std::nullopt);
    EXPECT_NE(view->tableFooterView(), view->showtimesKey());
}

// The tablet pane's list: the movie header first (never under 109 points), theaters from row 1; a
// reload re-anchors an open calendar popover only on a theater the list holds.
TEST_F(MovieShowtimesListTest, TheTabletListPutsTheMovieFirst) {
    setDevice(UIUserInterfaceIdiomPad, 2);
    deviceAtTown();
    auto view = ShowtimesView::create<ShowtimesView_iPad>(CGRectMake(0, 0, 700, 900), movie_);
    fixture_->window->addSubview(view);
    const auto theaters = twoTheaters();
    view->setTheaters(theaters);
    fixture_->window->layoutIfNeeded();
    ASSERT_EQ(view->numberOfRowsInSection(0), 3);
    EXPECT_EQ(view->theaterAtIndexPath(NSIndexPath::indexPathForRow_inSection(0, 0)), nullptr);
    EXPECT_EQ(view->theaterAtIndexPath(NSIndexPath::indexPathForRow_inSection(2, 0)), theaters[1]);
    EXPECT_EQ(view->indexPathForTheater(*theaters[0])->row, 1);
    EXPECT_GE(rowHeight(*view, 0), ShowtimesHeaderView_iPad::kMinimumHeight);
    EXPECT_EQ(view->headerView()->titleButton()->titleForState(UIControlStateNormal), "A Film");
    // No critics score, no badge; the play button waits for the still.
    EXPECT_EQ(view->headerView()->rtButton(), nullptr);
    EXPECT_TRUE(view->headerView()->trailerButton()->isHidden());
    // The tablet legend starts at the inset.
    EXPECT_EQ(view->showtimesKey()->layout(), 0);
}

// The phone list without a place: the prompt instead of the picker, no message, and never shorter
// than 401 points.
TEST_F(MovieShowtimesListTest, ThePhoneListWithoutAPlaceShowsThePrompt) {
    auto view = ShowtimesView::create<ShowtimesView_iPhone>(CGRectMake(0, 0, 320, 500), movie_);
    fixture_->window->addSubview(view);
    fixture_->window->layoutIfNeeded();
    EXPECT_FALSE(view->isScrollEnabled());
    EXPECT_EQ(view->frame().size.height, ShowtimesView_iPhone::kMinimumHeight);
    EXPECT_EQ(view->numberOfRowsInSection(0), 1);
    EXPECT_TRUE(view->noShowtimes()->isHidden());
    EXPECT_TRUE(view->datePicker()->isHidden());
    EXPECT_FALSE(view->loadingIndicator()->isAnimating());
    EXPECT_EQ(view->noLocation()->superview() != nullptr, true);
    EXPECT_EQ(view->tableView_heightForRowAtIndexPath(view.get(), NSIndexPath::indexPathForRow_inSection(0, 0)),
              std::max(CGRectGetMaxY(view->noLocation()->frame()), CGRectGetMaxY(view->nearLocation()->frame())) + 15);
}

// The day picker beside a list: a movie not out yet offers the next nine days whatever the theaters;
// a released movie only the days its showings run.
TEST_F(MovieShowtimesListTest, ThePickerOffersTheDaysTheMovieRuns) {
    deviceAtTown();
    auto view = list();
    view->setTheaters(Theaters{});
    DatePickerView picker(CGRectMake(0, 0, 290, 25));
    view->applyAvailableDaysToPicker(picker);
    EXPECT_TRUE(picker.dates().empty());
    // The feed's show dates: the first theater shows it today and on the 17th.
    auto theaters = twoTheaters();
    for (const auto& showing : theaters[0]->nowShowing()->sortedShowings())
        showing->setDates({local("2026-06-15 10:00:00"), local("2026-06-17 10:00:00")});
    view->setTheaters(theaters);
    view->applyAvailableDaysToPicker(picker);
    EXPECT_TRUE(picker.isDateAvailable(local("2026-06-15 00:00:00")));
    EXPECT_TRUE(picker.isDateAvailable(local("2026-06-17 00:00:00")));
    EXPECT_FALSE(picker.isDateAvailable(local("2026-06-16 00:00:00")));

    auto details = std::make_shared<BasicDetails>();
    details->setReleaseDate(local("2026-06-20 00:00:00"));
    movie_->setDetails(details);
    view->setTheaters(Theaters{});
    view->applyAvailableDaysToPicker(picker);
    EXPECT_EQ(picker.dates().size(), 9u);
}

// An open add-to-calendar popover follows its showtime's row when the list reloads, and stays where
// it is when the new list does not hold that theater.
TEST_F(MovieShowtimesListTest, ACalendarPopoverFollowsItsShowtimeOnlyWhileItsTheaterIsListed) {
    setDevice(UIUserInterfaceIdiomPad, 1);
    deviceAtTown();
    fixture_ = std::make_unique<ViewFixture>(CGSize{768, 1024});
    auto view = ShowtimesView::create(CGRectMake(0, 0, 700, 1000), movie_);
    fixture_->window->addSubview(view);
    auto theaters = twoTheaters();
    view->showtimesDisclosedForTheater(theaters[1]);
    view->setTheaters(theaters);
    fixture_->window->layoutIfNeeded();
    const auto showtime = theaters[1]->nowShowing()->sortedShowings()[0]->times().back();
    auto popover = std::make_shared<UIPopoverController>(std::make_shared<UIViewController>());
    popover->presentPopoverFromRect_inView_permittedArrowDirections_animated(CGRectMake(0, 0, 10, 10), view.get(),
                                                                             UIPopoverArrowDirectionRight, false);
    ASSERT_TRUE(popover->isPopoverVisible());
    view->setShowtimeInCalendarSheet(showtime);
    view->setCalendarSheetPopover(popover);
    ASSERT_TRUE(view->isShowingCalendarSheetForShowtime());
    auto anchor = [&] { return popover->contentViewController()->popoverPresentationController()->sourceRect(); };

    // The second theater's row after the first one: the popover points at its item there.
    view->setTheaters(theaters);
    auto cell = std::dynamic_pointer_cast<TheaterTableViewCellWithShowtimes>(
        view->cellForRowAtIndexPath(NSIndexPath::indexPathForRow_inSection(1, 0)));
    ASSERT_NE(cell, nullptr);
    const CGRect expected = cell->convertRect_toView(cell->rectForShowtime(*showtime), view.get());
    EXPECT_EQ(anchor(), expected);
    EXPECT_GT(anchor().origin.y, rowHeight(*view, 0));

    // A list without that theater leaves the popover where it was.
    view->setTheaters(Theaters{theaters[0]});
    EXPECT_EQ(anchor(), expected);
    popover->dismissPopoverAnimated(false);
}

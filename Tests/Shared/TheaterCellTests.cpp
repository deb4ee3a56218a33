/*
 * Checks the sizes and positions of theater rows, of the control that slides in when rows are
 * edited, and of the strip of movie posters. Each test builds real views, gives them a theater or
 * a movie summary, lays them out and compares frames with the class-level height functions. The
 * device idiom and the media clock are shared state, so each pass sets the idiom before making its
 * cell, and animations move only when a test steps the clock.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MovieSummarySwooshCollectionView.h"
#include "MovieSummarySwooshView.h"
#include "TheaterScreensTestSupport.h"
#include "TheaterTableViewCell.h"
#include "UIKit/UITableView.h"

class TheaterCellTest : public TheaterScreensTest {};

TEST_F(TheaterCellTest, RowsAreOneHeightAndTheChevronIsThePhones) {
    struct Case {
        UIUserInterfaceIdiom idiom;
        bool chevron;
    };
    for (const Case& c : std::vector<Case>{{UIUserInterfaceIdiomPhone, true}, {UIUserInterfaceIdiomPad, false}}) {
        // Set before the cell is made, so that the cell is built and laid out under the idiom
        // being checked.
        UIDeviceSettings::setIdiom(c.idiom);
        // A null theater is accepted here: the plain row's height does not depend on its content.
        EXPECT_EQ(TheaterTableViewCell::heightForTheater(nullptr), 62);
        // Whatever style is asked for, the cell is a subtitle cell.
        auto cell = std::make_shared<TheaterTableViewCell>(UITableViewCellStyleDefault, "Cell");
        EXPECT_EQ(cell->style(), UITableViewCellStyleSubtitle);
        cell->setFrame(CGRectMake(0, 0, 375, 62));
        cell->setTheater(theaterAt("Rialto", kTownLatitude, kTownLongitude));
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->accessoryImageView() != nullptr, c.chevron);
        // The chevron takes its own width plus 15 points from the content view; without one, the
        // content keeps the full 375.
        const CGFloat content = c.chevron ? 375 - (cell->accessoryImageView()->bounds().size.width + 15) : 375;
        EXPECT_EQ(cell->contentView()->frame().size.width, content);
        // Both labels keep 15 points free on each side, hence content - 30. The title ends at 11 +
        // 22 = 33, one point above the directions line at 34.
        EXPECT_EQ(cell->titleLabel()->frame(), CGRectMake(15, 11, content - 30, 22));
        EXPECT_EQ(cell->directionsLabel()->frame(), CGRectMake(15, 34, content - 30, 15));
        EXPECT_EQ(cell->titleLabel()->label()->text(), "Rialto");
        // Reuse empties the labels.
        cell->prepareForReuse();
        EXPECT_EQ(cell->titleLabel()->label()->text(), "");
    }
    // The showtimes variant adds the timeline's height; the strip variant 15 and its strip.
    auto theater = theaterAt("Rialto", kTownLatitude, kTownLongitude,
                             {showing("Digital", 95, {{"12:00"}, {"21:40"}}), showing("IMAX", 120, {{"18:00"}})});
    // Two showings at 40 points each give 62 + 80 = 142. The count of showings matters here, not
    // the count of times: the first has two times and still takes one 40-point line.
    EXPECT_EQ(TheaterTableViewCellWithShowtimes::heightForTheater_withViewWidth_disclosed(*theater, 290, false), 62 + 2 * 40);
    // An empty strip is 1 point high, so the sum is 62 + 15 + 1 = 78.
    EXPECT_EQ(TheaterTableViewCellWithMovieSwoosh::heightForTheater_andMovieSumaries_withOptions(theater.get(), {}, 0), 78);
}

TEST_F(TheaterCellTest, TheDeleteControlSlidesInFromTheLeftAtTheRowsHeight) {
    auto manager = TheaterTableViewCellDeleteLayoutManager::sharedLayoutManager();
    auto cell = std::make_shared<TheaterTableViewCell>(UITableViewCellStyleDefault, "Cell");
    cell->setFrame(CGRectMake(0, 0, 375, 62));
    const CGFloat w = manager->_editCellWidth(*cell);
    // With a zero width the starting and ending rectangles below would be equal, and the
    // comparisons would prove nothing about direction.
    EXPECT_GT(w, 0);
    struct Case {
        bool editing;
        CGFloat controlFrom, controlTo, contentFrom, contentTo;
    };
    // Ending the edit swaps the two ends of each slide: the control goes from 0 back to -w while
    // the content goes from w back to 0.
    for (const Case& c : std::vector<Case>{{true, -w, 0, 0, w}, {false, 0, -w, w, 0}}) {
        EXPECT_EQ(manager->editControlStartingRectForCell_forNewEditingState(*cell, c.editing).origin.x, c.controlFrom);
        EXPECT_EQ(manager->editControlEndingRectForCell_forNewEditingState(*cell, c.editing).origin.x, c.controlTo);
        EXPECT_EQ(manager->editControlEndingRectForCell_forNewEditingState(*cell, c.editing).size.height, 62);
        EXPECT_EQ(manager->contentStartingRectForCell_forNewEditingState(*cell, c.editing).origin.x, c.contentFrom);
        EXPECT_EQ(manager->contentEndingRectForCell_forNewEditingState(*cell, c.editing).origin.x, c.contentTo);
    }

    // In a table that deletes rows: the control slides in over the media clock, the content moves
    // right and the phone's directions line narrows by as much.
    struct Source : UITableViewDataSource {
        std::shared_ptr<TheaterTableViewCell> cell;
        int64_t tableView_numberOfRowsInSection(UITableView*, int64_t) override { return 1; }
        UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView*, const NSIndexPath&) override { return cell; }
    };
    auto source = std::make_shared<Source>();
    source->cell = cell;
    cell->setTheater(theaterAt("Rialto", kTownLatitude, kTownLongitude));
    auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 375, 300));
    table->setRowHeight(62);
    table->setDataSource(source);
    fixture_->window->addSubview(table);
    table->layoutIfNeeded();
    // Taken after the first layout and before editing starts, as the base for the narrowing
    // checked below.
    const CGFloat before = cell->directionsLabel()->frame().size.width;
    table->setEditing(true);
    cell->layoutIfNeeded();
    ASSERT_NE(cell->editingControl(), nullptr);
    EXPECT_EQ(cell->contentView()->frame().origin.x, w);
    EXPECT_NEAR(CGRectGetMidX(cell->editingControl()->frame()), w / 2, 0.5);
    EXPECT_EQ(cell->directionsLabel()->frame().size.width, before - w);

    // An animated change slides from the starting rectangles over the media clock.
    cell->setEditing_animated(false, false);
    // The cell was put back without animation just above, so this slide starts from the closed
    // position and the midway value must lie strictly between 0 and w.
    cell->setEditing_animated(true, true);
    CAMediaClock::stepInFrames(0.05);
    const CGFloat midway = shownFrame(cell->contentView().get()).origin.x;
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, w);
    // Together with the first step this is 0.55 seconds, enough for the slide to have ended
    // exactly at w.
    CAMediaClock::stepInFrames(0.5);
    EXPECT_EQ(shownFrame(cell->contentView().get()).origin.x, w);
}

TEST_F(TheaterCellTest, TheMovieStripTakesItsTallestCell) {
    auto strip = MovieSummaryCollectionView::create<MovieSummarySwooshCollectionView>(CGRectMake(0, 0, 300, 40));
    EXPECT_EQ(strip->style(), MovieSummaryCollectionViewStyleStrip);
    strip->setMovieSummaries({});
    // An empty list leaves the frame's height as it was created, although the height function
    // answers 1 for the same input.
    EXPECT_EQ(strip->frame().size.height, 40);
    EXPECT_EQ(MovieSummarySwooshCollectionView::heightForSummaries_withOptions({}, 0), 1);
    auto summary = showing("Digital", 95, {{"12:00"}})->summary();
    // Uses the strip's own style and options, because the expected frame below is derived from the
    // same cell height.
    const CGFloat tallest = MovieSummaryCollectionViewCell::heightForSummary_withStyle_withOptions(
        summary.get(), MovieSummaryCollectionViewStyleStrip, strip->options());
    strip->setMovieSummaries({summary});
    EXPECT_EQ(strip->frame().size.height, tallest + 5);
    // The titled strip adds its title's 27 points.
    auto titled = BaseSwooshView::create<MovieSummarySwooshView>(CGRectMake(0, 0, 300, 10), "Favorites");
    titled->setMovieSummaries({summary});
    // The view starts only 10 points high, so this also shows that setting the summaries resizes
    // it: the cell, the strip's 5 points and the title's 27.
    EXPECT_EQ(titled->frame().size.height, tallest + 5 + 27);
    EXPECT_EQ(MovieSummarySwooshView::heightForSummaries_withOptions({summary}, strip->options()), tallest + 5 + 27);
}

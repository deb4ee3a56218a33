/*
 * Checks the release calendar on phone and tablet, from the notification that brings the groups to
 * the headers, columns and titles shown. The helpers build dated groups of movies and wrap them as
 * the payload a screen receives; the screen unpacks it, filters it by genre and passes groups to
 * its list. The current week depends on the test clock, so tests that need another day set it
 * first. Layout checks derive their numbers from the cell size, so they hold for whatever size the
 * cell reports.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "BasicDetails.h"
#include "CalendarCollectionView_iPad.h"
#include "CalendarCollectionView_iPhone.h"
#include "CalendarViewController_iPad.h"
#include "CalendarViewController_iPhone.h"
#include "Foundation/ValueObject.h"
#include "MovieSummary.h"
#include "MovieSummaryCollectionViewCell.h"
#include "ThumbnailManager.h"
#include "TheaterScreensTestSupport.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"

// The release calendar on Monday 15 June 2026 (en_US, Los Angeles).
class CalendarScreenTest : public TheaterScreensTest {
protected:
    // Local midnight of a day of June 2026.
    static NSDate june(int day) { return local("2026-06-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + " 00:00:00"); }
    // The uid doubles as the title. The genres go into the details object, and the genre filter
    // tests depend on them.
    static std::shared_ptr<MovieSummary> film(const std::string& uid, std::vector<std::string> genres = {}) {
        auto summary = std::make_shared<MovieSummary>();
        summary->setUid(uid);
        summary->setTitle(uid);
        auto details = std::make_shared<BasicDetails>();
        details->setGenres(std::move(genres));
        summary->setDetails(details);
        return summary;
    }
    // Each uid is the day, a dash and the position within the group: groups({5, 12}, 2) gives 5-0,
    // 5-1, 12-0 and 12-1. A test can thus tell from a uid alone which group and row it came from.
    static CalendarGroups groups(const std::vector<int>& days, size_t moviesEach = 1) {
        CalendarGroups result;
        for (int day : days) {
            CalendarGroup group{june(day), {}};
            for (size_t i = 0; i < moviesEach; ++i) group.movies.push_back(film(std::to_string(day) + "-" + std::to_string(i)));
            result.push_back(std::move(group));
        }
        return result;
    }
    // The calendar payload as the content host's answer carries it.
    static Value payload(const CalendarGroups& list) {
        // Each group becomes a two-element array, the date first and the movies second; the order
        // carries the meaning, as there are no keys.
        Value::Array array;
        for (const auto& group : list) {
            Value::Array movies;
            for (const auto& m : group.movies) movies.emplace_back(m);
            array.push_back(Value::array({Value(group.date), Value(std::move(movies))}));
        }
        return Value(std::move(array));
    }
    // Delivers the groups directly to a screen's retrieved method, so these tests need no fetch.
    static NSNotification calendarArrived(const CalendarGroups& list) {
        return NSNotification(ThumbnailManager::kCalendarName, ValueObject::objectForValue(payload(list)));
    }
};

TEST_F(CalendarScreenTest, TheCurrentWeekIsTheGroupNowFallsIn) {
    struct Case {
        std::vector<int> days;
        int today;
        int64_t expected;
    };
    // The answer is the last group whose date is not after now, provided another group follows. On
    // the 17th, groups 1, 8, 15, 22 give index 2, as the 15th has passed and the 22nd has not.
    // Where no such pair of neighbours exists the answer falls back to 0.
    const Case cases[] = {
        {{1, 8, 15, 22}, 17, 2},
        {{1, 8, 15, 22}, 3, 0},
        {{1, 8, 15, 22}, 25, 0},  // after the last group
        {{1, 8, 15, 22}, 8, 1},   // on a group's day
        {{8, 15, 22}, 2, 0},      // before the first group
        {{1, 8, 15, 22, 29}, 24, 3},  // the last week of an odd count is reached too
        {{1, 8, 15, 22, 29}, 10, 1},
        {{1, 3, 5, 7, 9, 11, 13}, 12, 5},
        {{15}, 17, 0},
        {{}, 17, 0},
    };
    // One list serves all the cases, so each also checks that nothing of the previous groups or
    // index lingers.
    auto list = MovieSummaryCollectionView::create<CalendarCollectionView_iPhone>(CGRectMake(0, 0, 375, 667));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.days.size() << " groups, the " << c.today);
        // Days below 10 need the leading zero to keep the date text in its fixed width.
        setNow("2026-06-" + std::string(c.today < 10 ? "0" : "") + std::to_string(c.today) + " 12:00:00");
        // The clock is set before the groups are handed over, so the index is right whether it is
        // worked out now or when asked for.
        list->setCalendarGroups(groups(c.days));
        EXPECT_EQ(list->thisWeekIndex(), c.expected);
    }
}

TEST_F(CalendarScreenTest, TheSearchStopsWithoutLeavingTheGroups) {
    // The largest integer stands for not found; 0 could not, since it is a valid group index.
    constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
    // For the 17th the week sought runs from the 15th to the 22nd, which is index 2 wherever the
    // search succeeds.
    const auto four = groups({1, 8, 15, 22});
    struct Case {
        int64_t start, offset;
        int64_t expected;
    };
    // Any start and step: the answer is found or the search ends, never reading outside the groups.
    const Case cases[] = {{2, 2, 2}, {0, 0, kNone}, {-5, 1, kNone}, {40, 3, kNone}, {1, 1000, 2}, {3, 0, 2}, {2, 0, kNone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " step " << c.offset);
        // With a step of 0 the start acts as the end of the week tried: start 3 finds the 15th to
        // the 22nd and answers 2, while start 2 tries the 8th to the 15th and finds nothing.
        EXPECT_EQ(CalendarCollectionView::binarySearchForIndexForDate_inArray_withSeedValue_startIndex_andOffset(june(17), four, 0,
                                                                                                                c.start, c.offset),
                  c.expected);
    }
    // With no groups, even index 0 lies outside the list, so the search must end without reading
    // anything.
    EXPECT_EQ(CalendarCollectionView::binarySearchForIndexForDate_inArray_withSeedValue_startIndex_andOffset(june(17), {}, 0, 0, 0),
              kNone);
}

TEST_F(CalendarScreenTest, ThePhoneListHasADatedHeaderPerGroup) {
    auto screen = std::make_shared<CalendarViewController_iPhone>();
    auto navigation = std::make_shared<UINavigationController>(screen);
    fixture_->window->setRootViewController(navigation);
    fixture_->window->layoutIfNeeded();
    // With no groups there is no week to go to, so the button stays off until the calendar
    // arrives.
    EXPECT_FALSE(screen->thisWeekButton()->isEnabled());
    EXPECT_EQ(screen->navigationItem()->leftBarButtonItem(), screen->genresButton());
    EXPECT_EQ(screen->genresButton()->title(), "Genres");

    // Four groups of four movies, one section per group in the phone list.
    screen->retrieved(calendarArrived(groups({5, 12, 19, 26}, 4)));
    fixture_->window->layoutIfNeeded();
    EXPECT_TRUE(screen->thisWeekButton()->isEnabled());
    EXPECT_FALSE(screen->loadingIndicator()->willOrIsAnimating());
    auto list = std::dynamic_pointer_cast<CalendarCollectionView_iPhone>(screen->collectionView());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->numberOfSections(), 4);
    // The 15th falls between the groups of the 12th and the 19th, so the week is the second
    // section.
    EXPECT_EQ(list->thisWeekIndex(), 1);
    // Asks the data source directly, so the check does not depend on which headers are on screen.
    auto header = std::dynamic_pointer_cast<CalendarHeaderView>(list->collectionView_viewForSupplementaryElementOfKind_atIndexPath(
        list.get(), UICollectionElementKindSectionHeader, NSIndexPath::indexPathForItem_inSection(0, 0)));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->label()->text(), "Fri Jun 5");
    EXPECT_EQ(list->movieSummaryAtIndexPath(NSIndexPath::indexPathForItem_inSection(1, 2))->uid(), "19-1");
    // The film passed in is a new object, so the lookup has to match by content rather than by
    // pointer.
    EXPECT_EQ(list->indexPathForMovieSummary(film("12-1")), NSIndexPath::indexPathForItem_inSection(1, 1));

    // This Week brings the current week's header to the top.
    screen->onThisWeek();
    // The scroll is animated; moving the animation clock on lets it end before the offset is read.
    CAMediaClock::step(1);
    auto attributes = list->layoutAttributesForSupplementaryElementOfKind_atIndexPath(UICollectionElementKindSectionHeader,
                                                                                      NSIndexPath::indexPathForItem_inSection(0, 1));
    ASSERT_TRUE(attributes);
    // The header ends up just under the top inset, one point further scrolled. With an inset of 64
    // and a header at 500, the offset would be 500 - 64 + 1 = 437.
    EXPECT_NEAR(list->contentOffset().y, attributes->frame().origin.y - list->contentInset().top + 1, 0.5);
}

TEST_F(CalendarScreenTest, AGenreKeepsItsDatesAndMoviesAndAllRestoresThem) {
    auto screen = std::make_shared<CalendarViewController_iPhone>();
    screen->loadViewIfNeeded();
    // Comedy appears on the 5th and the 19th but not on the 12th, and e has no genre at all, so
    // filtering has to drop both movies and a whole group.
    CalendarGroups raw{{june(5), {film("a", {"Comedy"}), film("b", {"Drama"})}},
                       {june(12), {film("c", {"Drama"})}},
                       {june(19), {film("d", {"Drama", "Comedy"}), film("e", {})}}};
    screen->retrieved(calendarArrived(raw));
    auto list = screen->calendarCollectionView();
    // Without a genre chosen the title is the general one; a genre replaces it.
    EXPECT_EQ(screen->navigationItem()->title(), "Releases");

    screen->genreChosen("Comedy");
    EXPECT_EQ(screen->navigationItem()->title(), "Comedy");
    // The 12th has no comedy and loses its group entirely, rather than staying as a date without
    // movies.
    ASSERT_EQ(list->calendarGroups().size(), 2u);
    EXPECT_EQ(list->calendarGroups()[0].date, june(5));
    EXPECT_EQ(list->calendarGroups()[0].movies.size(), 1u);
    EXPECT_EQ(list->calendarGroups()[1].movies.front()->uid(), "d");
    // The index counts within the filtered groups, where the 5th is followed directly by the 19th.
    // In the full list the same day gives 1, as checked at the end.
    EXPECT_EQ(list->thisWeekIndex(), 0);  // between the 5th and the 19th

    screen->genreChosen("Horror");  // no movie: an empty list under the genre's name
    EXPECT_TRUE(list->calendarGroups().empty());
    EXPECT_EQ(screen->navigationItem()->title(), "Horror");

    // The full list comes back although the filter before left nothing, so each choice has to
    // start from the raw calendar and not from the groups on show.
    screen->genreChosen("All");
    EXPECT_EQ(screen->navigationItem()->title(), "Releases");
    EXPECT_EQ(list->calendarGroups().size(), 3u);
    EXPECT_EQ(list->thisWeekIndex(), 1);
}

TEST_F(CalendarScreenTest, AnEmptyCalendarSaysSoAndKeepsThisWeekOff) {
    auto screen = std::make_shared<CalendarViewController_iPhone>();
    screen->loadViewIfNeeded();
    // Unset means that no calendar has arrived; an empty calendar is set but holds no groups. The
    // screen shows different things for the two.
    EXPECT_FALSE(screen->rawCalendarData());
    EXPECT_FALSE(screen->collectionView()->isEmpty());  // the spinner, not the message, while waiting
    // An empty payload is a successful answer, so the wait ends and the message replaces the
    // spinner.
    screen->retrieved(calendarArrived({}));
    ASSERT_TRUE(screen->rawCalendarData());
    EXPECT_FALSE(screen->loadingIndicator()->willOrIsAnimating());
    EXPECT_FALSE(screen->thisWeekButton()->isEnabled());
    EXPECT_TRUE(screen->collectionView()->isEmpty());
    EXPECT_EQ(screen->collectionView()->emptyMessage(), "No upcoming releases.");
    // Another screen's result is not the calendar.
    screen->retrieved(NSNotification("Just Added Thumbs", nullptr));
    // The raw calendar is still the empty one received before: notifications under other names
    // leave it alone.
    EXPECT_TRUE(screen->rawCalendarData()->empty());
}

// A failed fetch ends the wait: no spinner left turning, a message instead of "no releases", and
// the calendar still unread so that the next appearance asks again.
TEST_F(CalendarScreenTest, AFailedCalendarSaysSoAndIsAskedForAgain) {
    auto screen = std::make_shared<CalendarViewController_iPhone>();
    screen->loadViewIfNeeded();
    // A notification under the calendar's name but without an object reports the failed fetch.
    screen->retrieved(NSNotification(ThumbnailManager::kCalendarName, nullptr));
    // Left unset, unlike after an empty answer, which is what marks the calendar as still to be
    // fetched.
    EXPECT_FALSE(screen->rawCalendarData());
    EXPECT_FALSE(screen->loadingIndicator()->willOrIsAnimating());
    EXPECT_TRUE(screen->collectionView()->isEmpty());
    EXPECT_EQ(screen->collectionView()->emptyMessage(), "Releases could not be loaded.");
    // The next answer is the calendar again, and its own empty message with it.
    screen->retrieved(calendarArrived({}));
    // The success has to replace the failure message, not just fill in the data.
    ASSERT_TRUE(screen->rawCalendarData());
    EXPECT_EQ(screen->collectionView()->emptyMessage(), "No upcoming releases.");
}

TEST_F(CalendarScreenTest, TheTabletColumnsKeepTheirHeaderRowAtTheTop) {
    setDevice(UIUserInterfaceIdiomPad, 1);
    auto list = MovieSummaryCollectionView::create<CalendarCollectionView_iPad>(CGRectMake(0, 0, 768, 1024));
    list->setStyle(MovieSummaryCollectionViewStyleCalendar);
    // The top inset of 64 is the amount by which the header row sits below the content offset in
    // the checks that follow.
    list->setContentInset(UIEdgeInsets{64, 0, 54, 0});
    CalendarGroups three = groups({8, 15, 22}, 2);
    // The columns now hold 2, 3 and 1 movies. Uneven columns show that the content height follows
    // the longest one and that a short column has no attributes past its end.
    three[2].movies.resize(1);
    three[1].movies.push_back(film("extra"));
    list->setCalendarGroups(three);
    fixture_->window->addSubview(list);
    list->layoutIfNeeded();
    auto layout = list->calendarLayout();
    // The expected frames are built from the cell's own size, so a change of poster size does not
    // break the test.
    const CGFloat w = MovieSummaryCollectionViewCell::widthForStyle_inCollectionView(MovieSummaryCollectionViewStyleCalendar, *list);
    const CGFloat h = MovieSummaryCollectionViewCell::heightForStyle_inCollectionView(MovieSummaryCollectionViewStyleCalendar, *list);
    // A zero width would let the comparisons below pass without testing real geometry.
    ASSERT_GT(w, 0);
    // The 24 points are a margin of 12 on each side of the poster; the 15 belong to the gap of
    // each row.
    EXPECT_EQ(layout->widthForSection(), w + 24);
    EXPECT_EQ(layout->heightForItem(), h + 15);
    // Three columns across; down, the three rows of the longest column plus the 41-point header
    // row.
    EXPECT_EQ(layout->collectionViewContentSize(), CGSizeMake(3 * (w + 24), 3 * (h + 15) + 41));
    // The third poster of the second column: x is one column plus the 12-point margin; y is two
    // rows plus 56, made up of the 41-point header and a 15-point gap.
    EXPECT_EQ(layout->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(2, 1))->frame(),
              CGRectMake(w + 24 + 12, 2 * (h + 15) + 56, w, h));
    // The third column holds a single movie, so a second row there yields null rather than an
    // empty frame.
    EXPECT_FALSE(layout->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(1, 2)));
    EXPECT_EQ(list->thisWeekIndex(), 1);

    // Scrolled down, the header row stays at the top edge; only the current week's column is tinted.
    list->setContentOffset(CGPointMake(0, 100));
    list->layoutIfNeeded();
    auto header = layout->layoutAttributesForSupplementaryViewOfKind_atIndexPath(UICollectionElementKindSectionHeader,
                                                                                 NSIndexPath::indexPathForItem_inSection(0, 2));
    // Offset 100 plus the inset of 64 puts the header at y 164 in content coordinates, while x
    // stays that of the third column.
    EXPECT_EQ(header->frame(), CGRectMake(2 * (w + 24), 164, w + 24, 41));
    // Above the posters, which scroll beneath the header row; the background sits at -1, behind
    // them.
    EXPECT_EQ(header->zIndex(), 10);
    auto all = layout->layoutAttributesForElementsInRect(CGRectMake(0, 100, 768, 1024));
    int backgrounds = 0, separators = 0;
    for (const auto& a : all) {
        if (a->representedElementKind() == CalendarCollectionViewLayout_iPad::kBackgroundKind) {
            ++backgrounds;
            // Section 1 is the group of the 15th, the current week.
            EXPECT_EQ(a->indexPath().section, 1);
            // The tint starts 500 points above the content, so pulling the list down shows no
            // edge.
            EXPECT_EQ(a->frame().origin.y, -500);
            EXPECT_EQ(a->zIndex(), -1);
        }
        if (a->representedElementKind() == CalendarCollectionViewLayout_iPad::kSeparatorKind) ++separators;
    }
    EXPECT_EQ(backgrounds, 1);
    // One separator per column, the last column included.
    EXPECT_EQ(separators, 3);
    // The rows handed out for a rectangle count from under the 41-point header row, the last one
    // rounded up: the middle column holds rows 0 to 2.
    const CGFloat pitch = h + 15;
    struct RowCase { CGFloat y, height; std::vector<int64_t> rows; };
    // A rectangle over the header alone still gives row 0. Half a row below the header ends at
    // 0.5, which rounds up to row 1. One whole row starting at row 1 ends exactly at 2, which is
    // included. Past the last row the end is held to 2, and a rectangle above the content is held
    // to 0.
    for (const RowCase& c : {RowCase{0, 41, {0}}, RowCase{0, 41 + pitch / 2, {0, 1}}, RowCase{41 + pitch, pitch, {1, 2}},
                             RowCase{41 + 2 * pitch + 1, 10, {2}}, RowCase{-50, 20, {0}}}) {
        SCOPED_TRACE(c.y);
        std::vector<int64_t> rows;
        // The rectangle spans exactly the middle column; the cell check drops headers and
        // decorations, which come in the same list.
        for (const auto& a : layout->layoutAttributesForElementsInRect(CGRectMake(w + 24, c.y, w + 24, c.height)))
            if (a->representedElementCategory() == UICollectionElementCategoryCell) rows.push_back(a->indexPath().item());
        EXPECT_EQ(rows, c.rows);
    }
    // The list a layout pass reads: the same elements as the plain query, and the same list again
    // while a scroll step stays within the same columns and rows. A list still held is not changed
    // when the columns change, and a new preparation never hands out the old list.
    const CGRect seen = CGRectMake(0, 100, 768, 1024);
    auto first = layout->sharedLayoutAttributesForElementsInRect(seen);
    EXPECT_EQ(*first, layout->layoutAttributesForElementsInRect(seen));
    EXPECT_EQ(layout->sharedLayoutAttributesForElementsInRect(CGRectOffset(seen, 1, 5)), first);
    // A copy of the list, to detect a change made in place through the shared pointer.
    const auto held = *first;
    const CGRect oneColumn = CGRectMake(0, 100, w, 1024);
    auto narrower = layout->sharedLayoutAttributesForElementsInRect(oneColumn);
    // The narrow rectangle covers other columns, so it needs a list of its own; the wide one is
    // still held here and has to stay as it was.
    EXPECT_NE(narrower, first);
    EXPECT_EQ(*first, held);
    EXPECT_EQ(*narrower, layout->layoutAttributesForElementsInRect(oneColumn));
    // Both lists are released first, so nothing in the test keeps an old list alive while the
    // layout prepares again.
    first.reset();
    narrower.reset();
    layout->invalidateLayout();
    list->layoutIfNeeded();
    EXPECT_EQ(*layout->sharedLayoutAttributesForElementsInRect(list->bounds()), layout->layoutAttributesForElementsInRect(list->bounds()));

    // Takes the header view actually on screen, to check its labels as well as its place.
    auto shown = std::dynamic_pointer_cast<CalendarHeader_iPad>(list->supplementaryViewForElementKind_atIndexPath(
        UICollectionElementKindSectionHeader, NSIndexPath::indexPathForItem_inSection(0, 1)));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isThisWeek());
    EXPECT_EQ(shown->dayOfMonthLabel()->text(), "15");
    EXPECT_EQ(shown->dayOfWeekLabel()->text(), "MON");
    EXPECT_EQ(shown->monthLabel()->text(), "JUN");
    // The view follows the computed frame: offset 100 plus inset 64.
    EXPECT_EQ(shown->frame().origin.y, 164);

    // Scrolling moves the header row without preparing the layout again (the posters keep their
    // attributes); a new size does prepare it. The decorations follow the content, 500 points past
    // each of its ends, however tall the view: not down a taller view's height.
    auto poster = layout->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(0, 0));
    list->setContentOffset(CGPointMake(30, 140));
    list->layoutIfNeeded();
    // Compares pointers, not frames: the same object means that the layout was not prepared again.
    EXPECT_EQ(layout->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(0, 0)), poster);
    // The new offset of 140 plus the inset of 64; the header moved although the posters were left
    // alone.
    EXPECT_EQ(shown->frame().origin.y, 204);
    // Same size at another origin is a mere scroll; only the height differs in the next check, and
    // that is enough to prepare again.
    EXPECT_FALSE(layout->shouldInvalidateLayoutForBoundsChange(CGRectMake(300, 10, 768, 1024)));
    EXPECT_TRUE(layout->shouldInvalidateLayoutForBoundsChange(CGRectMake(0, 0, 768, 2000)));
    list->setFrame(CGRectMake(0, 0, 768, 2000));
    list->layoutIfNeeded();
    // A different object this time, which shows that the resize did rebuild the attributes.
    EXPECT_NE(layout->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(0, 0)), poster);
    // The height is the content height of 3 rows and the header, plus 500 at each end; the view's
    // 2000 points play no part.
    EXPECT_EQ(layout->layoutAttributesForDecorationViewOfKind_atIndexPath(CalendarCollectionViewLayout_iPad::kSeparatorKind,
                                                                          NSIndexPath::indexPathForItem_inSection(0, 0))
                  ->frame()
                  .size.height,
              3 * (h + 15) + 41 + 2 * 500);
    EXPECT_EQ(layout->layoutAttributesForDecorationViewOfKind_atIndexPath(CalendarCollectionViewLayout_iPad::kBackgroundKind,
                                                                          NSIndexPath::indexPathForItem_inSection(0, 1))
                  ->frame(),
              CGRectMake(w + 24, -500, w + 24, 3 * (h + 15) + 41 + 2 * 500));
    // Back to the usual height for the checks that follow.
    list->setFrame(CGRectMake(0, 0, 768, 1024));

    // A drag keeps to the axis it first moved most along until the scrolling stops.
    list->setContentOffset(CGPointMake(50, 0));
    list->scrollViewWillBeginDragging(list.get());
    // The start of a drag says nothing about its direction; the axis is chosen at the first
    // movement.
    EXPECT_EQ(list->scrollDirection(), CalendarCollectionView_iPad::Undecided);
    list->setContentOffset(CGPointMake(80, 10));
    // From (50, 0) to (80, 10) is 30 across and 10 down, so the drag becomes horizontal and the 10
    // points down are taken back.
    EXPECT_EQ(list->scrollDirection(), CalendarCollectionView_iPad::Horizontal);
    EXPECT_EQ(list->contentOffset(), CGPointMake(80, 0));
    list->setContentOffset(CGPointMake(82, 60));
    // Measured from the start, the drag is now 32 across and 60 down, but the axis was already
    // chosen and y stays at 0.
    EXPECT_EQ(list->contentOffset(), CGPointMake(82, 0));
    list->scrollViewDidEndDecelerating(list.get());
    // The next drag is free to choose its axis anew.
    EXPECT_EQ(list->scrollDirection(), CalendarCollectionView_iPad::None);

    // Another list of groups (a genre's) heads its columns with its own dates.
    list->setCalendarGroups(groups({1, 29}));
    // Scrolled back to the start, so that both columns are laid out and have header views to look
    // up.
    list->setContentOffset(CGPointZero);
    list->layoutIfNeeded();
    struct Column {
        int64_t section;
        const char* day;
        const char* weekday;
    };
    // Both days are Mondays, so the day number is what tells a refreshed header from one kept from
    // the old groups.
    for (const Column& c : {Column{0, "1", "MON"}, Column{1, "29", "MON"}}) {
        auto shownHeader = std::dynamic_pointer_cast<CalendarHeader_iPad>(
            list->supplementaryViewForElementKind_atIndexPath(UICollectionElementKindSectionHeader, NSIndexPath::indexPathForItem_inSection(0, c.section)));
        ASSERT_TRUE(shownHeader);
        EXPECT_EQ(shownHeader->dayOfMonthLabel()->text(), c.day);
        EXPECT_EQ(shownHeader->dayOfWeekLabel()->text(), c.weekday);
        EXPECT_EQ(shownHeader->monthLabel()->text(), "JUN");
    }
    // Takes the list out of the fixture's window before the test lets go of it.
    list->removeFromSuperview();
}

TEST_F(CalendarScreenTest, TheTabletGenresButtonOpensAndClosesThePopover) {
    setDevice(UIUserInterfaceIdiomPad, 1);
    auto screen = std::make_shared<CalendarViewController_iPad>();
    auto navigation = std::make_shared<UINavigationController>(screen);
    fixture_->window->setRootViewController(navigation);
    fixture_->window->layoutIfNeeded();
    // The button is a toggle: the first tap opens the popover and the second closes it.
    screen->genresButton()->sendAction();
    ASSERT_TRUE(screen->genrePopover());
    screen->genresButton()->sendAction();
    EXPECT_FALSE(screen->genrePopover());
    // Open again, so that the calendar arrives and a genre is chosen with the popover showing.
    screen->genresButton()->sendAction();
    screen->retrieved(calendarArrived(groups({8, 15, 22})));
    screen->genreChosen("All");
    // Choosing an entry closes the popover, even All, which leaves the list unfiltered.
    EXPECT_FALSE(screen->genrePopover());
    EXPECT_TRUE(screen->collectionView()->isDirectionalLockEnabled());
    EXPECT_EQ(screen->collectionView()->style(), MovieSummaryCollectionViewStyleCalendar);
    // The window holds the navigation controller and through it the screen; clearing the root
    // releases them before the fixture goes.
    fixture_->window->setRootViewController(nullptr);
}

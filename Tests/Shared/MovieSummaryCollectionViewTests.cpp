/*
 * Checks the movie list view from the outside: grid spacing and item heights, reloads, poster
 * loading during scrolls, per-style settings, kept row layouts and the contextual menu. A test
 * builds a list in the fixture's window, hands it generated movies, forces a layout pass and then
 * reads back frames, cells or what the recording owner was told. The layout pass matters because
 * cells and their frames are read as that pass leaves them. Screen idiom and size are set before a
 * list is made, since item widths depend on them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "MovieListTestSupport.h"
#include "MovieSummaryCollectionView.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UITouchSynthesizer.h"

namespace {

// Each call makes new objects with predictable ids, "m0", "m1" and so on. Two calls with the same
// arguments therefore give lists that are equal in content but differ in pointers, while another
// prefix gives a list that really differs.
std::vector<std::shared_ptr<MovieSummary>> movies(int count, const std::string& prefix = "m") {
    std::vector<std::shared_ptr<MovieSummary>> list;
    for (int i = 0; i < count; ++i) {
        SummaryFixture f;
        f.uid = prefix + std::to_string(i);
        f.title = "Movie " + std::to_string(i);
        list.push_back(f.make());
    }
    return list;
}

// Records what the list tells its owner.
class Owner : public NSObject, public MovieSummaryCollectionViewSelectionDelegate {
public:
    void collectionView_didSelectMovie(MovieSummaryCollectionView*, const std::shared_ptr<MovieSummary>& movie) override {
        selected.push_back(movie);
    }
    // Notes the movie before answering, so a refused press is recorded too. The movie is null when
    // the press landed beside the rows.
    std::optional<bool> showMenu(MovieSummaryCollectionView*, const std::shared_ptr<MovieSummary>& movie) {
        asked.push_back(movie);
        return allowsMenu;
    }
    std::optional<bool> collectionView_showContextualMenuForMovie(MovieSummaryCollectionView* list,
                                                                  const std::shared_ptr<MovieSummary>& movie) override {
        return showMenu(list, movie);
    }
    // The sheet is recorded but not put on screen, and its completion is not called. A controller
    // of another type is stored as null, so a test must check the entry before using it.
    bool collectionView_presentViewController_animated_completion(MovieSummaryCollectionView*,
                                                                  const std::shared_ptr<UIViewController>& controller, bool,
                                                                  std::function<void()>) override {
        presented.push_back(std::dynamic_pointer_cast<UIAlertController>(controller));
        return true;
    }
    void collectionView_didPerformAction_forMovieSummary(MovieSummaryCollectionView*, const QVActionRef& action,
                                                         const std::shared_ptr<MovieSummary>& movie) override {
        // Keeps the title for easy comparison, and the movie pointer so that a test can tell the
        // very object apart from an equal one.
        performed.emplace_back(action->title(), movie);
    }
    std::vector<std::shared_ptr<MovieSummary>> selected, asked;
    // Three answers are possible: unset leaves the decision to the list, which then shows the menu
    // for a movie, and false refuses it.
    std::optional<bool> allowsMenu;
    std::vector<std::shared_ptr<UIAlertController>> presented;
    std::vector<std::pair<std::string, std::shared_ptr<MovieSummary>>> performed;
};

std::vector<std::string> titlesOf(const std::vector<QVActionRef>& actions) {
    std::vector<std::string> titles;
    for (const auto& a : actions) titles.push_back(a->title());
    return titles;
}

// A list whose cells count their configurations and loads, to see reloads and poster loading.
class MovieList : public MovieListTest {
protected:
    void SetUp() override {
        MovieListTest::SetUp();
        // Every test starts on a small phone; those about tablets call setScreen again before they
        // make their list.
        setScreen(UIUserInterfaceIdiomPhone, {320, 568});
    }
    // The style is set before any movies arrive. Style 0 is the grid and style 4 the full-width
    // rows used below.
    std::shared_ptr<MovieSummaryCollectionView> list(CGSize size, MovieSummaryCollectionViewStyle style = 0) {
        auto view = MovieSummaryCollectionView::create(CGRectMake(0, 0, size.width, size.height));
        view->setStyle(style);
        fixture_.window->addSubview(view);
        return view;
    }
    ViewFixture fixture_{{800, 1100}};
};

TEST_F(MovieList, GridLinesFillTheWidthAndTakeTheirTallestItem) {
    // A line holds the whole part of (width + 4) / (item + 4) items. For 768 that is 772 / 139, so
    // 5 items take 675 points, and the 93 left over, shared by 4 gaps, round down from 23.25 to
    // 23. With one item or none there is no gap to divide by, and the spacing stays at 4.
    const struct {
        CGFloat width, item, spacing;
        size_t perLine;
    } cases[] = {
        {320, 104, 4, 3},   // 8 points left over: the least spacing
        {768, 135, 23, 5},  // 93 left over shared by 4 gaps
        {200, 104, 4, 1},   // one a line: no gap to share, still one a line
        {100, 104, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(MovieSummaryCollectionView::gridSpacingForWidth_itemWidth(c.width, c.item), c.spacing);
    }

    // Tall enough to show both lines at once, so all five cells exist after layout.
    auto view = list({320, 1000});
    auto summaries = movies(5);
    summaries[1]->setExclusive(true);  // 9 points taller: its whole line follows
    view->setMovieSummaries(summaries);
    view->layoutIfNeeded();
    ASSERT_EQ(view->visibleCells().size(), 5u);
    // The height of a movie without the exclusive mark, under the options that style 0 sets.
    const CGFloat plain = MovieSummaryCollectionViewCell::heightForSummary_withStyle_withOptions(summaries[0].get(), 0, 0x10);
    std::vector<CGRect> frames;
    for (int i = 0; i < 5; ++i)
        frames.push_back(view->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(i, 0))->frame());
    // The line starts below the top inset of 14, and each item begins 104 + 4 = 108 points after
    // the one before it.
    EXPECT_EQ(frames[0], CGRectMake(0, 14, 104, plain + 9));
    EXPECT_EQ(frames[1], CGRectMake(108, 14, 104, plain + 9));
    EXPECT_EQ(frames[2], CGRectMake(216, 14, 104, plain + 9));
    // The second line begins after the first line's raised height and the line spacing of 11. It
    // holds no exclusive movie, so it keeps the plain height.
    EXPECT_EQ(frames[3], CGRectMake(0, 14 + plain + 9 + 11, 104, plain));
    // A line that is not full keeps the normal spacing; its two items are not pushed out to the
    // sides.
    EXPECT_EQ(frames[4].origin.x, 108);
}

// A grid runs to the list's sides on either device and orientation, its lines as full as the width
// allows, the leftover shared between the items (23 points on a portrait tablet).
TEST_F(MovieList, GridLinesRunFromSideToSide) {
    const struct {
        UIUserInterfaceIdiom idiom;
        CGSize screen;
        CGFloat margin;
    } cases[] = {
        {UIUserInterfaceIdiomPhone, {320, 568}, 0},
        {UIUserInterfaceIdiomPad, {768, 1024}, 0},
        {UIUserInterfaceIdiomPad, {1024, 768}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen.width);
        setScreen(c.idiom, c.screen);
        auto view = list({c.screen.width, 1000});
        view->setMovieSummaries(movies(12));
        view->layoutIfNeeded();
        const CGFloat item = MovieSummaryCollectionViewCell::widthForStyle_inCollectionView(0, *view);
        // One gap is added to the width because n items have only n - 1 gaps between them. On the
        // 320 point phone, 324 / 108 gives 3.
        const size_t perLine = static_cast<size_t>((c.screen.width - 2 * c.margin + 4) / (item + 4));
        std::vector<CGRect> first;
        for (int i = 0; i < 12; ++i) {
            const CGRect f = view->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(i, 0))->frame();
            // Items at the top inset of 14 make up the first line; anything lower belongs to a
            // later one.
            if (f.origin.y == 14) first.push_back(f);
        }
        ASSERT_EQ(first.size(), perLine);
        EXPECT_EQ(first.front().origin.x, c.margin);
        // The tolerance covers leftover points that do not divide evenly among the gaps.
        EXPECT_NEAR(CGRectGetMaxX(first.back()), c.screen.width - c.margin, 1);
        for (size_t i = 1; i < first.size(); ++i) EXPECT_GE(first[i].origin.x - CGRectGetMaxX(first[i - 1]), 4);
        if (c.screen.width == 768) {
            // At least 23 apart; the flow layout spreads the quarter point left over.
            EXPECT_EQ(view->collectionView_layout_minimumInteritemSpacingForSectionAtIndex(view.get(), nullptr, 0), 23);
            ASSERT_GE(first.size(), 2u);
            EXPECT_NEAR(first[1].origin.x - CGRectGetMaxX(first[0]), 23, 0.5);
        }
        // Takes this case's list out of the window before the next case changes the screen.
        view->removeFromSuperview();
    }
}

// A tablet's ranked grid heads each title with its rank: a title that fits one line alone but not
// after "4. " gets the second line, in its item's height and in its cell, instead of being cut.
TEST_F(MovieList, RankedTabletTitlesHaveRoomForTheirRank) {
    setScreen(UIUserInterfaceIdiomPad, {768, 1024});
    SummaryFixture f;
    // Changes the shared fixture's title on each call, so the title has to be set again before the
    // ranked movie is made.
    auto measured = [&](const std::string& title) {
        f.title = title;
        const auto summary = f.make();
        return MovieSummaryCollectionViewCell::heightForTitleLabel_withStyle(summary.get(), 0);
    };
    // Words added until the title just fills one line.
    std::string title = "Frontier";
    for (const char* word : {"of", "Larkspur", "Bay", "and", "the", "Long", "Harbor", "Road", "Home"}) {
        const std::string longer = title + " " + word;
        // A measured height above that of a single short word means the title has wrapped, so the
        // longer version is dropped and the last one that fitted is kept.
        if (measured(longer) > measured("Frontier")) break;
        title = longer;
    }
    const CGFloat oneLine = measured(title), twoLines = measured("4. " + title);
    // Guards the setup: if the words ran out before the line was nearly full, the rank would not
    // cause a wrap and the checks below would prove nothing.
    ASSERT_GT(twoLines, oneLine) << title;

    auto view = list({768, 1000});
    // Added to the options the style has set, because assigning the flag alone would drop them.
    view->setOptions(view->options() | MovieSummaryCollectionViewOptionOrdinals);
    auto summaries = movies(6);
    f.title = title;
    f.uid = "ranked";
    summaries[3] = f.make();  // fourth: "4. " before it
    view->setMovieSummaries(summaries);
    view->layoutIfNeeded();
    const auto path = NSIndexPath::indexPathForItem_inSection(3, 0);
    // This height is worked out without a rank, so the difference between the two title heights
    // has to be added to get the item's real height.
    const CGFloat plain = MovieSummaryCollectionViewCell::heightForSummary_withStyle_withOptions(summaries[3].get(), 0, view->options());
    EXPECT_EQ(view->layoutAttributesForItemAtIndexPath(path)->frame().size.height, plain + twoLines - oneLine);
    // Its neighbours on the line share the height.
    EXPECT_EQ(view->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(0, 0))->frame().size.height,
              plain + twoLines - oneLine);
    // A cell is available only while its item is on screen, hence the check before it is used.
    auto cell = std::dynamic_pointer_cast<MovieSummaryCollectionViewCell>(view->cellForItemAtIndexPath(path));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->titleLabel()->text(), "4. " + title);
    EXPECT_EQ(cell->titleLabel()->frame().size.height, twoLines);
    // Without ranks, or on a phone, nothing is added.
    EXPECT_EQ(MovieSummaryCollectionViewCell::extraTitleHeightForSummary_withStyle_withOptions_ordinal(summaries[3].get(), 0, 0x10, 4), 0);
    // The device is looked up at the time of the call, so the same movie and rank now give no
    // extra height.
    setScreen(UIUserInterfaceIdiomPhone, {320, 568});
    EXPECT_EQ(MovieSummaryCollectionViewCell::extraTitleHeightForSummary_withStyle_withOptions_ordinal(summaries[3].get(), 0, 0x18, 4), 0);
}

TEST_F(MovieList, EqualListsDoNotReloadButEmptinessFollowsTheList) {
    auto view = list({320, 600}, 4);
    // Kept so that pointers can be compared later; comparing content could not show which of two
    // equal lists the view holds.
    const auto original = movies(3);
    view->setMovieSummaries(original);
    view->layoutIfNeeded();
    auto first = std::dynamic_pointer_cast<MovieSummaryCollectionViewCell>(view->visibleCells().front());
    ASSERT_TRUE(first);
    EXPECT_FALSE(view->isEmpty());

    // Equal summaries in new objects: neither kept nor shown (no reload); a changed list is.
    view->setMovieSummaries(movies(3));
    view->layoutIfNeeded();
    EXPECT_EQ(view->movieSummaries().front(), original.front());
    EXPECT_EQ(first->trailer(), original.front());
    view->setMovieSummaries(movies(3, "other"));
    view->layoutIfNeeded();
    // Fetched again because a reload may put a different cell in the first row.
    first = std::dynamic_pointer_cast<MovieSummaryCollectionViewCell>(view->visibleCells().front());
    EXPECT_EQ(*first->trailer()->uid(), "other0");

    // The last row's separator is hidden, the others' are not.
    const auto cells = view->visibleCells();
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_FALSE(std::dynamic_pointer_cast<MovieSummaryCollectionViewCell>(cells[0])->separator()->isHidden());
    EXPECT_TRUE(std::dynamic_pointer_cast<MovieSummaryCollectionViewCell>(cells[2])->separator()->isHidden());

    view->setMovieSummaries({});
    EXPECT_TRUE(view->isEmpty());
    // The label is in the view only while the list is empty, and it is there even before a message
    // has been set.
    EXPECT_EQ(view->emptyMessageLabel()->superview(), view.get());
    EXPECT_EQ(view->emptyMessage(), "");
    view->setEmptyMessage("Nothing here.");
    // The label is centred by layout, so its frame is read only after this pass.
    view->layoutIfNeeded();
    const CGRect label = view->emptyMessageLabel()->frame();
    EXPECT_NEAR(CGRectGetMidX(label), CGRectGetMidX(view->bounds()), 0.5);
    view->setMovieSummaries(movies(1));
    EXPECT_FALSE(view->isEmpty());
    EXPECT_EQ(view->emptyMessageLabel()->superview(), nullptr);
}

TEST_F(MovieList, ATapNamesTheMovieAndATapOutsideTheListIsIgnored) {
    auto view = list({320, 600}, 4);
    auto owner = std::make_shared<Owner>();
    view->setSelectionDelegate(owner);
    view->setMovieSummaries(movies(2));
    view->collectionView_didSelectItemAtIndexPath(view.get(), NSIndexPath::indexPathForItem_inSection(1, 0));
    // There are only two movies, so item 5 has none behind it, and the owner must hear nothing.
    view->collectionView_didSelectItemAtIndexPath(view.get(), NSIndexPath::indexPathForItem_inSection(5, 0));
    ASSERT_EQ(owner->selected.size(), 1u);
    EXPECT_EQ(*owner->selected[0]->uid(), "m1");
    // Without an index path the lookup gives no movie instead of failing.
    EXPECT_FALSE(view->movieSummaryAtIndexPath(std::nullopt));
    EXPECT_EQ(view->indexPathForMovieSummary(view->movieSummaries()[1])->item(), 1);
}

TEST_F(MovieList, PostersLoadOnlyWhileScrollingSlowly) {
    auto view = list({320, 300});
    view->setMovieSummaries(movies(30));
    view->layoutIfNeeded();
    double now = kNow1970;
    // The list times its scroll samples with NSDate, so the test steps time by changing now. The
    // value is converted because NSDate counts from its own reference date, not from 1970.
    NSDate::setClock([&] { return NSDate::dateWithTimeIntervalSince1970(now).timeIntervalSinceReferenceDate(); });
    auto scrollTo = [&](CGFloat y, double afterSeconds) {
        now += afterSeconds;
        view->setContentOffset(CGPointMake(0, y));  // tells the list, its own delegate
    };
    scrollTo(10, 0.1);  // the first sample after a reset only records
    EXPECT_TRUE(view->canLoadImages());
    // Speed is the distance since the last sample divided by the time since then. Loading stops at
    // 5 points per ms and is back at 3, so the limit lies between them.
    scrollTo(60, 0.010);  // 50 points in 10 ms: 5 points per ms
    EXPECT_FALSE(view->canLoadImages());
    EXPECT_TRUE(view->imageLoadingWasDisabled());
    scrollTo(90, 0.010);  // 3 points per ms
    EXPECT_TRUE(view->canLoadImages());
    // Dividing 5 points by zero time gives no usable speed, so the list takes the sample as too
    // fast and holds the posters back.
    scrollTo(95, 0);  // no time between samples: too fast
    EXPECT_FALSE(view->canLoadImages());
    // Settling resets the tracking and allows loading again.
    view->scrollViewDidEndDecelerating(view.get());
    EXPECT_TRUE(view->canLoadImages());
    EXPECT_FALSE(view->imageLoadingWasDisabled());
    // Zero marks that there is no earlier sample, so the next scroll only records its position and
    // time.
    EXPECT_EQ(view->scrollTrackingLastScrollTime(), 0);
}

TEST_F(MovieList, StylesSetTheirLayoutAndOptionsAndRowsFollowTheWidth) {
    auto view = list({320, 600});
    const struct {
        MovieSummaryCollectionViewStyle style;
        UICollectionViewScrollDirection direction;
        CGFloat lineSpacing;
        UIEdgeInsets inset;
        MovieSummaryCollectionViewOptions options;
    } cases[] = {
        {0, UICollectionViewScrollDirectionVertical, 11, {14, 0, 10, 0}, 0x10},
        {1, UICollectionViewScrollDirectionHorizontal, 10, {}, 0x10},
        {2, UICollectionViewScrollDirectionHorizontal, 10, {}, 0},
        {4, UICollectionViewScrollDirectionVertical, 0, {10, 0, 0, 0}, 0x74},
    };
    // One view goes through all the styles, so each must overwrite everything the previous one
    // set. The last case leaves the view in style 4, which the row checks after the loop rely on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        view->setStyle(c.style);
        EXPECT_EQ(view->flowLayout()->scrollDirection(), c.direction);
        EXPECT_EQ(view->flowLayout()->minimumLineSpacing(), c.lineSpacing);
        EXPECT_EQ(view->flowLayout()->sectionInset(), c.inset);
        EXPECT_EQ(view->options(), c.options);
    }
    view->setMovieSummaries(movies(2));
    view->layoutIfNeeded();
    EXPECT_EQ(view->visibleCells().front()->frame().size, CGSizeMake(320, 70));
    // Rows take their width from the list, so a new frame must change the item size at the next
    // layout; the height of 70 stays.
    view->setFrame(CGRectMake(0, 0, 400, 600));
    view->layoutIfNeeded();
    EXPECT_EQ(view->visibleCells().front()->frame().size, CGSizeMake(400, 70));
}

TEST_F(MovieList, RowsShareTheListsKeptLayoutsUntilItsWidthChanges) {
    // The list hands its rows one set of kept layouts: each row solved once is kept (ranks differ,
    // so every row has its own); the rows of a new width replace them; grid cells keep none.
    auto view = list({320, 600}, 4);
    view->setMovieSummaries(movies(30));
    view->layoutIfNeeded();
    auto rowOf = [](const UICollectionViewCellRef& cell) { return std::static_pointer_cast<MovieSummaryCollectionViewCell>(cell); };
    const auto cells = view->visibleCells();
    ASSERT_GT(cells.size(), 2u);
    // Holding on to this object shows later whether the list goes on using the same store or makes
    // another.
    const auto layouts = rowOf(cells.front())->rowLayouts();
    ASSERT_TRUE(layouts);
    for (const auto& cell : cells) EXPECT_EQ(rowOf(cell)->rowLayouts(), layouts);
    EXPECT_EQ(layouts->size(), cells.size());

    // Going to the end brings up rows not shown before, and each adds its own entry to the store.
    view->setContentOffset({0, view->maximumContentOffset().y});
    view->layoutIfNeeded();
    const size_t seen = layouts->size();
    EXPECT_GT(seen, cells.size());
    view->setContentOffset({0, 0});
    view->layoutIfNeeded();
    EXPECT_EQ(layouts->size(), seen) << "rows seen before are put back, not kept again";

    view->setFrame(CGRectMake(0, 0, 400, 600));
    view->layoutIfNeeded();
    EXPECT_EQ(view->visibleCells().front()->frame().size.width, 400);
    // The same object now holds only the rows laid out at 400 points. Had the old width's entries
    // stayed, the count would be higher than the number of visible rows.
    EXPECT_EQ(layouts->size(), view->visibleCells().size());

    // Changing to the grid must also take the store away from cells that may have served as rows.
    view->setStyle(0);
    view->layoutIfNeeded();
    for (const auto& cell : view->visibleCells()) EXPECT_FALSE(rowOf(cell)->rowLayouts());
}

}  // namespace

namespace {

// The contextual menu, once installed: a long press on a movie offers its actions in a sheet titled
// with the movie, unless the owner says no; a press beside the movies offers nothing; the showtimes
// entry follows the switch; a picked action reaches the owner with its movie.
TEST_F(MovieList, ALongPressOffersTheMovieActionsOnceInstalled) {
    auto view = list({320, 600}, 4);
    auto owner = std::make_shared<Owner>();
    view->setSelectionDelegate(owner);
    auto summaries = movies(2);
    summaries[1]->setInTheaters(true);
    view->setMovieSummaries(summaries);
    // The touches below are aimed at cell frames, so the rows have to be laid out first.
    fixture_.window->layoutIfNeeded();
    EXPECT_FALSE(view->actionController()) << "dormant until an owner installs it";

    view->installContextualMenu();
    ASSERT_TRUE(view->actionController());
    ASSERT_TRUE(view->longPressRecognizer());
    view->setSupportsShowtimeMovieAction(true);
    // This is the full set, with both favorites entries. What a given movie is offered is narrowed
    // down from it, as the check after the press shows.
    EXPECT_EQ(titlesOf(view->actionController()->allActions()),
              (std::vector<std::string>{"Play Trailer", "Showtimes", "Add to Favorites", "Remove from Favorites"}));

    UITouchSynthesizer touch(fixture_.window);
    auto cell = view->cellForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(1, 0));
    ASSERT_TRUE(cell);
    // The synthesizer works in window coordinates, so the middle of the second row is converted
    // from the list's own.
    const CGPoint onSecond = view->convertPoint_toView(CGPointMake(CGRectGetMidX(cell->frame()), CGRectGetMidY(cell->frame())),
                                                       fixture_.window.get());
    touch.longPress(onSecond, 1);
    ASSERT_EQ(owner->presented.size(), 1u);
    ASSERT_TRUE(owner->presented[0]);
    EXPECT_EQ(owner->presented[0]->title(), "Movie 1");
    // Only one of the two favorites entries fits a movie at a time, so "Remove from Favorites"
    // drops out here.
    EXPECT_EQ(titlesOf(view->actionController()->availableActions()),
              (std::vector<std::string>{"Play Trailer", "Showtimes", "Add to Favorites"}));
    // Index 1 is "Showtimes" in the list just checked. The action is run directly, since the sheet
    // was only recorded.
    view->actionController()->performAction_sender(view->actionController()->availableActions()[1], nullptr);
    ASSERT_EQ(owner->performed.size(), 1u);
    EXPECT_EQ(owner->performed[0].first, "Showtimes");
    EXPECT_EQ(owner->performed[0].second, summaries[1]);

    view->setSupportsShowtimeMovieAction(false);
    EXPECT_EQ(titlesOf(view->actionController()->availableActions()), (std::vector<std::string>{"Play Trailer", "Add to Favorites"}))
        << "the offered actions are reloaded for the movie the sheet is about";

    // The owner is still asked about the movie, but its refusal must keep the sheet away, so the
    // count of presented sheets stays at one.
    owner->allowsMenu = false;
    touch.longPress(onSecond, 1);
    EXPECT_EQ(owner->asked.back(), summaries[1]);
    // Cleared so that the missing sheet after the next press comes from the lack of a movie, not
    // from this refusal.
    owner->allowsMenu = std::nullopt;
    // Two rows of 70 points below an inset of 10 end at 150, so a press at 590 is well below them.
    // The owner is asked with a null movie, and even without a refusal no sheet appears.
    touch.longPress(view->convertPoint_toView(CGPointMake(300, 590), fixture_.window.get()), 1);
    EXPECT_EQ(owner->asked.back(), nullptr);
    EXPECT_EQ(owner->presented.size(), 1u) << "refused, and beside the movies: no sheet";
}

} // namespace

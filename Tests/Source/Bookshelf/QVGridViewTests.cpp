/*
 * Drives a grid view through its geometry, the reuse of cells while scrolling, batched inserts and
 * deletes, taps, reordering drags, autoscroll and rotation. One recording object serves as data
 * source and delegate: the grid asks it for cells and reports to it, and the tests read what it
 * noted. When items come or go, the test changes the object's list itself, alongside the matching
 * call on the grid. Time moves through the media clock or the touch synthesizer's waits, which
 * lets a test look at the grid between two stages of an animation.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Bookshelf/QVGridView.h"
#include "Bookshelf/QVGridViewCell.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UITouchSynthesizer.h"

namespace {

// A data source over a list of item numbers that records what the grid asks of it, and a delegate
// that records the grid's reports.
class Items : public QVGridViewDataSource, public QVGridViewDelegate {
public:
    // Items start out equal to their index, so a title such as "Book 45" tells which item a cell
    // was filled with, even after inserts and deletes have moved it.
    explicit Items(int n) {
        for (int i = 0; i < n; ++i) items.push_back(i);
    }
    int32_t numberOfCellsInGridView(QVGridView*) override {
        ++countReads;
        return static_cast<int32_t>(items.size());
    }
    // The pool is asked first, and a cell is made when it has none to give. The title is set on
    // both paths because a reused cell must not keep its last item's. The checked at() throws if
    // the grid asks for an index past the end of the list.
    QVGridViewCellRef gridView_cellForIndex(QVGridView* grid, int32_t index) override {
        ++cellRequests;
        QVGridViewCellRef cell = grid->dequeueReusableCell();
        if (cell) ++reused;
        else cell = std::make_shared<QVGridViewCell>(CGRectMake(0, 0, 75, 75));
        cell->setTitle("Book " + std::to_string(items.at(static_cast<size_t>(index))));
        return cell;
    }
    unsigned gridViewDelegateOperations() const override { return operations; }
    // Unset, redirect lets the touched index through; NotFound refuses the touch, and another
    // index is selected in its place.
    int32_t gridView_willSelectItemAtIndex(QVGridView*, int32_t index) override { return redirect ? *redirect : index; }
    void gridView_didSelectItemAtIndex(QVGridView*, int32_t index) override { selected.push_back(index); }
    void gridView_moveCellAtIndex_toIndex(QVGridView*, int32_t from, int32_t to) override { moves.emplace_back(from, to); }
    bool gridView_canDeleteCellAtIndex(QVGridView*, int32_t) override { return true; }
    void gridView_shouldDeleteItemAtIndex(QVGridView*, uint32_t index) override { deleteRequests.push_back(index); }

    std::vector<int> items;
    unsigned operations = 0;
    std::optional<int32_t> redirect;
    int countReads = 0, cellRequests = 0, reused = 0;
    std::vector<int32_t> selected;
    std::vector<std::pair<int32_t, int32_t>> moves;
    std::vector<uint32_t> deleteRequests;
};

struct Grid {
    // The source is attached before the first layout, so the grid leaves the constructor with its
    // cells in place. It fills the window, so touch points match grid points as long as nothing is
    // scrolled.
    explicit Grid(int items, CGSize size = {320, 480}) : fixture(size), source(std::make_shared<Items>(items)) {
        grid = std::make_shared<QVGridView>(CGRectMake(0, 0, size.width, size.height));
        grid->setDataSource(source);
        grid->setDelegate(source);
        fixture.window->addSubview(grid);
        grid->layoutIfNeeded();
    }
    std::vector<int32_t> visibleIndexes() const {
        std::vector<int32_t> out;
        for (const auto& c : grid->visibleCells()) out.push_back(QVGridView::indexForCell(c.get()));
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string titleAt(int32_t i) const {
        QVGridViewCell* c = grid->visibleCellForIndex(i);
        return c ? c->title() : "";
    }
    ViewFixture fixture;
    std::shared_ptr<Items> source;
    QVGridViewRef grid;
};

TEST(QVGridViewTest, GeometryFollowsWidthInsetsAndDirection) {
    // There are as many columns as fit with at least 4 points between cells, and the leftover
    // width is shared out as spacing. At 320 that is four, as (320 + 4) / 79 is just over 4, with
    // 20 / 3 between them. Ten items then take three rows, 3 * 79 - 4 = 233 high, since no spacing
    // follows the last row. Direction 1 fills from the right, so item 0 starts at 320 - 75 = 245.
    const struct {
        CGFloat width;
        UIEdgeInsets inset;
        int32_t direction;
        int32_t columns;
        CGFloat spacing;
        int32_t index;
        CGFloat x, y;
        CGFloat contentHeight;
    } cases[] = {
        // 10 items of 75 x 75 with 4 x 4 spacing.
        {320, {0, 0, 0, 0}, 0, 4, 20.0 / 3, 5, QVGridView::roundToPixels(75 + 20.0 / 3), 79, 233},
        {320, {0, 0, 0, 0}, 1, 4, 20.0 / 3, 0, 245, 0, 233},
        {320, {10, 20, 6, 20}, 0, 3, 55.0 / 2, 4, 20 + QVGridView::roundToPixels(75 + 27.5), 10 + 79, 10 + 6 + 4 * 79 - 4},
        {75, {0, 0, 0, 0}, 0, 1, 0, 1, 0, 79, 10 * 79 - 4},
    };
    // With insets, 280 points hold three columns and leave 55 for two gaps; four rows and the
    // insets make 10 + 6 + 312 = 328. The single column has no gap, so its spacing must come out
    // as 0 although there is nothing to divide by.
    for (const auto& c : cases) {
        ViewFixture f({c.width, 400});
        auto source = std::make_shared<Items>(10);
        auto grid = std::make_shared<QVGridView>(CGRectMake(0, 0, c.width, 400));
        grid->setGridInset(c.inset);
        grid->setLayoutDirection(c.direction);
        grid->setDataSource(source);
        f.window->addSubview(grid);
        grid->layoutIfNeeded();
        SCOPED_TRACE(testing::Message() << "width " << c.width << " direction " << c.direction);
        EXPECT_EQ(grid->numberOfColumns(), c.columns);
        EXPECT_NEAR(grid->cellSpacing().width, c.spacing, 1e-4);
        const CGRect r = grid->rectForCellAtIndex(c.index);
        EXPECT_NEAR(r.origin.x, c.x, 1e-4);
        EXPECT_NEAR(r.origin.y, c.y, 1e-4);
        EXPECT_NEAR(grid->contentSize().height, c.contentHeight, 1e-4);
    }
}

TEST(QVGridViewTest, AGridNarrowerThanACellHasNoColumnsAndShowsNothing) {
    // A width of 60 holds no cell of 75. Rows, rectangles, ranges and hit tests then have to give
    // their empty answers, although there are ten items.
    Grid g(10, {60, 400});
    EXPECT_EQ(g.grid->numberOfColumns(), 0);
    EXPECT_EQ(g.grid->numberOfRows(), 0);
    EXPECT_TRUE(CGRectIsNull(g.grid->rectForCellAtIndex(0)));
    EXPECT_EQ(g.grid->rangeOfVisibleCells().location, NSNotFound);
    EXPECT_TRUE(g.grid->visibleCells().empty());
    EXPECT_EQ(g.grid->cellAtPoint({10, 10}), nullptr);
}

TEST(QVGridViewTest, AnEmptyGridInstallsNoCell) {
    Grid g(0);
    EXPECT_EQ(g.grid->rangeOfVisibleCells().location, NSNotFound);
    EXPECT_TRUE(g.grid->visibleCells().empty());
    EXPECT_EQ(g.grid->cellForIndex(QVGridView::NotFound), nullptr);
}

TEST(QVGridViewTest, OnlyVisibleRowsHaveCellsAndScrolledAwayCellsAreReused) {
    Grid g(200);
    // 480 points show rows 0..6 (7 rows of 79): 28 cells.
    EXPECT_EQ(g.grid->rangeOfVisibleCells().length, 28u);
    EXPECT_EQ(g.grid->visibleCells().size(), 28u);
    // A step of one row needs four new cells, so ten steps ask for 40 and well over 20 should come
    // from the pool. At 790 the first row is 10, and rows 10 to 16 hold items 40 to 67.
    for (int step = 1; step <= 10; ++step) {
        g.grid->setContentOffset({0, 79.0 * step});
        g.grid->layoutIfNeeded();
    }
    const auto shown = g.visibleIndexes();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 40);
    EXPECT_EQ(shown.back(), 40 + 27);
    EXPECT_EQ(g.grid->visibleCells().size(), 28u);
    EXPECT_GT(g.source->reused, 20) << "cells leaving the rows go back to the pool and are handed out again";
    EXPECT_EQ(g.titleAt(45), "Book 45");
    EXPECT_EQ(g.grid->visibleCellForIndex(45)->superview(), g.grid.get());
}

// Scrolling leaves the cells already placed where they are; whatever changes the cells' geometry or
// their places must still move every one of them, including the scroll right after it.
TEST(QVGridViewTest, EveryCellSitsAtItsRectangleAfterScrollsAndGeometryChanges) {
    Grid g(200);
    // The test forces no layout between a change below and the scroll after it, so the grid has to
    // cope with both together.
    const auto scrollBy = [&g](CGFloat dy) {
        g.grid->setContentOffset({0, g.grid->contentOffset().y + dy});
        g.grid->layoutIfNeeded();
    };
    // The steps build on one another: a later one starts from the sizes, insets and offset left by
    // those before it, so their order is part of the test.
    const struct {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"scrolled into a row", [&] { scrollBy(79 * 3 + 10); }},
        {"scrolled a row's cells away", [&] { for (int i = 0; i < 5; ++i) scrollBy(20); }},
        {"wider", [&] { g.grid->setFrame(CGRectMake(0, 0, 420, 480)); }},
        {"larger cells", [&] { g.grid->setCellSize({60, 90}); }},
        {"insets", [&] { g.grid->setGridInset({8, 12, 8, 12}); }},
        {"right to left", [&] { g.grid->setLayoutDirection(1); }},
        {"spacing", [&] { g.grid->setMinimumGridSpacing({10, 14}); }},
        {"an insert above the visible cells", [&] {
             // The list is changed first, so that it already holds the new item when the grid asks
             // for cells.
             g.source->items.insert(g.source->items.begin(), 999);
             g.grid->insertCellAtIndex_animated(0, false);
         }},
        {"a reordering drag's swap", [&] {
             // The swap is called directly, without a touch, so the grabbed cell has to be set by
             // hand. It is let go before the scroll, and the check at the end then applies to it
             // as to the others.
             const auto first = static_cast<int32_t>(g.grid->rangeOfVisibleCells().location);
             g.grid->setGrabbedCell(std::static_pointer_cast<QVGridViewCell>(g.grid->visibleCellForIndex(first)->sharedView()));
             g.grid->_swapGrabbedCell_withOtherCell(g.grid->grabbedCell().get(), g.grid->visibleCellForIndex(first + 2));
             g.grid->setGrabbedCell(nullptr);
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        scrollBy(20);
        const NSRange range = g.grid->rangeOfVisibleCells();
        ASSERT_NE(range.location, NSNotFound);
        std::vector<int32_t> expected;
        // Comparing with the full run of indexes finds a missing cell as well as two cells for one
        // item, which a count alone could miss.
        for (size_t i = range.location; i < range.location + range.length; ++i) expected.push_back(static_cast<int32_t>(i));
        EXPECT_EQ(g.visibleIndexes(), expected);
        for (const auto& cell : g.grid->visibleCells()) {
            const int32_t i = QVGridView::indexForCell(cell.get());
            EXPECT_TRUE(CGRectEqualToRect(cell->frame(), g.grid->rectForCellAtIndex(i))) << "cell " << i;
        }
    }
}

TEST(QVGridViewTest, DeletesShrinkThenCloseUpFromTheEnd) {
    Grid g(10);
    auto* cell6 = g.grid->visibleCellForIndex(6);
    g.grid->beginUpdates();
    // The higher index is erased first, so the other erasure cannot shift it. The grid's calls go
    // the other way round and use the numbering from before the batch, so 5 still means the old
    // item 5 after 2 was deleted.
    g.source->items.erase(g.source->items.begin() + 5);
    g.source->items.erase(g.source->items.begin() + 2);
    g.grid->deleteCellAtIndex_animated(2, true);
    g.grid->deleteCellAtIndex_animated(5, true);
    g.grid->endUpdates();
    EXPECT_EQ(g.grid->numberOfItems(), 10) << "the items go when the shrink ends";
    EXPECT_NEAR(g.grid->visibleCellForIndex(2)->transform().a, 0.001, 1e-9);
    // This ends just after the shrink, and the step of 0.31 below just after the close-up, so each
    // stage is seen by itself.
    CAMediaClock::step(0.21);
    EXPECT_EQ(g.grid->numberOfItems(), 8);
    // Two deleted items came before item 6, so it becomes 6 - 2 = 4. The pointer was taken before
    // the batch and shows that the same cell moves up.
    EXPECT_EQ(QVGridView::indexForCell(cell6), 4) << "the cells after both close up";
    CAMediaClock::step(0.31);
    g.grid->layoutIfNeeded();
    EXPECT_EQ(g.visibleIndexes(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(g.titleAt(i), "Book " + std::to_string(g.source->items[static_cast<size_t>(i)]));
}

TEST(QVGridViewTest, InsertsAndReloadsWaitForARunningDeleteAndReloadDataRunsOnceAfterTheBatch) {
    Grid g(6);
    g.source->items.erase(g.source->items.begin());
    g.grid->deleteCellAtIndex_animated(0, true);
    // The insert index counts in the list without the deleted item: 1, 2, 3 becomes 1, 99, 2, 3.
    // The grid must keep that order and finish the delete first.
    g.source->items.insert(g.source->items.begin() + 1, 99);
    g.grid->insertCellAtIndex_animated(1, true);
    EXPECT_EQ(g.grid->numberOfItems(), 6) << "nothing applied while the delete animates";
    CAMediaClock::step(0.21);
    EXPECT_EQ(g.grid->numberOfItems(), 5);
    CAMediaClock::step(0.31);
    EXPECT_EQ(g.grid->numberOfItems(), 6) << "the insert follows the close-up";
    g.grid->layoutIfNeeded();
    EXPECT_EQ(g.titleAt(1), "Book 99");

    // Reads of the item count stand for full reloads: three requests inside the batch read
    // nothing, and its end answers them with a single read.
    const int reads = g.source->countReads;
    g.grid->beginUpdates();
    g.grid->reloadData();
    g.grid->reloadData();
    g.grid->reloadCellAtIndex(0);
    EXPECT_EQ(g.source->countReads, reads);
    g.grid->endUpdates();
    EXPECT_EQ(g.source->countReads, reads + 1);
}

TEST(QVGridViewTest, TapsSelectThroughTheDelegate) {
    Grid g(10);
    g.source->operations = QVGridViewDelegate::DidSelectItemAtIndex | QVGridViewDelegate::WillSelectItemAtIndex;
    // Grid's constructor set the delegate while its mask was still 0. It is taken off and put back
    // so that the grid meets the new mask, and the null between them keeps the second call from
    // being a mere repeat.
    g.grid->setDelegate(nullptr);
    g.grid->setDelegate(g.source);
    UITouchSynthesizer touch(g.fixture.window);
    // Column 1 runs from about 81.7 to 156.7 and row 1 from 79 to 154, so the point hits item 1 *
    // 4 + 1 = 5.
    touch.tap({120, 100});  // row 1, column 1
    EXPECT_EQ(g.source->selected, (std::vector<int32_t>{5}));
    EXPECT_TRUE(g.grid->visibleCellForIndex(5)->isHighlighted()) << "the tapped cell keeps its highlight";
    g.source->redirect = QVGridView::NotFound;
    touch.tap({20, 20});
    EXPECT_EQ(g.source->selected.size(), 1u) << "a refused touch selects nothing";
    g.source->redirect = 3;
    // The finger lands on item 0, but the delegate's answer decides what is reported.
    touch.tap({20, 20});
    EXPECT_EQ(g.source->selected.back(), 3);
}

TEST(QVGridViewTest, HoldingInEditModeDragsACellAndReportsTheMoveOnRelease) {
    Grid g(12);
    g.source->operations = QVGridViewDelegate::MoveCell | QVGridViewDelegate::DidSelectItemAtIndex;
    g.grid->setDelegate(nullptr);
    g.grid->setDelegate(g.source);
    g.grid->setEditing(true);
    g.grid->layoutIfNeeded();
    // Cells are held by pointer because the drag changes their indexes.
    auto* cell2 = g.grid->visibleCellForIndex(2);
    auto* cell3 = g.grid->visibleCellForIndex(3);
    auto* cell5 = g.grid->visibleCellForIndex(5);
    UITouchSynthesizer touch(g.fixture.window);
    const CGPoint start = CGPointMake(CGRectGetMidX(cell2->frame()), CGRectGetMidY(cell2->frame()));
    touch.down(start);
    touch.wait(0.1);
    ASSERT_EQ(g.grid->grabbedCell().get(), cell2);
    EXPECT_TRUE(cell2->isGrabbed());
    const CGPoint target = CGPointMake(CGRectGetMidX(cell5->frame()), CGRectGetMidY(cell5->frame()));
    // Going halfway first makes the drag more than one move. Taking 2 to 5 shifts the cells
    // between by one place: 3 to 2, 4 to 3 and 5 to 4.
    touch.moveTo({(start.x + target.x) / 2, (start.y + target.y) / 2});
    touch.moveTo(target);
    EXPECT_EQ(QVGridView::indexForCell(cell2), 5);
    EXPECT_EQ(QVGridView::indexForCell(cell3), 2);
    EXPECT_EQ(QVGridView::indexForCell(cell5), 4);
    touch.up();
    // The places passed on the way are not reported; the delegate gets one pair, from the first
    // place to the last.
    EXPECT_EQ(g.source->moves, (std::vector<std::pair<int32_t, int32_t>>{{2, 5}}));
    EXPECT_TRUE(g.source->selected.empty()) << "a drop is not a tap";
    CAMediaClock::step(0.3);
    EXPECT_EQ(g.grid->grabbedCell(), nullptr);
    EXPECT_TRUE(g.grid->isScrollEnabled());

    // Lifted and put back where it was: nothing to report.
    auto* cell0 = g.grid->visibleCellForIndex(0);
    const CGPoint at0 = CGPointMake(CGRectGetMidX(cell0->frame()), CGRectGetMidY(cell0->frame()));
    touch.down(at0);
    touch.wait(0.1);
    // Three points are too few to reach another cell, so the list of moves stays at one.
    touch.moveTo({at0.x + 3, at0.y + 3});
    touch.up();
    EXPECT_EQ(g.source->moves.size(), 1u);
}

TEST(QVGridViewTest, AutoscrollSpeedsNearTheEdges) {
    const struct {
        // The nearer the edge, the larger the scroll step: 14 at the edge itself, falling to 0 at
        // 40 points from it.
        float proximity, distance;
    } steps[] = {{0, 14}, {10, 10}, {25, 5}, {35, 2}, {40, 0}};
    for (const auto& s : steps) EXPECT_EQ(QVGridView::autoscrollDistanceForProximityToEdge(s.proximity), s.distance);

    Grid g(200);
    // An offset of 800 leaves room to scroll both ways, and the grab at 240 is far from either
    // edge, so no scrolling is due before the finger moves.
    g.grid->setContentOffset({0, 800});
    g.grid->setEditing(true);
    g.grid->layoutIfNeeded();
    UITouchSynthesizer touch(g.fixture.window);
    touch.down({40, 240});
    touch.wait(0.1);
    ASSERT_NE(g.grid->grabbedCell(), nullptr);
    // Window points: the grid fills the window, 480 high.
    const struct {
        // The sign gives the direction: negative near the top edge and positive near the bottom
        // one.
        CGFloat y;
        float distance;
    } cases[] = {{30, -4}, {480 - 30, 9}, {480 - 70, 2}, {480 - 90, 0}};
    for (const auto& c : cases) {
        touch.moveTo({40, c.y});
        EXPECT_EQ(g.grid->autoscrollDistance(), c.distance) << "finger at " << c.y;
    }
    touch.moveTo({40, 480 - 30});
    const CGFloat before = g.grid->contentOffset().y;
    touch.wait(0.1);
    EXPECT_GT(g.grid->contentOffset().y, before) << "the timer keeps scrolling while the finger rests";
    touch.up();
}

TEST(QVGridViewTest, TheCloseBoxAsksTheDelegateToDelete) {
    Grid g(4);
    g.source->operations = QVGridViewDelegate::CanDeleteCellAtIndex | QVGridViewDelegate::DeleteItemAtIndex;
    g.grid->setDelegate(nullptr);
    g.grid->setDelegate(g.source);
    g.grid->setEditing(true);
    g.grid->layoutIfNeeded();
    auto* cell = g.grid->visibleCellForIndex(1);
    ASSERT_TRUE(cell->canDelete());
    ASSERT_NE(cell->closeBox(), nullptr);
    CAMediaClock::step(0.25);
    EXPECT_EQ(cell->closeBox()->alpha(), 1);
    cell->closeBox()->sendActionsForControlEvents(UIControlEventTouchUpInside, nullptr);
    EXPECT_EQ(g.source->deleteRequests, (std::vector<uint32_t>{1}));
}

}  // namespace

namespace {

// Four columns upright, six on its side.
class TurningItems : public Items {
public:
    // Setting the mask here puts it in place before a grid gets this object as its delegate, so
    // the delegate need not be set twice.
    TurningItems() : Items(30) { operations = QVGridViewDelegate::NumberOfColumns; }
    int32_t gridView_numberOfColumnsFor(QVGridView*, int32_t orientation) override { return orientation >= 3 ? 6 : 4; }
};

TEST(QVGridViewTest, RotationCrossfadesPicturesAndLeavesNoContainers) {
    ViewFixture f({480, 480});
    auto source = std::make_shared<TurningItems>();
    auto grid = std::make_shared<QVGridView>(CGRectMake(0, 0, 320, 480));
    grid->setDataSource(source);
    grid->setDelegate(source);
    f.window->addSubview(grid);
    grid->layoutIfNeeded();
    // Column 5 does not exist among four columns; among six, row 1, column 5 is item 1 * 6 + 5 =
    // 11.
    EXPECT_EQ(grid->indexForX_Y_forOrientation(5, 1, 1), QVGridView::NotFound);
    EXPECT_EQ(grid->indexForX_Y_forOrientation(5, 1, 3), 11);

    // The order matters: start cells are gathered while the grid still has its upright frame, and
    // the new frame and orientation must be in place before performRotationWithDuration fills in
    // the end cells.
    grid->prepareToRotateToInterfaceOrientation(3);
    ASSERT_TRUE(grid->isRotating());
    // This refers to the grid's own containers, so the test reads it no later than
    // cleanupAfterRotation.
    const auto& matrix = grid->rotationContainers();
    ASSERT_EQ(matrix.size(), 6u);
    ASSERT_EQ(matrix[0].size(), 6u);
    EXPECT_NE(matrix[0][0]->startCell(), nullptr);
    EXPECT_EQ(matrix[0][5]->startCell(), nullptr) << "upright there is no sixth column";
    grid->setFrame(CGRectMake(0, 0, 480, 320));
    grid->setOrientation(3);
    grid->performRotationWithDuration(0.4);
    // Item 5 moves from row 1, column 1 to row 0, column 5.
    EXPECT_EQ(QVGridView::indexForCell(matrix[0][5]->endCell().get()), 5);
    ASSERT_NE(matrix[1][1]->startCell(), nullptr);
    // On its side, row 5 would start at item 5 * 6 = 30, and the last item is 29. Upright the same
    // place held item 5 * 4 = 20, so it has a picture to fade out and none to fade in.
    EXPECT_EQ(matrix[5][0]->endSnapshot(), nullptr) << "row 5 on its side holds items past the end";
    // At 0.2 of 0.4 s an ordinary picture is half faded, while an emptied place, given half the
    // time, is already clear.
    CAMediaClock::step(0.2);
    EXPECT_NEAR(matrix[0][0]->startSnapshot()->layer()->presentationProperties().opacity, 0.5, 0.1);
    const auto& emptied = matrix[5][0];
    ASSERT_NE(emptied->startSnapshot(), nullptr);
    EXPECT_NEAR(emptied->startSnapshot()->layer()->presentationProperties().opacity, 0, 1e-6)
        << "a place left empty fades out in half the time";
    CAMediaClock::step(0.3);
    grid->cleanupAfterRotation();
    EXPECT_FALSE(grid->isRotating());
    grid->layoutIfNeeded();
    for (const auto& view : grid->subviews()) EXPECT_EQ(dynamic_cast<QVCellRotationContainer*>(view.get()), nullptr);
    EXPECT_EQ(grid->numberOfColumns(), 6);
    // With the containers gone, item 5 has to be shown by its real cell again, unhidden and in the
    // top row.
    QVGridViewCell* five = grid->visibleCellForIndex(5);
    ASSERT_NE(five, nullptr);
    EXPECT_FALSE(five->isHidden());
    EXPECT_EQ(five->frame().origin.y, 0);
}

}  // namespace

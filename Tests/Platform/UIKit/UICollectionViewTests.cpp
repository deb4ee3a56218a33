/*
 * These tests drive a collection view through layout, scrolling, selection, batch updates and
 * touches, and compare what it shows with what its data source and layout say. Strings in the data
 * source stand for items. A test edits them first and then announces the same change to the view,
 * and the step check afterwards reads the cells back. Animated changes move on a media clock that
 * the tests advance by hand, so a test can look at the start, the middle and the end of an
 * animation. The cell class counts its constructions in a static shared by the tests, so a test
 * either resets it or compares two readings.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/NSException.h"
#include "UIKit/UICollectionView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UITouchSynthesizer.h"
#include "ViewTestSupport.h"

namespace {
// The label's text tells which item a cell currently shows, which is how a recycled cell that was
// not filled again gets noticed. Construction is counted here because a cell taken back from the
// reuse queue does not run the constructor again.
class LabelCell : public UICollectionViewCell {
public:
    explicit LabelCell(CGRect frame) : UICollectionViewCell(frame) {
        label = std::make_shared<UILabel>();
        contentView()->addSubview(label);
        ++made;
    }
    std::shared_ptr<UILabel> label;
    // This lives for the whole process and carries over from one test to the next, so an absolute
    // bound on it needs a reset first.
    static inline int made = 0;
};

// One class and one reuse identifier serve section headers and footers alike; the title, written
// from kind and section when the view is handed out, tells them apart.
class Header : public UICollectionReusableView {
public:
    using UICollectionReusableView::UICollectionReusableView;
    std::string title;
};

// Items named by their value; answers the flow layout's questions when told to.
class Items : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    // The outer index is the section and the inner one the item. Tests change this directly, and
    // the view hears of it only through its insert, delete, move and reload calls.
    std::vector<std::vector<std::string>> sections;
    // An empty function, or nullopt from a set one, leaves the size to the layout's itemSize.
    std::function<std::optional<CGSize>(const NSIndexPath&)> size;
    std::set<NSIndexPath> unselectable;
    std::vector<std::string> log;

    // Texts record the place an item had at construction: Items(2, 3) holds "0.0" to "0.2" and
    // "1.0" to "1.2". They do not change when items move, so a text still names the same item
    // after a batch has shifted its index path.
    Items(int sectionCount, int items) {
        for (int s = 0; s < sectionCount; ++s) {
            sections.emplace_back();
            for (int i = 0; i < items; ++i) sections.back().push_back(std::to_string(s) + "." + std::to_string(i));
        }
    }
    int64_t numberOfSectionsInCollectionView(UICollectionView*) override { return int64_t(sections.size()); }
    // The section is not checked against the vector, so the view must ask for its section count
    // first and stay below it.
    int64_t collectionView_numberOfItemsInSection(UICollectionView*, int64_t s) override { return int64_t(sections[size_t(s)].size()); }
    UICollectionViewCellRef collectionView_cellForItemAtIndexPath(UICollectionView* cv, const NSIndexPath& p) override {
        auto cell = std::static_pointer_cast<LabelCell>(cv->dequeueReusableCellWithReuseIdentifier_forIndexPath("Cell", p));
        // The text is set on each request, since a dequeued cell may still carry the text of the
        // item it showed before. The static cast above relies on "Cell" being registered with
        // LabelCell.
        cell->label->setText(sections[size_t(p.section)][size_t(p.row)]);
        return cell;
    }
    UICollectionReusableViewRef collectionView_viewForSupplementaryElementOfKind_atIndexPath(UICollectionView* cv,
                                                                                           const std::string& kind,
                                                                                           const NSIndexPath& p) override {
        auto v = std::static_pointer_cast<Header>(cv->dequeueReusableSupplementaryViewOfKind_withReuseIdentifier_forIndexPath(kind, "H", p));
        v->title = kind + " " + std::to_string(p.section);
        return v;
    }
    std::optional<CGSize> collectionView_layout_sizeForItemAtIndexPath(UICollectionView*, UICollectionViewLayout*,
                                                                       const NSIndexPath& p) override {
        return size ? size(p) : std::nullopt;
    }
    bool collectionView_shouldSelectItemAtIndexPath(UICollectionView*, const NSIndexPath& p) override {
        // Logging comes before the answer, so a refused tap still leaves a "should select" entry
        // with no "did select" after it.
        log.push_back("should select " + name(p));
        return !unselectable.count(p);
    }
    void collectionView_didSelectItemAtIndexPath(UICollectionView*, const NSIndexPath& p) override { log.push_back("did select " + name(p)); }
    void collectionView_didDeselectItemAtIndexPath(UICollectionView*, const NSIndexPath& p) override {
        log.push_back("did deselect " + name(p));
    }
    static std::string name(const NSIndexPath& p) { return std::to_string(p.section) + "." + std::to_string(p.row); }
};

// Owns the window, the data source, the layout and the view for one test. When the constructor
// returns, the first layout pass has run, so cells and frames can be queried at once.
struct CollectionFixture {
    ViewFixture f{{320, 480}};
    std::shared_ptr<Items> items;
    UICollectionViewFlowLayoutRef flow = std::make_shared<UICollectionViewFlowLayout>();
    UICollectionViewRef cv;

    CollectionFixture(int sections, int count, CGRect frame = CGRectMake(0, 0, 320, 480),
                      const std::function<void(UICollectionViewFlowLayout&, Items&)>& setUp = nullptr)
        : items(std::make_shared<Items>(sections, count)) {
        // The hook runs before the view exists, so the first layout pass already uses the hook's
        // sizes and spacings and the tests need no invalidation of their own.
        if (setUp) setUp(*flow, *items);
        cv = std::make_shared<UICollectionView>(frame, flow);
        // Registration has to come before the layout pass below: that pass asks Items for cells
        // and headers, which dequeues them by these identifiers, and an unregistered identifier
        // throws.
        cv->registerClass_forCellWithReuseIdentifier<LabelCell>("Cell");
        cv->registerClass_forSupplementaryViewOfKind_withReuseIdentifier<Header>(UICollectionElementKindSectionHeader, "H");
        cv->registerClass_forSupplementaryViewOfKind_withReuseIdentifier<Header>(UICollectionElementKindSectionFooter, "H");
        cv->setDataSource(items);
        cv->setDelegate(items);
        f.window->addSubview(cv);
        cv->layoutIfNeeded();
    }

    // Every visible cell sits at its item's frame and shows its item; exactly the items in the bounds have cells.
    void expectCellsInStep() {
        std::vector<NSIndexPath> expected;
        // The expectation comes from the layout itself, asked for the current bounds, whose origin
        // follows the scroll offset. Headers and footers come back from the same query and are
        // dropped by category.
        for (const auto& a : cv->collectionViewLayout()->layoutAttributesForElementsInRect(cv->bounds())) {
            if (a->representedElementCategory() == UICollectionElementCategoryCell) expected.push_back(a->indexPath());
        }
        // A layout returns attributes in an order of its own, while the view lists its index paths
        // sorted, so the two are comparable only after sorting.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(cv->indexPathsForVisibleItems(), expected);
        for (const auto& p : cv->indexPathsForVisibleItems()) {
            auto cell = std::static_pointer_cast<LabelCell>(cv->cellForItemAtIndexPath(p));
            // A failed ASSERT leaves this helper only; the calling test carries on with its next
            // line.
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->label->text(), items->sections[size_t(p.section)][size_t(p.row)]) << Items::name(p);
            EXPECT_EQ(cell->frame(), cv->layoutAttributesForItemAtIndexPath(p)->frame()) << Items::name(p);
            EXPECT_EQ(cell->superview(), cv.get());
            EXPECT_FALSE(cell->isHidden()) << Items::name(p);
        }
    }
};
} // namespace

// In the vertical case the room is 320 - 10 - 10 = 300, and three items use 270, so each of the
// two gaps gets 15 and x runs 10, 115, 220. Down the page, the header's 30 plus the top inset of 5
// give 35, and lines follow every 60 points at 95 and 155. The last line ends at 205, the bottom
// inset brings the footer to 210, and its 20 points make the content 230 high.
TEST(UICollectionViewFlowLayout, PlacesItemsInLinesAfterHeadersInsideInsets) {
    struct Case {
        const char* name;
        UICollectionViewScrollDirection direction;
        CGSize viewSize, itemSize;
        UIEdgeInsets inset;
        CGFloat lineSpacing, itemSpacing;
        // Only the extent along the scroll direction counts: {0, 30} still gives a header 320 wide
        // in the vertical case, and {40, 0} one 200 high in the horizontal case. A zero extent
        // means no header or footer.
        CGSize header, footer;
        int count;
        // Holds a selection of items rather than a frame for each one. In the horizontal case a
        // third 60-point item would need 3 x 60 + 2 x 10 = 200 of the 180 available, so a column
        // takes two, with a gap of 180 - 120 = 60 between y 10 and y 130. Columns start at 40 + 5
        // = 45 and repeat every 50 + 20 = 70.
        std::map<int, CGRect> frames;
        CGRect headerFrame, footerFrame;
        CGSize content;
    } cases[] = {
        // Room 300 across: three 90-point items with the 10 left over shared by the two gaps; the
        // last line keeps those gaps.
        {"vertical", UICollectionViewScrollDirectionVertical, {320, 480}, {90, 50}, {5, 10, 5, 10}, 10, 10, {0, 30}, {0, 20}, 8,
         {{0, {{10, 35}, {90, 50}}}, {1, {{115, 35}, {90, 50}}}, {2, {{220, 35}, {90, 50}}}, {3, {{10, 95}, {90, 50}}},
          {6, {{10, 155}, {90, 50}}}, {7, {{115, 155}, {90, 50}}}},
         {{0, 0}, {320, 30}}, {{0, 210}, {320, 20}}, {320, 230}},
        // A lone item on the last line starts at the inset.
        {"vertical lone", UICollectionViewScrollDirectionVertical, {320, 480}, {90, 50}, {5, 10, 5, 10}, 10, 10, {0, 0}, {0, 0}, 4,
         {{3, {{10, 65}, {90, 50}}}}, CGRectNull, CGRectNull, {320, 120}},
        // Columns of two 60-point items in a room of 180 (the 50 left over goes into the gap),
        // stacked to the right after a 40-point header.
        {"horizontal", UICollectionViewScrollDirectionHorizontal, {300, 200}, {50, 60}, {10, 5, 10, 5}, 20, 10, {40, 0}, {0, 0}, 5,
         {{0, {{45, 10}, {50, 60}}}, {1, {{45, 130}, {50, 60}}}, {2, {{115, 10}, {50, 60}}}, {4, {{185, 10}, {50, 60}}}},
         {{0, 0}, {40, 200}}, CGRectNull, {240, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CollectionFixture t(1, c.count, CGRectMake(0, 0, c.viewSize.width, c.viewSize.height),
                            [&](UICollectionViewFlowLayout& flow, Items&) {
                                flow.setScrollDirection(c.direction);
                                flow.setItemSize(c.itemSize);
                                flow.setSectionInset(c.inset);
                                flow.setMinimumLineSpacing(c.lineSpacing);
                                flow.setMinimumInteritemSpacing(c.itemSpacing);
                                flow.setHeaderReferenceSize(c.header);
                                flow.setFooterReferenceSize(c.footer);
                            });
        for (const auto& [item, frame] : c.frames) {
            EXPECT_EQ(t.cv->layoutAttributesForItemAtIndexPath({0, item})->frame(), frame) << item;
        }
        auto header = t.flow->layoutAttributesForSupplementaryViewOfKind_atIndexPath(UICollectionElementKindSectionHeader, {0, 0});
        auto footer = t.flow->layoutAttributesForSupplementaryViewOfKind_atIndexPath(UICollectionElementKindSectionFooter, {0, 0});
        // The layout returns a null pointer for a header or footer with no extent; mapping it to
        // CGRectNull lets one comparison cover presence and absence.
        EXPECT_EQ(header ? header->frame() : CGRectNull, c.headerFrame);
        EXPECT_EQ(footer ? footer->frame() : CGRectNull, c.footerFrame);
        EXPECT_EQ(t.flow->collectionViewContentSize(), c.content);
        // The view's scrollable size is checked apart from the layout's answer, because the view
        // has to take it over during its layout pass.
        EXPECT_EQ(t.cv->contentSize(), c.content);
        if (header) {
            auto view = std::dynamic_pointer_cast<Header>(
                t.cv->supplementaryViewForElementKind_atIndexPath(UICollectionElementKindSectionHeader, {0, 0}));
            ASSERT_TRUE(view);
            EXPECT_EQ(view->title, std::string(UICollectionElementKindSectionHeader) + " 0");
            EXPECT_EQ(view->frame(), c.headerFrame);
        }
        t.expectCellsInStep();
    }
}

TEST(UICollectionViewFlowLayout, DelegateSizesLineThicknessAndRectQueries) {
    CollectionFixture t(2, 3, CGRectMake(0, 0, 200, 100), [](UICollectionViewFlowLayout& flow, Items& items) {
        flow.setMinimumInteritemSpacing(0);
        flow.setMinimumLineSpacing(0);
        items.size = [](const NSIndexPath& p) -> std::optional<CGSize> {
            if (p.row == 0) return CGSize{100, 40};
            if (p.row == 1) return CGSize{100, 20};
            return CGSize{200, 30};
        };
    });
    // Items are centred across their line's thickness; the second section follows the first.
    EXPECT_EQ(t.cv->layoutAttributesForItemAtIndexPath({0, 0})->frame(), CGRectMake(0, 0, 100, 40));
    // The first line is as thick as its tallest item, 40, so the 20-point item sits at (40 - 20) /
    // 2 = 10. The 200-wide item no longer fits beside the other two and starts a second line at
    // 40. That makes the section 70 high, which is where section 1 begins, and two such sections
    // give the 140 below.
    EXPECT_EQ(t.cv->layoutAttributesForItemAtIndexPath({0, 1})->frame(), CGRectMake(100, 10, 100, 20));
    EXPECT_EQ(t.cv->layoutAttributesForItemAtIndexPath({0, 2})->frame(), CGRectMake(0, 40, 200, 30));
    EXPECT_EQ(t.cv->layoutAttributesForItemAtIndexPath({1, 0})->frame(), CGRectMake(0, 70, 100, 40));
    EXPECT_EQ(t.cv->contentSize(), CGSizeMake(200, 140));
    std::vector<std::string> inRect;
    // The rectangle covers y 35 to 75. Item 0.0 reaches down to 40 and counts, 0.1 ends at 30 and
    // does not even though it shares that line, 0.2 spans 40 to 70, and 1.0 starts at 70.
    for (const auto& a : t.flow->layoutAttributesForElementsInRect(CGRectMake(0, 35, 200, 40))) inRect.push_back(Items::name(a->indexPath()));
    EXPECT_EQ(inRect, (std::vector<std::string>{"0.0", "0.2", "1.0"}));
    EXPECT_EQ(t.cv->indexPathForItemAtPoint({150, 5}), std::nullopt) << "above the centred item";
    EXPECT_EQ(t.cv->indexPathForItemAtPoint({150, 15}), (NSIndexPath{0, 1}));

    // A change of width prepares the layout again; scrolling does not.
    EXPECT_TRUE(t.flow->shouldInvalidateLayoutForBoundsChange(CGRectMake(0, 0, 300, 100)));
    // This rectangle has the current size and differs only in its origin, which is what a scroll
    // looks like to the layout.
    EXPECT_FALSE(t.flow->shouldInvalidateLayoutForBoundsChange(CGRectMake(0, 30, 200, 100)));
    t.cv->setFrame(CGRectMake(0, 0, 400, 100));
    t.cv->layoutIfNeeded();
    // At width 400 the items need 100 + 100 + 200 = 400, which fits exactly. The third one joins
    // the 40-point line and is centred at (40 - 30) / 2 = 5.
    EXPECT_EQ(t.cv->layoutAttributesForItemAtIndexPath({0, 2})->frame(), CGRectMake(200, 5, 200, 30)) << "all three fit one line now";
    t.expectCellsInStep();
}

TEST(UICollectionView, ScrollingThroughAThousandItemsKeepsOnlyVisibleCells) {
    // The reset must come before the fixture, whose constructor already makes the first cells.
    LabelCell::made = 0;
    CollectionFixture t(1, 1000, CGRectMake(0, 0, 320, 480), [](UICollectionViewFlowLayout& flow, Items&) {
        flow.setItemSize({100, 100});
    });
    // Three items a line, lines 110 apart: a 480-point window meets at most six lines, so 18 cells.
    size_t most = 0;
    // Steps of 45 are smaller than the 110 between lines, so lines are seen partly in and partly
    // out, and no line is skipped on the way down.
    for (CGFloat y = 0; y <= t.cv->maximumContentOffset().y; y += 45) {
        t.cv->setContentOffset({0, y});
        t.cv->layoutIfNeeded();
        most = std::max(most, t.cv->visibleCells().size());
        t.expectCellsInStep();
    }
    // A thousand items at three a line need 334 lines, the last holding one item; the spacing
    // after the last line is not part of the content.
    EXPECT_EQ(t.cv->contentSize().height, 334 * 110 - 10);
    EXPECT_LE(most, 18u);
    // Allows one line of three beyond the eighteen visible cells. A view that made cells instead
    // of reusing them would pass this within a few steps.
    EXPECT_LE(LabelCell::made, 21);
    // Waiting cells stay in the collection view, hidden; only the visible ones show.
    size_t cellsShown = 0, cellsInTree = 0;
    for (const auto& v : t.cv->subviews()) {
        // The scroll view may have subviews that are not cells, so the count goes by type.
        if (!dynamic_cast<UICollectionViewCell*>(v.get())) continue;
        ++cellsInTree;
        cellsShown += !v->isHidden();
    }
    EXPECT_EQ(cellsShown, t.cv->visibleCells().size());
    // Equality means that each cell constructed since the reset is still in the tree, either
    // showing or waiting, and that none was dropped and replaced.
    EXPECT_EQ(cellsInTree, size_t(LabelCell::made));
    for (const auto& cell : t.cv->visibleCells()) EXPECT_FALSE(cell->isHidden());

    // Scrolling to an item.
    struct Case {
        UICollectionViewScrollPosition position;
        int item;
        CGFloat expected;
    } cases[] = {{UICollectionViewScrollPositionTop, 300, 100 * 110},
                 {UICollectionViewScrollPositionCenteredVertically, 300, 100 * 110 + 50 - 240},
                 {UICollectionViewScrollPositionBottom, 300, 100 * 110 + 100 - 480},
                 {UICollectionViewScrollPositionTop, 999, 334 * 110 - 10 - 480}};
    for (const auto& c : cases) {
        t.cv->scrollToItemAtIndexPath_atScrollPosition_animated({0, c.item}, c.position, false);
        EXPECT_EQ(t.cv->contentOffset().y, c.expected) << c.position;
        // The test runs no layout pass after the scroll, so the cell has to be there as soon as it
        // is asked for.
        EXPECT_TRUE(t.cv->cellForItemAtIndexPath({0, c.item}));
    }
}

TEST(UICollectionView, BatchUpdatesKeepTheDataSourceAndTheCellsInStep) {
    CollectionFixture t(2, 10, CGRectMake(0, 0, 320, 480), [](UICollectionViewFlowLayout& flow, Items&) {
        flow.setItemSize({100, 40});
    });
    t.cv->selectItemAtIndexPath_animated_scrollPosition(NSIndexPath{0, 6}, false, UICollectionViewScrollPositionNone);
    // These pointers are taken before the batch so that identity can be compared afterwards: an
    // item that survives should keep its cell object and not merely get an equal one.
    auto cellOf06 = t.cv->cellForItemAtIndexPath({0, 6});
    auto cellOf09 = t.cv->cellForItemAtIndexPath({0, 9});
    // A reference into the outer vector, good only while no section is inserted or erased; the
    // section changes further down therefore go through t.items.
    auto& s0 = t.items->sections[0];
    bool finished = false;
    t.cv->performBatchUpdates_completion(
        [&] {
            // Delete 0.1 and 0.2, insert two at the front, move 0.9 to the end of section 1, reload 0.3.
            s0.erase(s0.begin() + 1, s0.begin() + 3);
            // After the two erasures and this insertion the section reads new a, new b, 0.0, 0.3,
            // 0.4 and so on to 0.9, so 0.6 is back at index 6 and 0.3 is at index 3.
            s0.insert(s0.begin(), {"new a", "new b"});
            // This must be a copy, because pop_back destroys the string that back() refers to.
            const std::string moved = s0.back();
            s0.pop_back();
            t.items->sections[1].push_back(moved);
            s0[3] = "reloaded";
            // Deletions, the reload and the source of the move name positions from before the
            // batch; insertions and the move's target name positions after it. The order of the
            // calls therefore does not shift the indexes.
            t.cv->deleteItemsAtIndexPaths({{0, 1}, {0, 2}});
            t.cv->insertItemsAtIndexPaths({{0, 0}, {0, 1}});
            t.cv->moveItemAtIndexPath_toIndexPath({0, 9}, {1, 10});
            t.cv->reloadItemsAtIndexPaths({{0, 3}});
            // The data source already holds nine items here, while the view still answers with the
            // count it had before the batch.
            EXPECT_EQ(t.cv->numberOfItemsInSection(0), 10) << "nothing applies inside the block";
        },
        [&](bool f) { finished = f; });
    // The batch animates: its completion waits for the end.
    EXPECT_FALSE(finished);
    CAMediaClock::stepInFrames(UICollectionView::kBatchAnimationDuration + 0.05);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(t.cv->lastUpdateError().empty()) << t.cv->lastUpdateError();
    // Ten items less two deleted, plus two inserted, less one moved away leave nine; section 1
    // gains the moved one.
    EXPECT_EQ(t.cv->numberOfItemsInSection(0), 9);
    EXPECT_EQ(t.cv->numberOfItemsInSection(1), 11);
    // 0.6 stays the same cell at its new place and stays selected; the moved item keeps its cell too.
    EXPECT_EQ(t.cv->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{{0, 6}}));
    EXPECT_EQ(t.cv->cellForItemAtIndexPath({0, 6}), cellOf06);
    EXPECT_TRUE(cellOf06->isSelected());
    if (auto moved = t.cv->cellForItemAtIndexPath({1, 10})) {
        EXPECT_EQ(moved, cellOf09);
    }
    t.expectCellsInStep();

    // Sections.
    t.items->sections.insert(t.items->sections.begin(), std::vector<std::string>{"x", "y"});
    t.cv->insertSections({0});
    // The selection belongs to the item, so a section inserted in front turns {0, 6} into {1, 6}.
    // Deleting that section below takes the selection with it.
    EXPECT_EQ(t.cv->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{{1, 6}}));
    t.expectCellsInStep();
    t.items->sections.erase(t.items->sections.begin() + 1);
    t.cv->deleteSections({1});
    EXPECT_TRUE(t.cv->indexPathsForSelectedItems().empty());
    t.expectCellsInStep();
    t.cv->reloadData();
    t.expectCellsInStep();
}

namespace {
// Averages origin and size separately, giving the frame expected at half progress: from (220, 100)
// to (0, 150) it yields (110, 125).
CGRect midway(CGRect a, CGRect b) {
    return CGRectMake((a.origin.x + b.origin.x) / 2, (a.origin.y + b.origin.y) / 2, (a.size.width + b.size.width) / 2,
                      (a.size.height + b.size.height) / 2);
}
} // namespace

TEST(UICollectionView, BatchUpdatesAnimateItemsOnTheMediaClock) {
    // Three lines of three items show; a fourth line is below the bounds.
    struct Case {
        const char* name;
        // Changes the strings and announces the same change to the view; it runs inside the batch
        // block.
        std::function<void(std::vector<std::string>&, UICollectionView&)> change;
        std::vector<int> arriving; // new positions faded in
        std::vector<int> leaving; // old positions faded out
        std::vector<int> outOfView; // old positions whose items slide out of the bounds and go
    };
    const Case cases[] = {
        {"insert", [](auto& s, UICollectionView& cv) { s.insert(s.begin(), "new"); cv.insertItemsAtIndexPaths({{0, 0}}); }, {0}, {}, {8}},
        {"delete", [](auto& s, UICollectionView& cv) { s.erase(s.begin() + 1); cv.deleteItemsAtIndexPaths({{0, 1}}); }, {}, {1}, {}},
        {"move",
         [](auto& s, UICollectionView& cv) {
             // Item 0 goes to index 5 and items 1 to 5 each step down by one, which is what the
             // single announced move means. All six stay within the visible lines, so nothing
             // arrives or leaves.
             std::rotate(s.begin(), s.begin() + 1, s.begin() + 6);
             cv.moveItemAtIndexPath_toIndexPath({0, 0}, {0, 5});
         },
         {}, {}, {}},
    };
    const double half = UICollectionView::kBatchAnimationDuration / 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three lines of 40 with two gaps of 10 fill the 140 points exactly, and the fourth line
        // starts at 150. An insertion at the front thus pushes item 8 to position 9, just out of
        // view.
        CollectionFixture t(1, 12, CGRectMake(0, 0, 320, 140), [](UICollectionViewFlowLayout& flow, Items&) {
            flow.setItemSize({100, 40});
            flow.setMinimumLineSpacing(10);
        });
        ASSERT_EQ(t.cv->visibleCells().size(), 9u);
        std::map<UICollectionViewCell*, CGRect> before;
        // Owns the old cells, so the raw pointers used as keys in the map above stay valid after a
        // cell has left the visible set.
        std::map<int, UICollectionViewCellRef> oldCells;
        for (int i = 0; i < 9; ++i) {
            oldCells[i] = t.cv->cellForItemAtIndexPath({0, i});
            before[oldCells[i].get()] = oldCells[i]->frame();
        }
        // A count, not a flag, so that a completion that ran twice would show.
        int completions = 0;
        bool finished = false;
        t.cv->performBatchUpdates_completion([&] { c.change(t.items->sections[0], *t.cv); },
                                             [&](bool f) { ++completions, finished = f; });
        ASSERT_TRUE(t.cv->lastUpdateError().empty()) << t.cv->lastUpdateError();
        EXPECT_EQ(completions, 0);
        // The data and the visible cells' model are final at once; only what shows moves.
        t.expectCellsInStep();
        // Taken once after the batch, so the three checks below follow the same cells through the
        // whole animation.
        const auto visible = t.cv->visibleCells();
        auto isArriving = [&](const UICollectionViewCellRef& cell) {
            for (int p : c.arriving) {
                if (t.cv->cellForItemAtIndexPath({0, p}) == cell) return true;
            }
            return false;
        };
        // Progress may be 0, 0.5 or 1 only: for anything else the frames would still be compared
        // with the halfway point, although the alpha follows progress.
        auto check = [&](double progress, const char* when) {
            SCOPED_TRACE(when);
            for (const auto& cell : visible) {
                // The cell's own frame is already the final one at any progress; shownFrame gives
                // what is on screen at that moment.
                const CGRect to = cell->frame();
                if (isArriving(cell)) {
                    expectFrameNear(shownFrame(cell.get()), to, "arriving");
                    EXPECT_NEAR(shownAlpha(cell.get()), progress, 0.02);
                } else if (auto b = before.find(cell.get()); b != before.end()) {
                    // Cells seen before the batch slide from their old frame at full opacity. A
                    // cell that came into view from below, like the ninth one after the deletion,
                    // is neither in this map nor listed as arriving, and passes unchecked.
                    const CGRect from = b->second;
                    expectFrameNear(shownFrame(cell.get()), progress == 0 ? from : progress == 1 ? to : midway(from, to),
                                    std::string("staying ") + static_cast<LabelCell*>(cell.get())->label->text());
                    EXPECT_EQ(shownAlpha(cell.get()), 1);
                }
            }
            for (int p : c.leaving) {
                // A leaving cell fades in place, so its frame is compared with the old one at each
                // stage.
                expectFrameNear(shownFrame(oldCells[p].get()), before[oldCells[p].get()], "leaving");
                EXPECT_NEAR(shownAlpha(oldCells[p].get()), 1 - progress, 0.02);
            }
            for (int p : c.outOfView) {
                // Only the insertion uses this list, and one item placed in front moves old
                // position p to p + 1. The layout is asked because an item outside the bounds has
                // no visible cell to give its target.
                auto a = t.cv->collectionViewLayout()->layoutAttributesForItemAtIndexPath({0, p + 1});
                const CGRect from = before[oldCells[p].get()], to = a->frame();
                expectFrameNear(shownFrame(oldCells[p].get()), progress == 0 ? from : progress == 1 ? to : midway(from, to),
                                "out of view");
            }
        };
        // During the fade the cell must already be gone from index path lookups, since its item no
        // longer exists, yet remain a visible subview so that there is something to fade.
        for (int p : c.leaving) {
            EXPECT_EQ(oldCells[p]->superview(), t.cv.get()) << "a leaving cell stays in the tree";
            EXPECT_FALSE(oldCells[p]->isHidden());
            EXPECT_EQ(t.cv->indexPathForCell(oldCells[p].get()), std::nullopt) << "but not among the visible cells";
        }
        for (int p : c.outOfView) EXPECT_EQ(t.cv->indexPathForCell(oldCells[p].get()), std::nullopt);
        check(0, "start");
        CAMediaClock::step(half);
        check(0.5, "middle");
        t.expectCellsInStep();
        EXPECT_EQ(completions, 0);
        // Stops 0.02 seconds short of the end; the step after next adds 0.07 and lands 0.05 past
        // it, so the completion is pinned between the two.
        CAMediaClock::stepInFrames(half - 0.02);
        EXPECT_EQ(completions, 0) << "the completion waits for the end";
        CAMediaClock::stepInFrames(0.07);
        check(1, "end");
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(finished);
        t.expectCellsInStep();
        // Cells that left are back in the queue: hidden, and the next item shown reuses one.
        for (int p : c.leaving) EXPECT_TRUE(oldCells[p]->isHidden());
        for (int p : c.outOfView) EXPECT_TRUE(oldCells[p]->isHidden());
        // An animation left on a layer would go on overriding what the cell shows after its model
        // has changed.
        for (const auto& cell : t.cv->visibleCells()) EXPECT_FALSE(cell->layer()->hasAnimations());
        if (!c.leaving.empty()) {
            // The row scrolled out goes back to the queue before the row scrolled in is asked for:
            // the items shown take waiting cells (those or the ones that left), and no new one.
            const int made = LabelCell::made;
            // Eleven items make four lines, 190 high, so 50 is the largest offset. Items 0 to 2
            // leave and items 9 and 10 come in, which takes two cells while at least three are
            // waiting.
            t.cv->setContentOffset({0, 50});
            t.cv->layoutIfNeeded();
            EXPECT_EQ(LabelCell::made, made) << "reused";
            for (int p : c.leaving)
                EXPECT_TRUE(t.cv->indexPathForCell(oldCells[p].get()) || (oldCells[p]->isHidden() && oldCells[p]->superview() == t.cv.get()))
                    << "shown again or waiting";
            t.expectCellsInStep();
        }
        // Runs the clock well past the end to show that nothing calls the completion again.
        CAMediaClock::stepInFrames(1);
        EXPECT_EQ(completions, 1) << "once";
    }
}

TEST(UICollectionView, BatchUpdatesAnimateSectionHeadersAndApplyAtOnceWithoutAnimation) {
    CollectionFixture t(2, 3, CGRectMake(0, 0, 320, 480), [](UICollectionViewFlowLayout& flow, Items&) {
        flow.setItemSize({100, 40});
        flow.setHeaderReferenceSize({320, 30});
    });
    const std::string header = UICollectionElementKindSectionHeader;
    auto header0 = t.cv->supplementaryViewForElementKind_atIndexPath(header, {0, 0});
    auto header1 = t.cv->supplementaryViewForElementKind_atIndexPath(header, {1, 0});
    ASSERT_TRUE(header0 && header1);
    // Copies of the old frames are needed because the batch gives these same views new ones.
    const CGRect was0 = header0->frame(), was1 = header1->frame();

    // A new first section: its header fades in, the old ones slide down with their sections.
    t.items->sections.insert(t.items->sections.begin(), std::vector<std::string>{"x"});
    t.cv->performBatchUpdates_completion([&] { t.cv->insertSections({0}); }, nullptr);
    auto fresh = t.cv->supplementaryViewForElementKind_atIndexPath(header, {0, 0});
    ASSERT_TRUE(fresh);
    // The header objects move along with their sections: the one at section 0 is now found at
    // section 1, and only the new section gets a different view.
    EXPECT_EQ(t.cv->supplementaryViewForElementKind_atIndexPath(header, {1, 0}), header0);
    EXPECT_EQ(t.cv->supplementaryViewForElementKind_atIndexPath(header, {2, 0}), header1);
    EXPECT_NEAR(shownAlpha(fresh.get()), 0, 1e-6);
    expectFrameNear(shownFrame(header0.get()), was0, "header 0, start");
    CAMediaClock::step(UICollectionView::kBatchAnimationDuration / 2);
    EXPECT_NEAR(shownAlpha(fresh.get()), 0.5, 0.02);
    // Each section is 30 + 40 = 70 high, so this header travels from y 70 to 140 and is expected
    // at 105 here.
    expectFrameNear(shownFrame(header1.get()), midway(was1, header1->frame()), "header 1, middle");
    CAMediaClock::stepInFrames(UICollectionView::kBatchAnimationDuration);
    expectFrameNear(shownFrame(header0.get()), header0->frame(), "header 0, end");
    t.expectCellsInStep();

    // A deleted section's header fades out where it was and then leaves the tree.
    t.items->sections.erase(t.items->sections.begin() + 1);
    t.cv->performBatchUpdates_completion([&] { t.cv->deleteSections({1}); }, nullptr);
    EXPECT_EQ(header0->superview(), t.cv.get());
    // The lookup already answers for the section that moved up to index 1, although the deleted
    // section's header is still in the tree fading out.
    EXPECT_NE(t.cv->supplementaryViewForElementKind_atIndexPath(header, {1, 0}), header0);
    CAMediaClock::step(UICollectionView::kBatchAnimationDuration / 2);
    EXPECT_NEAR(shownAlpha(header0.get()), 0.5, 0.02);
    CAMediaClock::stepInFrames(UICollectionView::kBatchAnimationDuration);
    EXPECT_EQ(header0->superview(), nullptr);
    t.expectCellsInStep();

    // Without animation the batch applies at once and the completion runs straight away.
    auto gone = t.cv->cellForItemAtIndexPath({0, 0});
    bool finished = false;
    // The completion has to run before this call returns, because the check that follows does not
    // advance the clock.
    UIView::performWithoutAnimation([&] {
        t.items->sections[0].erase(t.items->sections[0].begin());
        t.cv->performBatchUpdates_completion([&] { t.cv->deleteItemsAtIndexPaths({{0, 0}}); }, [&](bool f) { finished = f; });
    });
    EXPECT_TRUE(finished);
    // Either outcome counts as gone: waiting hidden in the reuse queue or taken out of the tree.
    EXPECT_TRUE(gone->isHidden() || gone->superview() == nullptr);
    for (const auto& cell : t.cv->visibleCells()) EXPECT_FALSE(cell->layer()->hasAnimations());
    t.expectCellsInStep();

    // A reload in the middle of an animation ends it: the leaving cells go at once.
    auto leaving = t.cv->cellForItemAtIndexPath({1, 0});
    t.items->sections[1].erase(t.items->sections[1].begin());
    t.cv->performBatchUpdates_completion([&] { t.cv->deleteItemsAtIndexPaths({{1, 0}}); }, nullptr);
    // Shows that the fade is still in progress before the reload cuts it short; the clock is not
    // advanced in between.
    EXPECT_FALSE(leaving->isHidden());
    t.cv->reloadData();
    EXPECT_TRUE(leaving->isHidden() || leaving->superview() == nullptr);
    t.expectCellsInStep();
}

TEST(UICollectionView, AnInconsistentBatchIsReportedAndReloads) {
    CollectionFixture t(1, 10, CGRectMake(0, 0, 320, 480));
    // Starts as true so that the check below proves the completion ran and was given false.
    bool finished = true;
    t.cv->performBatchUpdates_completion(
        [&] {
            t.items->sections[0].push_back("unannounced");
            t.cv->deleteItemsAtIndexPaths({{0, 0}}); // but nothing was removed
        },
        [&](bool f) { finished = f; });
    EXPECT_FALSE(finished);
    // Ten items with one announced deletion should leave nine, but the data source has eleven. The
    // error names the section that does not add up, and the view then reloads and takes the data
    // source's count.
    EXPECT_NE(t.cv->lastUpdateError().find("section 0"), std::string::npos) << t.cv->lastUpdateError();
    EXPECT_EQ(t.cv->numberOfItemsInSection(0), 11);
    t.expectCellsInStep();

    // Moves into places that do not exist are refused as well.
    t.cv->moveItemAtIndexPath_toIndexPath({0, 0}, {0, 40});
    EXPECT_FALSE(t.cv->lastUpdateError().empty());
    t.expectCellsInStep();
}

TEST(UICollectionView, TapsReachCellsAndSelectWithTheDelegatesConsent) {
    CollectionFixture t(1, 6, CGRectMake(0, 0, 320, 480), [](UICollectionViewFlowLayout& flow, Items& items) {
        flow.setItemSize({100, 100});
        items.unselectable = {{0, 1}};
    });
    // A view inside a cell sees the tap too.
    struct Toucher : UIView {
        using UIView::UIView;
        // Counts the touches that end on this view, which shows that the collection view's own tap
        // handling does not keep them from a cell's content.
        int ended = 0;
        void touchesEnded_withEvent(const UITouchSet& t, UIEvent* e) override {
            ++ended;
            // Passing the event on lets it continue up the responder chain; swallowed here, it
            // would not reach the views above this one.
            UIView::touchesEnded_withEvent(t, e);
        }
    };
    auto toucher = std::make_shared<Toucher>(CGRectMake(0, 0, 100, 100));
    t.cv->cellForItemAtIndexPath({0, 0})->contentView()->addSubview(toucher);
    UITouchSynthesizer touch(t.f.window);
    auto tapItem = [&](int item) {
        const CGRect f = t.cv->layoutAttributesForItemAtIndexPath({0, item})->frame();
        // Layout frames are in the collection view's content coordinates, while the synthesizer
        // works in the window's; converting to a null view gives window coordinates.
        touch.tap(t.cv->convertPoint_toView({CGRectGetMidX(f), CGRectGetMidY(f)}, nullptr));
        touch.wait(0.5);
    };
    tapItem(0);
    EXPECT_EQ(toucher->ended, 1);
    tapItem(1);
    tapItem(2);
    // The order matters: consent is asked first, then the old item is deselected, then the new one
    // selected. The refused tap on item 1 leaves 0.0 selected, so its deselection comes only with
    // the tap on item 2.
    EXPECT_EQ(t.items->log, (std::vector<std::string>{"should select 0.0", "did select 0.0", "should select 0.1",
                                                      "should select 0.2", "did deselect 0.0", "did select 0.2"}));
    EXPECT_EQ(t.cv->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{{0, 2}}));
    EXPECT_TRUE(t.cv->cellForItemAtIndexPath({0, 2})->isSelected());
    EXPECT_FALSE(t.cv->cellForItemAtIndexPath({0, 0})->isSelected());

    t.cv->setAllowsMultipleSelection(true);
    tapItem(3);
    // With multiple selection, a tap on an item that is already selected takes it out, so of items
    // 2 and 3 only 3 remains.
    tapItem(2);
    EXPECT_EQ(t.cv->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{{0, 3}}));
    EXPECT_EQ(t.items->log.back(), "did deselect 0.2");
    t.cv->deselectItemAtIndexPath_animated({0, 3}, true);
    EXPECT_TRUE(t.cv->indexPathsForSelectedItems().empty());
    EXPECT_THROW(t.cv->dequeueReusableCellWithReuseIdentifier_forIndexPath("Unknown", {0, 0}), NSException);
}

namespace {
class Stripe : public UICollectionReusableView {
public:
    using UICollectionReusableView::UICollectionReusableView;
    static inline int made = 0;
    Stripe() { ++made; }
};

// One column of 50-point items, a stripe decoration behind each section and a header above it;
// counts its preparations.
class ColumnLayout : public UICollectionViewLayout {
public:
    int prepared = 0;
    // Rebuilt by each preparation and handed out by pointer, so a caller that keeps an entry holds
    // the very object this layout stored.
    std::vector<UICollectionViewLayoutAttributesRef> all;
    void prepareLayout() override {
        ++prepared;
        all.clear();
        CGFloat y = 0;
        for (int64_t s = 0; s < collectionView()->numberOfSections(); ++s) {
            auto header = UICollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind_withIndexPath(
                UICollectionElementKindSectionHeader, {s, 0});
            header->setFrame(CGRectMake(0, y, 100, 20));
            header->setZIndex(10);
            all.push_back(header);
            const CGFloat top = y;
            y += 20;
            // The loop header advances y, so when the loop ends y is the bottom of the section.
            // With four items a section is 20 + 4 x 50 = 220 high.
            for (int64_t i = 0; i < collectionView()->numberOfItemsInSection(s); ++i, y += 50) {
                auto a = UICollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath({s, i});
                a->setFrame(CGRectMake(0, y, 100, 50));
                a->setAlpha(i % 2 ? 0.5 : 1);
                // The transform is set after the frame, so the frame above fixes the untransformed
                // size and the scale then shrinks the item about its centre.
                a->setTransform(i == 1 ? CGAffineTransformMakeScale(0.5, 0.5) : CGAffineTransformIdentity);
                all.push_back(a);
            }
            auto stripe = UICollectionViewLayoutAttributes::layoutAttributesForDecorationViewOfKind_withIndexPath("Stripe", {s, 0});
            // The stripe can only be built after the items, because its height is the distance
            // from the section's top to where y ended up.
            stripe->setFrame(CGRectMake(0, top, 100, y - top));
            stripe->setZIndex(-1);
            stripe->setHidden(s == 1);
            all.push_back(stripe);
        }
        height = y;
    }
    CGSize collectionViewContentSize() const override { return {100, height}; }
    std::vector<UICollectionViewLayoutAttributesRef> layoutAttributesForElementsInRect(CGRect rect) const override {
        std::vector<UICollectionViewLayoutAttributesRef> out;
        for (const auto& a : all) {
            // For a scaled item this tests the shrunken bounding box, not the full 50-point slot.
            if (CGRectIntersectsRect(a->frame(), rect)) out.push_back(a);
        }
        return out;
    }
    UICollectionViewLayoutAttributesRef layoutAttributesForItemAtIndexPath(const NSIndexPath& p) const override {
        for (const auto& a : all) {
            if (a->representedElementCategory() == UICollectionElementCategoryCell && a->indexPath() == p) return a;
        }
        return nullptr;
    }
    // Asks for a new preparation on any bounds change, scrolling included, unlike the flow layout,
    // which does so for a change of width.
    bool shouldInvalidateLayoutForBoundsChange(CGRect) const override { return true; }
    CGFloat height = 0;
};

// A 100 x 200 collection view of the column layout's cells, headers and stripes in the fixture's
// window, laid out once.
std::shared_ptr<UICollectionView> columnCollection(ViewFixture& f, const std::shared_ptr<ColumnLayout>& layout,
                                                   const std::shared_ptr<Items>& items) {
    // Decoration views are registered with the layout that asks for them; cells and headers are
    // registered with the collection view.
    layout->registerClass_forDecorationViewOfKind<Stripe>("Stripe");
    auto cv = std::make_shared<UICollectionView>(CGRectMake(0, 0, 100, 200), layout);
    cv->registerClass_forCellWithReuseIdentifier<LabelCell>("Cell");
    cv->registerClass_forSupplementaryViewOfKind_withReuseIdentifier<Header>(UICollectionElementKindSectionHeader, "H");
    cv->setDataSource(items);
    f.window->addSubview(cv);
    cv->layoutIfNeeded();
    return cv;
}
} // namespace

TEST(UICollectionView, CustomLayoutsPlaceCellsSupplementaryAndDecorationViews) {
    ViewFixture f({100, 200});
    auto items = std::make_shared<Items>(2, 4);
    auto layout = std::make_shared<ColumnLayout>();
    auto cv = columnCollection(f, layout, items);
    EXPECT_EQ(layout->collectionView(), cv.get());
    EXPECT_EQ(cv->contentSize(), CGSizeMake(100, 440));

    auto stripes = cv->visibleDecorationViewsOfKind("Stripe");
    // The window shows y 0 to 200, and section 1 begins at 220, so its stripe is not asked for
    // yet.
    ASSERT_EQ(stripes.size(), 1u);
    EXPECT_EQ(stripes[0]->frame(), CGRectMake(0, 0, 100, 220));
    EXPECT_EQ(stripes[0]->layer()->zPosition(), -1);
    auto header = cv->supplementaryViewForElementKind_atIndexPath(UICollectionElementKindSectionHeader, {0, 0});
    ASSERT_TRUE(header);
    EXPECT_EQ(header->layer()->zPosition(), 10);
    // Attributes reach the cells: alpha, and a transform about the centre (the frame is its bounding box).
    auto cell1 = cv->cellForItemAtIndexPath({0, 1});
    EXPECT_EQ(cell1->alpha(), 0.5);
    EXPECT_EQ(cell1->bounds().size, CGSizeMake(100, 50));
    // Item 1 occupies y 70 to 120. Halved about its centre (50, 95), it becomes 50 x 25 with its
    // corner at (25, 82.5), while the bounds keep the full size.
    EXPECT_EQ(cell1->frame(), CGRectMake(25, 82.5, 50, 25));
    EXPECT_EQ(cv->layoutAttributesForItemAtIndexPath({0, 1})->frame(), cell1->frame());

    // Scrolling asks for a new preparation (the layout wants it) and shows section 1's hidden stripe.
    const int before = layout->prepared;
    cv->setContentOffset({0, 200});
    cv->layoutIfNeeded();
    EXPECT_GT(layout->prepared, before);
    stripes = cv->visibleDecorationViewsOfKind("Stripe");
    ASSERT_EQ(stripes.size(), 2u);
    // A hidden attribute does not keep the view from being made: at offset 200 both sections meet
    // the window, so both stripes are listed and the second is merely hidden.
    EXPECT_TRUE(stripes[1]->isHidden());
    EXPECT_EQ(cv->indexPathsForVisibleItems().front(), (NSIndexPath{0, 3}));

    // invalidateLayout prepares again on the next pass.
    const int prepared = layout->prepared;
    layout->invalidateLayout();
    cv->layoutIfNeeded();
    EXPECT_EQ(layout->prepared, prepared + 1);

    // Attributes copy with their class's fields.
    auto copy = cv->layoutAttributesForItemAtIndexPath({0, 1})->copy();
    EXPECT_TRUE(copy->isEqual(*cv->layoutAttributesForItemAtIndexPath({0, 1})));
    // Changing the copy must not reach the layout's own attributes, which keep 0.5 for this item.
    copy->setAlpha(1);
    EXPECT_FALSE(copy->isEqual(*cv->layoutAttributesForItemAtIndexPath({0, 1})));
}

namespace {
// Hands the layout pass a list of its own and lets go of it, and of every attribute, whenever it
// prepares again.
class HandingOutLayout : public ColumnLayout {
public:
    // Mutable because the query that fills it is const. It keeps the last list handed out until
    // the next preparation.
    mutable std::shared_ptr<std::vector<UICollectionViewLayoutAttributesRef>> list;
    void prepareLayout() override {
        // Dropping the list before the base class clears its attributes leaves a running pass as
        // the sole holder of what it was given. A pass that merely borrowed the list would be
        // reading freed memory.
        list.reset();
        ColumnLayout::prepareLayout();
    }
    std::shared_ptr<const std::vector<UICollectionViewLayoutAttributesRef>> sharedLayoutAttributesForElementsInRect(
        CGRect rect) const override {
        list = std::make_shared<std::vector<UICollectionViewLayoutAttributesRef>>(layoutAttributesForElementsInRect(rect));
        return list;
    }
};

// Invalidates the layout and asks for an item's place while the first cell is made, so that the
// layout prepares again in the middle of the collection view's pass.
class RepreparingItems : public Items {
public:
    using Items::Items;
    bool once = true;
    UICollectionViewCellRef collectionView_cellForItemAtIndexPath(UICollectionView* cv, const NSIndexPath& p) override {
        // The exchange clears the flag before the layout is disturbed, so this happens for the
        // first cell only and later cells are made undisturbed.
        if (std::exchange(once, false)) {
            cv->collectionViewLayout()->invalidateLayout();
            // The result is not used; asking is what makes the invalidated layout prepare at once,
            // inside the pass that is still placing cells.
            cv->layoutAttributesForItemAtIndexPath(p);
        }
        return Items::collectionView_cellForItemAtIndexPath(cv, p);
    }
};
} // namespace

TEST(UICollectionView, ALayoutPreparedAgainDuringAPassLeavesThatPassItsAttributes) {
    ViewFixture f({100, 200});
    auto items = std::make_shared<RepreparingItems>(1, 6);
    auto layout = std::make_shared<HandingOutLayout>();
    auto cv = columnCollection(f, layout, items);
    // One preparation belongs to the pass itself and another to the request made while its first
    // cell was created; with a single one the test would not exercise the case.
    EXPECT_GE(layout->prepared, 2);
    // Items at 20 + 50 i points: four meet the 200 points shown, each at its place.
    ASSERT_EQ(cv->indexPathsForVisibleItems().size(), 4u);
    EXPECT_EQ(cv->cellForItemAtIndexPath({0, 3})->frame(), CGRectMake(0, 170, 100, 50));
    EXPECT_EQ(cv->cellForItemAtIndexPath({0, 2})->alpha(), 1);
}

TEST(UICollectionView, AFingerHighlightsItsItemUntilItLiftsOrMovesAway) {
    CollectionFixture t(1, 6, CGRectMake(0, 0, 320, 480), [](UICollectionViewFlowLayout& flow, Items&) {
        flow.setItemSize({100, 100});
    });
    UITouchSynthesizer touch(t.f.window);
    auto centre = [&](int item) {
        const CGRect f = t.cv->layoutAttributesForItemAtIndexPath({0, item})->frame();
        return t.cv->convertPoint_toView({CGRectGetMidX(f), CGRectGetMidY(f)}, nullptr);
    };
    auto cell = t.cv->cellForItemAtIndexPath({0, 4});
    touch.down(centre(4));
    EXPECT_TRUE(cell->isHighlighted());
    // Touching down highlights without selecting; the selection comes when the finger lifts.
    EXPECT_FALSE(cell->isSelected());
    touch.up();
    EXPECT_FALSE(cell->isHighlighted());
    EXPECT_TRUE(cell->isSelected());
    touch.wait(0.5);

    auto other = t.cv->cellForItemAtIndexPath({0, 5});
    touch.down(centre(5));
    EXPECT_TRUE(other->isHighlighted());
    // Thirty points up from the centre is still inside the 100-point cell, so it is the movement
    // itself and not leaving the cell that ends the highlight.
    touch.moveTo({centre(5).x, centre(5).y - 30});
    EXPECT_FALSE(other->isHighlighted());
    touch.up();
    touch.wait(1);
    EXPECT_FALSE(other->isSelected());
    // The abandoned touch also leaves the earlier selection of item 4 as it was.
    EXPECT_EQ(t.cv->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{{0, 4}}));
}

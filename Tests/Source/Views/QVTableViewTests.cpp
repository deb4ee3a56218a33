/*
 * Tests a table that can show a quick scroller along its right edge, plus a few helper functions
 * for plain tables. On reload the table counts its rows and compares them with a threshold;
 * editing mode or a visible section index then takes the scroller away. While shown, the scroller
 * keeps its place on screen, and its value from 0 to 1 is turned into a content offset. The data
 * source is shared with the tests, which change its fields and reload to move between states.
 */
#include <gtest/gtest.h>

#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/UITouchSynthesizer.h"
#include "Views/QVTableView.h"
#include "Views/UITableView+Override.h"
#include "Views/UITableView+QVAdditions.h"

namespace {

// `rows` rows in one section, optionally with a section index.
class Rows : public UITableViewDataSource {
public:
    // Tests change these fields while the table is using the source; a new row count or index
    // counts only after reloadData.
    int64_t rows = 0;
    std::vector<std::string> index;

    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t) override { return rows; }
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView*, const NSIndexPath&) override {
        // A fresh cell is made on each call without asking the table for a reusable one, since no
        // test looks at the cells.
        return std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "Cell");
    }
    std::vector<std::string> sectionIndexTitlesForTableView(UITableView*) override { return index; }
};

// Having a scroller and showing it are different things: the object may exist while it is out of
// the view tree. The first check guards the dereference in the second.
bool showsScroller(QVTableView& table) { return table.hasQuickScroller() && table.quickScroller()->superview() == &table; }

TEST(QVTableViewTest, ScrollerFollowsTheThresholdEditingAndTheSectionIndex) {
    ViewFixture f({320, 480});
    auto rows = std::make_shared<Rows>();
    rows->rows = 5000;
    auto table = std::make_shared<QVTableView>(CGRectMake(0, 0, 320, 480));
    table->setDataSource(rows);
    f.window->addSubview(table);
    table->reloadData();
    EXPECT_FALSE(table->hasQuickScroller()) << "a new table never shows the scroller";
    // The starting threshold is the largest signed 32 bit integer, so the 5000 rows above stay far
    // below it.
    EXPECT_EQ(table->quickScrollerMinimumDisplayRowCount(), 2147483647);

    // 49 is one short of the threshold and 50, further down, meets it exactly, which pins the
    // comparison as "at least".
    rows->rows = 49;
    table->setQuickScrollerMinimumDisplayRowCount(50);
    EXPECT_FALSE(table->hasQuickScroller()) << "the threshold waits for the next reload";
    table->reloadData();
    EXPECT_FALSE(table->hasQuickScroller());
    EXPECT_EQ(table->totalRowCount(), 49);

    rows->rows = 50;
    table->reloadData();
    EXPECT_TRUE(showsScroller(*table));
    table->setEditing_animated(true, false);
    EXPECT_FALSE(showsScroller(*table)) << "editing takes the edge";
    table->setEditing_animated(false, false);
    EXPECT_TRUE(showsScroller(*table));

    rows->index = {"A", "B"};
    // With 50 rows, a minimum of 10 lets the section index show and a minimum of 100 does not. The
    // titles stay the same, so it is the visible index that matters and not its mere presence.
    table->setSectionIndexMinimumDisplayRowCount(10);
    table->reloadData();
    EXPECT_FALSE(showsScroller(*table)) << "a section index that shows takes the edge";
    table->setSectionIndexMinimumDisplayRowCount(100);
    table->reloadData();
    EXPECT_TRUE(showsScroller(*table)) << "an index that does not show leaves it";
}

TEST(QVTableViewTest, ScrollerSitsBesideTheRowsAndScrollsTheContent) {
    ViewFixture f({320, 480});
    auto rows = std::make_shared<Rows>();
    rows->rows = 100;  // 4400 points of rows
    auto table = std::make_shared<QVTableView>(CGRectMake(0, 0, 320, 480));
    table->setDataSource(rows);
    table->setTableHeaderView(viewWith(CGRectMake(0, 0, 320, 40)));
    table->setTableFooterView(viewWith(CGRectMake(0, 0, 320, 30)));
    table->setContentInset({10, 0, 0, 0});
    table->setQuickScrollerMinimumDisplayRowCount(1);
    f.window->addSubview(table);
    table->reloadData();
    table->setContentOffset({0, 200});
    table->layoutIfNeeded();
    // The frame is in content coordinates: y is the offset 200 plus the header 40 and the inset
    // 10, so 250. The height is 480 less those 50 and the footer's 30, so 400.
    expectFrameNear(table->quickScroller()->frame(), CGRectMake(288, 200 + 40 + 10, 32, 480 - 50 - 30), "scroller");
    EXPECT_EQ(table->subviews().back(), table->quickScroller()) << "above the rows";

    const CGFloat content = table->contentSize().height;
    ASSERT_NEAR(content, 40 + 4400 + 30, 0.5);
    UITouchSynthesizer touch(f.window);
    // Converted to window coordinates, which takes out the scrolled 200 and puts the top at y 50.
    // The touches below use this frame because the one in content coordinates changes with each
    // scroll.
    const CGRect shown = table->quickScroller()->convertRect_toView(table->quickScroller()->bounds(), nullptr);
    touch.down({CGRectGetMidX(shown), shown.origin.y + 20});  // value 0
    EXPECT_NEAR(table->contentOffset().y, -10, 0.5) << "value 0: the top, below the inset";
    table->layoutIfNeeded();  // as before the next frame
    expectFrameNear(table->quickScroller()->convertRect_toView(table->quickScroller()->bounds(), nullptr), shown,
                    "the scroller stays in place on screen");
    touch.moveTo({CGRectGetMidX(shown), CGRectGetMaxY(shown) - 20});  // value 1
    // The content is 4470 high and the travel is 4470 - 440 = 4030. Starting from -10 at value 0,
    // value 1 ends at 4020.
    EXPECT_NEAR(table->contentOffset().y, content - (480 - 10 - 30) - 10, 0.5) << "value 1: the end";
    touch.up();
}

TEST(QVTableViewTest, TouchOnTheScrollerGoesToItAtOnce) {
    ViewFixture f({320, 480});
    auto rows = std::make_shared<Rows>();
    rows->rows = 100;
    auto table = std::make_shared<QVTableView>(CGRectMake(0, 0, 320, 480));
    table->setDataSource(rows);
    table->setQuickScrollerMinimumDisplayRowCount(1);
    f.window->addSubview(table);
    table->reloadData();
    table->layoutIfNeeded();
    EXPECT_EQ(table->hitTest_withEvent({310, 240}, nullptr), table->quickScroller().get());
    // The hit test itself switches this flag, so it has to be read after each one and before the
    // next. With no delay the scroller gets the finger at once, before the table can take it for a
    // pan.
    EXPECT_FALSE(table->delaysContentTouches());
    UIView* elsewhere = table->hitTest_withEvent({100, 240}, nullptr);
    EXPECT_NE(elsewhere, table->quickScroller().get());
    EXPECT_TRUE(table->delaysContentTouches()) << "touches on the rows are delayed as in any table";

    table->setEditing_animated(true, false);
    EXPECT_NE(table->hitTest_withEvent({310, 240}, nullptr), table->quickScroller().get()) << "a removed scroller takes no touch";
}

TEST(QVTableViewTest, DeselectingTheSelectedRowAndPlainIndicatorSetters) {
    ViewFixture f({320, 480});
    auto rows = std::make_shared<Rows>();
    rows->rows = 3;
    // A plain UITableView is used on purpose of scope: the helpers take any table and need nothing
    // from QVTableView.
    auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 480));
    table->setDataSource(rows);
    f.window->addSubview(table);
    UITableView_QVAdditions::deselectSelectedCell(*table, false);  // nothing selected: nothing happens
    table->selectRowAtIndexPath_animated_scrollPosition(NSIndexPath{0, 1}, false, UITableViewScrollPositionNone);
    UITableView_QVAdditions::deselectSelectedCell(*table, true);
    EXPECT_FALSE(table->indexPathForSelectedRow().has_value());

    UITableView_Override::setShowsVerticalScrollIndicator(*table, false);
    UITableView_Override::setShowsHorizontalScrollIndicator(*table, false);
    // Updating must leave both flags as they were just set. The table's own setter further down
    // has to keep working after the helpers were used.
    UITableView_Override::_updateShowScrollIndicatorsFlag(*table);
    EXPECT_FALSE(table->showsVerticalScrollIndicator());
    EXPECT_FALSE(table->showsHorizontalScrollIndicator());
    table->setShowsVerticalScrollIndicator(true);
    EXPECT_TRUE(table->showsVerticalScrollIndicator());
}

}  // namespace
